// The route's whole argument lists run through the system's FFmpeg (skipped without one): the
// fake shell below answers the native commands with real files and a real ffmpeg process.
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { targetFormat } from '../../../catalogue/targetFormat';
import { FakeShell, fakeFileInfo } from '../../../shell/fake';
import { compressionStrengthArgs, describeCompressionControl } from '../../../compression/strength';
import { PROBED_BELOW } from './outputCheck';
import { ffmpegLocal } from './route';
import { scaled } from '../../../testing/timeScale';
import { stageOnDisk } from '../../../testing/realStaging';
import { routeArgsToSteps } from '../../stepArgs';
import { iconOf } from '../../testing/ico';
import { installNodeCodecs } from '../../testing/nodeCodecs';
import { engineSource } from '../../types';

const hasFfmpeg = spawnSync('ffmpeg', ['-version']).status === 0;
const dir = mkdtempSync(join(tmpdir(), 'vxl-route-'));
let shell: FakeShell;

function generate(name: string, ...args: string[]): string {
  const path = join(dir, name);
  const run = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args, path]);
  if (run.status !== 0) throw new Error(run.stderr.toString());
  // The page reads it through the shell, as it reads a dropped file.
  shell.files.set(path, readFileSync(path));
  return path;
}

function probe(
  path: string,
  entries = 'format=duration:stream=codec_name,channel_layout,pix_fmt',
): { format: { duration: string }; streams: Record<string, string>[] } {
  const run = spawnSync('ffprobe', ['-v', 'error', '-show_entries', entries, '-of', 'json', path]);
  return JSON.parse(run.stdout.toString());
}

beforeAll(async () => {
  if (!hasFfmpeg) return;
  await installNodeCodecs();
  shell = new FakeShell('main').install();
  stageOnDisk(shell, dir);
  shell.handle('plugin:fs|stat', (a) => {
    const s = statSync(String(a.path));
    return fakeFileInfo(s.size, { isDirectory: s.isDirectory(), mtime: s.mtimeMs });
  });
  shell.handle('plugin:fs|remove', (a) => rmSync(String(a.path), { force: true }));
  shell.handle('copy_file_preserving_resources', (a) => copyFileSync(String(a.source), String(a.destination)));
  shell.handle('compression_source_headers', (a) => spawnSync('ffmpeg', ['-hide_banner', '-i', String(a.path)]).stderr.toString());
  shell.handle('call_local_tool', (a) => {
    // What the page wrote into a staged file (an icon given its alpha) lies on disk before the
    // tool reads it; the tool's own outputs stay as it wrote them.
    for (const [path, bytes] of shell.files)
      if (path.startsWith(dir) && bytes.length > 0 && existsSync(path) && statSync(path).size === 0) writeFileSync(path, bytes);
    const run = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', ...(a.args as string[])], { cwd: dir });
    if (run.status !== 0) throw `ffmpeg exited with code ${run.status}: ${run.stderr.toString()}`;
    // What the tool wrote is what the page reads back.
    const output = (a.args as string[]).at(-1)!;
    if (output.startsWith(dir) && existsSync(output)) shell.files.set(output, readFileSync(output));
    return run.stdout.toString();
  });
});

afterAll(() => {
  shell?.uninstall();
  rmSync(dir, { recursive: true, force: true });
});

/**
 * An uncompressed 8-bit RGB TIFF of `w`×`h` pixels whose tag says how it is shown; its directory
 * comes after the pixels, as many writers put it.
 */
function taggedTiff(pixels: readonly number[][], w: number, h: number, orientation: number): Uint8Array {
  const data = pixels.flat();
  const entries: [number, number, number][] = [
    [256, 3, w],
    [257, 3, h],
    [258, 3, 8],
    [259, 3, 1],
    [262, 3, 2],
    [273, 4, 8],
    [274, 3, orientation],
    [277, 3, 3],
    [278, 3, h],
    [279, 4, data.length],
  ];
  // Three 8-bit samples are one value too many for an entry; they sit after the directory.
  const ifdAt = 8 + data.length + (data.length % 2);
  const bitsAt = ifdAt + 2 + entries.length * 12 + 4;
  const bytes = new Uint8Array(bitsAt + 6);
  const view = new DataView(bytes.buffer);
  bytes.set([0x49, 0x49, 42, 0]);
  view.setUint32(4, ifdAt, true);
  bytes.set(data, 8);
  view.setUint16(ifdAt, entries.length, true);
  entries.forEach(([tag, type, value], i) => {
    const at = ifdAt + 2 + i * 12;
    view.setUint16(at, tag, true);
    view.setUint16(at + 2, type, true);
    view.setUint32(at + 4, tag === 258 ? 3 : 1, true);
    if (tag === 258) view.setUint32(at + 8, bitsAt, true);
    else if (type === 3) view.setUint16(at + 8, value, true);
    else view.setUint32(at + 8, value, true);
  });
  for (let i = 0; i < 3; i += 1) view.setUint16(bitsAt + i * 2, 8, true);
  return bytes;
}

/** The CRC of an Ogg page (polynomial 0x04C11DB7, no reflection). */
function oggCrc(bytes: Uint8Array): number {
  let crc = 0;
  for (const byte of bytes) {
    crc ^= byte << 24;
    for (let k = 0; k < 8; k += 1) crc = crc & 0x80000000 ? (crc << 1) ^ 0x04c11db7 : crc << 1;
  }
  return crc >>> 0;
}

/**
 * The Ogg file with `count` empty packets in the stream met `which`-th, right after its
 * `headers` header packets, as some muxers leave them at the start of a film's sound.
 */
function withEmptyPackets(file: Uint8Array, which: number, headers: number, count: number): Uint8Array {
  const pages: Uint8Array[] = [];
  const serials: number[] = [];
  const sequence = new Map<number, number>();
  const packets = new Map<number, number>();
  const view = new DataView(file.buffer, file.byteOffset, file.byteLength);
  const page = (flags: number, granule: bigint, serial: number, lacing: number[], body: Uint8Array) => {
    const out = new Uint8Array(27 + lacing.length + body.length);
    const v = new DataView(out.buffer);
    out.set([0x4f, 0x67, 0x67, 0x53, 0, flags]);
    v.setBigInt64(6, granule, true);
    v.setUint32(14, serial, true);
    v.setUint32(18, sequence.get(serial) ?? 0, true);
    out[26] = lacing.length;
    out.set(lacing, 27);
    out.set(body, 27 + lacing.length);
    v.setUint32(22, oggCrc(out), true);
    sequence.set(serial, (sequence.get(serial) ?? 0) + 1);
    pages.push(out);
  };
  for (let at = 0; at < file.length;) {
    const serial = view.getUint32(at + 14, true);
    const lacing = [...file.subarray(at + 27, at + 27 + file[at + 26]!)];
    const size = lacing.reduce((a, b) => a + b, 0);
    const body = file.subarray(at + 27 + lacing.length, at + 27 + lacing.length + size);
    if (!serials.includes(serial)) serials.push(serial);
    page(file[at + 5]!, view.getBigInt64(at + 6, true), serial, lacing, body);
    const done = packets.get(serial) ?? 0;
    const ended = done + lacing.filter((l) => l < 255).length;
    packets.set(serial, ended);
    if (serials.indexOf(serial) === which && done < headers && ended >= headers)
      for (let left = count; left > 0; left -= 255) page(0, 0n, serial, new Array<number>(Math.min(255, left)).fill(0), new Uint8Array());
    at += 27 + lacing.length + size;
  }
  return Uint8Array.from(pages.flatMap((p) => [...p]));
}

const leftovers = () =>
  readdirSync(dir).filter(
    (n) =>
      n.startsWith('stage-temp-') &&
      !n.endsWith('.mp3') &&
      !n.endsWith('.mkv') &&
      !n.endsWith('.gif') &&
      !n.endsWith('.m4a') &&
      !n.endsWith('.mp4') &&
      !n.endsWith('.flac'),
  );

describe.skipIf(!hasFfmpeg)('the route with the system FFmpeg', () => {
  it('WAV to MP3, a trim edit and a two-pass x265 encode', { timeout: scaled(300_000) }, async () => {
    const wav = generate('tone.wav', '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=44100', '-t', '3');
    const mp3 = await ffmpegLocal({ file: engineSource({ name: 'tone.wav', path: wav }), target: 'mp3', onLog: () => {}, args: [] });
    expect(probe(mp3.tempFilePath).streams[0]!.codec_name).toBe('mp3');

    const mp4 = generate(
      'clip.mp4',
      '-f',
      'lavfi',
      '-i',
      'testsrc2=size=320x240:rate=25',
      '-f',
      'lavfi',
      '-i',
      'sine=frequency=330',
      '-t',
      '6',
      '-c:v',
      'libx264',
      '-c:a',
      'aac',
      '-shortest',
    );
    const edit = { start: 0, end: 6, removed: [{ start: 1, end: 3 }], speeds: [{ start: 4, end: 6, rate: 2 }] };
    const trimmed = await ffmpegLocal({
      file: engineSource({ name: 'clip.mp4', path: mp4 }),
      target: 'mkv',
      onLog: () => {},
      args: ['-vxl-trim-edit', JSON.stringify(edit)],
    });
    expect(Number(probe(trimmed.tempFilePath).format.duration)).toBeCloseTo(3, 0);

    const log: string[] = [];
    const x265 = await ffmpegLocal({
      file: engineSource({ name: 'clip.mp4', path: mp4 }),
      target: 'mp4',
      onLog: (l) => log.push(l),
      args: ['-two_pass', '-c:v', 'libx265', '-b:v', '300k', '-preset', 'ultrafast'],
    });
    expect(probe(x265.tempFilePath).streams.map((s) => s.codec_name)).toContain('hevc');
    expect(log).toContain('Two-pass encoding completed successfully!');
  });

  it('a palette GIF, an ALAC layout and a deep FLAC', { timeout: scaled(300_000) }, async () => {
    const mp4 = join(dir, 'clip.mp4');
    const gif = await ffmpegLocal({
      file: engineSource({ name: 'clip.mp4', path: mp4 }),
      target: 'gif',
      onLog: () => {},
      args: ['-ss', '0:01', '-t', '2', '-r', '10', '-vf', 'scale=160:-1'],
    });
    expect(probe(gif.tempFilePath).streams[0]!.codec_name).toBe('gif');

    const side = generate('side.flac', '-f', 'lavfi', '-i', 'anullsrc=channel_layout=5.1(side):sample_rate=44100', '-t', '1', '-sample_fmt', 's32');
    await expect(
      ffmpegLocal({ file: engineSource({ name: 'side.flac', path: side }), target: 'm4a', onLog: () => {}, args: ['-c:a', 'alac'] }),
    ).rejects.toThrow('ALAC cannot preserve the source 5.1(side) speaker layout');
    const wide = generate('quad.flac', '-f', 'lavfi', '-i', 'anullsrc=channel_layout=5.1:sample_rate=44100', '-t', '1');
    const alac = await ffmpegLocal({ file: engineSource({ name: 'quad.flac', path: wide }), target: 'm4a', onLog: () => {}, args: ['-c:a', 'alac'] });
    expect(probe(alac.tempFilePath).streams[0]).toMatchObject({ codec_name: 'alac', channel_layout: '5.1' });

    const deep = generate('deep.wav', '-f', 'lavfi', '-i', 'sine=sample_rate=48000', '-t', '1', '-c:a', 'pcm_s32le');
    const flac = await ffmpegLocal({ file: engineSource({ name: 'deep.wav', path: deep }), target: 'flac', onLog: () => {}, args: [] });
    // FFmpeg 5.1's FLAC encoder stops at 24 bits whatever it is asked; newer ones keep 32.
    const command = shell.commands('call_local_tool').at(-1)!.args as string[];
    expect(command).toEqual(expect.arrayContaining(['-bits_per_raw_sample', '32', '-strict', '-2']));
    expect(['24', '32']).toContain(probe(flac.tempFilePath, 'stream=bits_per_raw_sample').streams[0]!.bits_per_raw_sample);
    expect(leftovers()).toEqual([]);
  });
  it(
    'a GIF cut short ends with a sentence and no output, into a video or a still; a sound tiny one converts',
    { timeout: scaled(300_000) },
    async () => {
      const sound = generate('tiny.gif', '-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=10', '-t', '0.3');
      writeFileSync(join(dir, 'cut.gif'), readFileSync(sound).subarray(0, 60));
      const before = readdirSync(dir);
      for (const target of ['mp4', 'mkv', 'png']) {
        await expect(
          ffmpegLocal({
            file: engineSource({ name: 'cut.gif', path: join(dir, 'cut.gif') }),
            target: targetFormat(target),
            onLog: () => {},
            args: [],
          }),
        ).rejects.toThrow(/^FFmpeg could not read any picture or sound from cut\.gif; it may be damaged\.$/);
      }
      expect(readdirSync(dir).filter((name) => !before.includes(name))).toEqual([]);
      const small = await ffmpegLocal({ file: engineSource({ name: 'tiny.gif', path: sound }), target: 'mp4', onLog: () => {}, args: [] });
      expect(statSync(small.tempFilePath).size).toBeLessThan(PROBED_BELOW);
      expect(probe(small.tempFilePath).streams[0]!.codec_name).toBe('h264');
    },
  );

  it('an Ogg file’s tags and its sound after thousands of empty packets reach the sound targets', { timeout: scaled(300_000) }, async () => {
    const tags = { artist: 'Zoë Ångström', date: '2021', copyright: '© 2021 Zoë' };
    const opus = generate(
      'song.opus',
      '-f',
      'lavfi',
      '-i',
      'sine=d=1',
      '-c:a',
      'libopus',
      ...Object.entries(tags).flatMap(([k, v]) => ['-metadata', `${k}=${v}`]),
    );
    for (const target of ['mp3', 'm4a', 'flac'] as const) {
      const made = await ffmpegLocal({ file: engineSource({ name: 'song.opus', path: opus }), target, onLog: () => {}, args: [] });
      const found = probe(made.tempFilePath, 'format_tags') as unknown as { format: { tags?: Record<string, string> } };
      expect(found.format.tags, target).toMatchObject(tags);
    }
    // FFmpeg counts each empty packet as a decoding error and, past two thirds of them, failed
    // the run after writing the whole sound.
    const film = generate(
      'film.ogv',
      '-f',
      'lavfi',
      '-i',
      'testsrc=s=160x120:d=3:r=10',
      '-f',
      'lavfi',
      '-i',
      'sine=d=3',
      '-c:v',
      'libtheora',
      '-c:a',
      'libvorbis',
      '-shortest',
    );
    const padded = join(dir, 'padded.ogv');
    writeFileSync(padded, withEmptyPackets(new Uint8Array(readFileSync(film)), 1, 3, 3000));
    for (const target of ['mp3', 'wav'] as const) {
      const made = await ffmpegLocal({ file: engineSource({ name: 'padded.ogv', path: padded }), target, onLog: () => {}, args: [] });
      expect(Number(probe(made.tempFilePath).format.duration), target).toBeGreaterThan(2.9);
    }
  });

  it('an icon’s palette and 24-bit pictures keep the transparency of their mask', { timeout: scaled(300_000) }, async () => {
    for (const bits of [4, 24] as const) {
      // A 16 × 16 red square on a see-through ground, as icon editors store it.
      const inside = (x: number, y: number) => x >= 4 && x < 12 && y >= 4 && y < 12;
      const icon = iconOf([
        {
          bits,
          width: 16,
          height: 16,
          palette: [
            [0, 0, 0],
            [0, 0, 255],
          ],
          pixel: (x, y) => (bits === 4 ? (inside(x, y) ? 1 : 0) : inside(x, y) ? [0, 0, 255, 0] : [0, 0, 0, 0]),
          clear: (x, y) => !inside(x, y),
        },
      ]);
      const path = join(dir, `masked-${bits}.ico`);
      writeFileSync(path, icon);
      shell.files.set(path, icon);
      const made = await ffmpegLocal({ file: engineSource({ name: `masked-${bits}.ico`, path }), target: 'png', onLog: () => {}, args: [] });
      const rgba = spawnSync('ffmpeg', ['-v', 'error', '-i', made.tempFilePath, '-f', 'rawvideo', '-pix_fmt', 'rgba', '-']).stdout;
      const at = (x: number, y: number) => [...rgba.subarray((y * 16 + x) * 4, (y * 16 + x) * 4 + 4)];
      expect(at(0, 0)[3], `${bits} bits`).toBe(0);
      expect(at(8, 8), `${bits} bits`).toEqual([255, 0, 0, 255]);
    }
  });

  it.skipIf(spawnSync('convert', ['-version']).status !== 0)(
    'a CMYK JPEG without an Adobe marker shows the colours ImageMagick shows, a cut-off one its grey rows',
    { timeout: scaled(300_000) },
    async () => {
      const made = join(dir, 'adobe-cmyk.jpg');
      spawnSync('convert', [
        '-size',
        '32x64',
        'gradient:red-blue',
        '-size',
        '32x64',
        'gradient:lime-yellow',
        '+append',
        '-colorspace',
        'CMYK',
        '-quality',
        '92',
        made,
      ]);
      // The same file without its APP14 block: its inks are then read as plain CMYK.
      const bytes = new Uint8Array(readFileSync(made));
      const parts = [bytes.subarray(0, 2)];
      for (let at = 2; ;) {
        const length = (bytes[at + 2]! << 8) | bytes[at + 3]!;
        if (bytes[at + 1] === 0xda) {
          parts.push(bytes.subarray(at));
          break;
        }
        if (bytes[at + 1] !== 0xee) parts.push(bytes.subarray(at, at + 2 + length));
        at += 2 + length;
      }
      const plain = Uint8Array.from(parts.flatMap((p) => [...p]));
      for (const [name, data] of [
        ['plain-cmyk.jpg', plain],
        ['cut-cmyk.jpg', plain.subarray(0, Math.floor(plain.length * 0.6))],
      ] as const) {
        const path = join(dir, name);
        writeFileSync(path, data);
        shell.files.set(path, data);
        // An AVIF is read back through the HEIF library's decoder, where it is installed.
        const avif = spawnSync('heif-convert', ['--version']).status !== null;
        for (const target of avif ? (['png', 'webp', 'avif'] as const) : (['png', 'webp'] as const)) {
          const out = await ffmpegLocal({ file: engineSource({ name, path }), target, onLog: () => {}, args: [] });
          const reference = join(dir, `${name}.reference.png`);
          spawnSync('convert', [path, '-colorspace', 'sRGB', reference]);
          const made = target === 'avif' ? `${out.tempFilePath}.png` : out.tempFilePath;
          if (target === 'avif') spawnSync('heif-convert', [out.tempFilePath, made]);
          const rmse = spawnSync('compare', ['-metric', 'RMSE', made, reference, 'null:'], { encoding: 'utf8' }).stderr;
          // WebP and AVIF are lossy: a few levels off.
          expect(Number(/\(([\d.e-]+)\)/.exec(rmse)![1]), `${name} → ${target}`).toBeLessThan(target === 'png' ? 0.01 : 0.03);
          const opaque = spawnSync('convert', [made, '-format', '%[opaque]', 'info:'], { encoding: 'utf8' }).stdout;
          expect(opaque, `${name} → ${target}`).toBe('true');
        }
      }
    },
  );

  it('the frame of a video put into a document fits in 960 pixels; a size of the user’s stays', { timeout: scaled(300_000) }, async () => {
    const toDocument = (formats: string[]) => formats.slice(1).map((to, i) => ({ from: formats[i]!, to: targetFormat(to) }));
    const cases: [string, string, string[], string][] = [
      ['fit-wide.mp4', '1280x720', [], '960x540'],
      ['fit-tall.mp4', '360x1280', [], '270x960'],
      ['fit-small.mp4', '320x240', [], '320x240'],
      ['fit-wide.mp4', '1280x720', ['-vf', 'scale=1100:-1'], '1100x619'],
    ];
    for (const [name, size, args, expected] of cases) {
      const path = generate(name, '-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=10`, '-t', '0.3', '-pix_fmt', 'yuv420p');
      const [gifArgs] = routeArgsToSteps(args, toDocument(['mp4', 'gif', 'html', 'docx']));
      const made = await ffmpegLocal({ file: engineSource({ name, path }), target: 'gif', onLog: () => {}, args: gifArgs! });
      const info = probe(made.tempFilePath, 'stream=width,height') as unknown as { streams: { width: number; height: number }[] };
      expect(`${info.streams[0]!.width}x${info.streams[0]!.height}`, `${name} ${args.join(' ')}`).toBe(expected);
    }
  });

  // Each output read back by ffprobe and decoded whole: its container, size and length.
  it(
    'RealMedia, RealAudio, TGA from GIF, F4V, MPEG-TS and Ogg video keep the size and length of their source',
    { timeout: scaled(300_000) },
    async () => {
      const clip = generate('wide.mp4', '-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=25', '-t', '1', '-pix_fmt', 'yuv420p');
      const tone = generate('short.wav', '-f', 'lavfi', '-i', 'sine=frequency=440', '-t', '2');
      const gif = generate('anim.gif', '-f', 'lavfi', '-i', 'testsrc2=size=120x80:rate=10', '-t', '2');
      const icon = generate('icon.ico', '-f', 'lavfi', '-i', 'testsrc2=size=48x48', '-frames:v', '1');
      const still = generate('still.png', '-f', 'lavfi', '-i', 'gradients=size=48x48', '-frames:v', '1');
      // The RGB test source keeps an odd height in 4:2:0 (testsrc2 loses the last row).
      const odd = generate('odd.avi', '-f', 'lavfi', '-i', 'testsrc=size=100x75:rate=10', '-t', '1', '-c:v', 'mpeg4');
      const cases: [string, string, string, { format: RegExp; size?: string; duration?: number }][] = [
        ['wide.mp4', clip, 'rm', { format: /^rm$/, size: '640x360' }],
        ['short.wav', tone, 'ra', { format: /^rm$/, duration: 2 }],
        ['anim.gif', gif, 'tga', { format: /image2|tga/, size: '120x80' }],
        ['anim.gif', gif, 'f4v', { format: /mp4/, size: '120x80', duration: 2 }],
        ['icon.ico', icon, 'ts', { format: /^mpegts$/, size: '48x48' }],
        ['still.png', still, 'mts', { format: /^mpegts$/, size: '48x48' }],
        // An odd height, which Theora's 4:2:0 picture cannot keep, is padded by one row.
        ['odd.avi', odd, 'ogv', { format: /^ogg$/, size: '100x76' }],
      ];
      for (const [name, path, target, expected] of cases) {
        const made = await ffmpegLocal({ file: engineSource({ name, path }), target: targetFormat(target), onLog: () => {}, args: [] });
        const info = probe(made.tempFilePath, 'format=format_name,duration:stream=codec_type,width,height') as unknown as {
          format: { format_name: string; duration: string };
          streams: { codec_type: string; width?: number; height?: number }[];
        };
        expect(info.format.format_name, `${name} → ${target}`).toMatch(expected.format);
        const picture = info.streams.find((s) => s.codec_type === 'video');
        if (expected.size) expect(`${picture?.width}x${picture?.height}`, `${name} → ${target}`).toBe(expected.size);
        if (expected.duration) expect(Number(info.format.duration), `${name} → ${target}`).toBeCloseTo(expected.duration, 1);
        const decode = spawnSync('ffmpeg', ['-v', 'error', '-i', made.tempFilePath, '-f', 'null', '-']);
        expect(decode.status === 0 && decode.stderr.toString() === '', `${name} → ${target} decodes cleanly`).toBe(true);
      }
    },
  );

  // Stored 3 wide and 2 tall, red green blue over white black grey; each tag shows it another way.
  it('a TIFF comes out as its orientation tag shows it', { timeout: scaled(300_000) }, async () => {
    const [R, G, B, W, K, Y] = [
      [255, 0, 0],
      [0, 255, 0],
      [0, 0, 255],
      [255, 255, 255],
      [0, 0, 0],
      [128, 128, 128],
    ];
    const stored = [R, G, B, W, K, Y];
    const cases: [number, string, number[][]][] = [
      [1, '3x2', [R, G, B, W, K, Y]],
      [2, '3x2', [B, G, R, Y, K, W]],
      [3, '3x2', [Y, K, W, B, G, R]],
      [4, '3x2', [W, K, Y, R, G, B]],
      [5, '2x3', [R, W, G, K, B, Y]],
      [6, '2x3', [W, R, K, G, Y, B]],
      [7, '2x3', [Y, B, K, G, W, R]],
      [8, '2x3', [B, Y, G, K, R, W]],
    ];
    for (const [orientation, size, shown] of cases) {
      const path = join(dir, `turned-${orientation}.tiff`);
      const bytes = taggedTiff(stored, 3, 2, orientation);
      writeFileSync(path, bytes);
      shell.files.set(path, bytes);
      // The palette pipeline of GIF takes the filter chain its own way.
      for (const target of orientation === 6 ? ['png', 'gif'] : ['png']) {
        const made = await ffmpegLocal({
          file: engineSource({ name: `turned-${orientation}.tiff`, path }),
          target: targetFormat(target),
          onLog: () => {},
          args: [],
        });
        const info = probe(made.tempFilePath, 'stream=width,height').streams[0]!;
        expect(`${info.width}x${info.height}`, `orientation ${orientation} → ${target}`).toBe(size);
        const raw = spawnSync('ffmpeg', ['-v', 'error', '-i', made.tempFilePath, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']).stdout;
        const near = raw.length === 18 && [...raw].every((v, i) => Math.abs(v - shown.flat()[i]!) < 40);
        expect(near, `orientation ${orientation} → ${target}: ${[...raw].join(',')}`).toBe(true);
      }
    }
  });

  it('a TIFF from a YUV source is written in RGB, with its alpha', { timeout: scaled(300_000) }, async () => {
    for (const [name, colour, written] of [
      ['green.webp', '0x7fcc33', 'rgb24'],
      ['glass.webp', '0x7fcc33@0.5', 'rgba'],
    ]) {
      const path = generate(name!, '-f', 'lavfi', '-i', `color=c=${colour}:s=32x32,format=yuva420p`, '-frames:v', '1', '-c:v', 'libwebp');
      const made = await ffmpegLocal({ file: engineSource({ name: name!, path }), target: 'tiff', onLog: () => {}, args: [] });
      expect(probe(made.tempFilePath, 'stream=pix_fmt').streams[0]!.pix_fmt, name).toBe(written);
      const raw = spawnSync('ffmpeg', ['-v', 'error', '-i', made.tempFilePath, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']).stdout;
      expect(
        [...raw.subarray(0, 3)].every((v, i) => Math.abs(v - [127, 204, 51][i]!) < 12),
        `${name}: ${[...raw.subarray(0, 3)]}`,
      ).toBe(true);
    }
  });

  // A red square on a transparent surround whose pixels store black, as a logo's often do.
  it('a transparent surround lies on the background in JPEG and H.264, stays in WebM and GIF', { timeout: scaled(300_000) }, async () => {
    const inside = 'between(X,8,23)*between(Y,8,23)';
    const logo = `color=c=black@0:s=32x32:d=0.04,format=rgba,geq=r='255*${inside}':g=0:b=0:a='255*${inside}'`;
    const palette = 'split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse=alpha_threshold=128';
    const sources: [string, string[]][] = [
      ['logo.png', []],
      ['logo.bmp', ['-pix_fmt', 'bgra']],
      ['logo.tiff', ['-pix_fmt', 'rgba']],
      ['logo.webp', ['-c:v', 'libwebp', '-lossless', '1']],
      ['logo.gif', ['-filter_complex', palette]],
    ];
    // Clips with alpha: VP9 and VP8 keep it beside the picture, where only libvpx's decoder sees it.
    const clips: [string, string[]][] = [
      ['logo-vp9.webm', ['-c:v', 'libvpx-vp9', '-pix_fmt', 'yuva420p']],
      ['logo-vp8.webm', ['-c:v', 'libvpx', '-pix_fmt', 'yuva420p', '-auto-alt-ref', '0']],
      ['logo-4444.mov', ['-c:v', 'prores_ks', '-profile:v', '4444', '-pix_fmt', 'yuva444p10le']],
      ['logo-rle.mov', ['-c:v', 'qtrle']],
      ['logo-png.mov', ['-c:v', 'png']],
    ];
    const cases: [string, string, string[], number[]][] = [
      ...sources.map(([name]): [string, string, string[], number[]] => [name, 'jpg', [], [255, 255, 255]]),
      ['logo.webp', 'jpeg', ['-background', '#1E90FF'], [30, 144, 255]],
      ['logo.gif', 'mp4', [], [255, 255, 255]],
      ...clips.map(([name]): [string, string, string[], number[]] => [name, 'mp4', [], [255, 255, 255]]),
      ...clips.map(([name]): [string, string, string[], number[]] => [name, 'jpg', [], [255, 255, 255]]),
      ['logo-vp9.webm', 'mov', ['-background', '#1E90FF'], [30, 144, 255]],
      ['logo-vp8.webm', 'mp4', ['-c:v', 'libvpx-vp9'], [255, 255, 255]],
    ];
    for (const [name, args] of clips) sources.push([name, args]);
    for (const [name, args] of sources) generate(name, '-f', 'lavfi', '-i', logo, ...args, '-frames:v', '1');
    for (const [name, target, args, surround] of cases) {
      const made = await ffmpegLocal({ file: engineSource({ name, path: join(dir, name) }), target: targetFormat(target), onLog: () => {}, args });
      const raw = spawnSync('ffmpeg', ['-v', 'error', '-i', made.tempFilePath, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']).stdout;
      const pixel = (x: number, y: number) => [...raw.subarray((y * 32 + x) * 3, (y * 32 + x) * 3 + 3)];
      const near = (got: number[], want: number[]) => got.every((v, i) => Math.abs(v - want[i]!) < 24);
      expect(near(pixel(1, 1), surround), `${name} → ${target} surround ${pixel(1, 1)}`).toBe(true);
      expect(near(pixel(16, 16), [255, 0, 0]), `${name} → ${target} square ${pixel(16, 16)}`).toBe(true);
    }
    // Into WebM the surround stays transparent.
    const kept = await ffmpegLocal({
      file: engineSource({ name: 'logo-vp9.webm', path: join(dir, 'logo-vp9.webm') }),
      target: 'webm',
      onLog: () => {},
      args: [],
    });
    const rgba = spawnSync('ffmpeg', [
      '-v',
      'error',
      '-c:v',
      'libvpx-vp9',
      '-i',
      kept.tempFilePath,
      '-frames:v',
      '1',
      '-f',
      'rawvideo',
      '-pix_fmt',
      'rgba',
      '-',
    ]).stdout;
    expect([rgba[(32 + 1) * 4 + 3], rgba[(16 * 32 + 16) * 4 + 3]]).toEqual([0, 255]);
    // A GIF keeps it as its transparent colour, through both palette runs.
    for (const [name] of clips) {
      const gif = await ffmpegLocal({ file: engineSource({ name, path: join(dir, name) }), target: 'gif', onLog: () => {}, args: [] });
      const drawn = spawnSync('ffmpeg', ['-v', 'error', '-i', gif.tempFilePath, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgba', '-']).stdout;
      const at = (x: number, y: number) => [...drawn.subarray((y * 32 + x) * 4, (y * 32 + x) * 4 + 4)];
      expect(at(1, 1)[3], `${name} → gif surround ${at(1, 1)}`).toBe(0);
      expect(
        at(16, 16).every((v, i) => Math.abs(v - [255, 0, 0, 255][i]!) < 24),
        `${name} → gif square ${at(16, 16)}`,
      ).toBe(true);
    }
  });

  // The compression slider walked from its quality end to its small end, its default
  // position among the others: each step makes a file no larger than the one before, and the
  // run without a setting makes the file of the position the slider shows for it.
  it('every video codec the compression slider drives makes smaller files along it', { timeout: scaled(300_000) }, async () => {
    const clip = generate('walk.mp4', '-f', 'lavfi', '-i', 'testsrc2=size=192x108:rate=25', '-t', '0.6', '-pix_fmt', 'yuv420p');
    for (const [codec, target] of [
      ['libx264', 'mp4'],
      ['libx265', 'mp4'],
      ['libvpx', 'webm'],
      ['libvpx-vp9', 'webm'],
      ['mpeg4', 'avi'],
      ['mjpeg', 'mov'],
      ['prores_ks', 'mov'],
      ['rv10', 'rm'],
      ['rv20', 'rm'],
    ] as const) {
      const control = describeCompressionControl(target, { inputFormat: 'mp4', args: ['-c:v', codec] })!;
      expect(control.defaultStrength, `${codec}: the default has a position`).toBeDefined();
      const shown = control.defaultStrength!;
      const stops = [0, 25, 50, 75, 100].map((at) => ({ at, args: compressionStrengthArgs(control, at), name: String(at) }));
      stops.push({ at: shown, args: [], name: 'default' }, { at: shown, args: compressionStrengthArgs(control, shown), name: 'at default' });
      stops.sort((a, b) => a.at - b.at);
      const sizes: string[] = [];
      const byName = new Map<string, number>();
      let previous = Number.POSITIVE_INFINITY;
      for (const stop of stops) {
        const made = await ffmpegLocal({
          file: engineSource({ name: 'walk.mp4', path: clip }),
          target,
          onLog: () => {},
          args: ['-c:v', codec, ...stop.args],
        });
        const size = statSync(made.tempFilePath).size;
        byName.set(stop.name, size);
        sizes.push(`${stop.name}@${stop.at.toFixed(1)}: ${size}`);
        // A step that changes nothing may differ by a few container bytes.
        expect(size, `${codec}: ${sizes.join(', ')}`).toBeLessThanOrEqual(previous * 1.02);
        previous = Math.min(previous, size);
      }
      const first = Number(sizes[0]!.split(': ')[1]);
      expect(previous, `${codec}: ${sizes.join(', ')}`).toBeLessThan(first * 0.8);
      const [unset, placed] = [byName.get('default')!, byName.get('at default')!];
      expect(Math.abs(unset - placed), `${codec}: ${sizes.join(', ')}`).toBeLessThanOrEqual(placed * 0.02);
    }
  });

  // The largest RealVideo frame at the slider's quality end makes packets over RealMedia's
  // 64 kB: the finest quality that fits is found, as for a still.
  it('a fine RealVideo frame too large for one packet gets the finest quality that fits', { timeout: scaled(300_000) }, async () => {
    const clip = generate('wide720.mp4', '-f', 'lavfi', '-i', 'testsrc2=size=1280x720:rate=25', '-t', '0.2', '-pix_fmt', 'yuv420p');
    const control = describeCompressionControl('rm', { inputFormat: 'mp4' })!;
    const log: string[] = [];
    const made = await ffmpegLocal({
      file: engineSource({ name: 'wide720.mp4', path: clip }),
      target: 'rm',
      onLog: (l) => log.push(l),
      args: compressionStrengthArgs(control, 0),
    });
    expect(log.some((l) => l.includes("RealMedia's 64 KB frame limit requires quality"))).toBe(true);
    const info = probe(made.tempFilePath, 'stream=width,height').streams[0]!;
    expect(`${info.width}x${info.height}`).toBe('1280x720');
  });

  it('the compression setting of a WebM changes the file', { timeout: scaled(300_000) }, async () => {
    const clip = generate('busy.mp4', '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25', '-t', '2', '-pix_fmt', 'yuv420p');
    const sizes: number[] = [];
    for (const crf of ['10', '50']) {
      const made = await ffmpegLocal({ file: engineSource({ name: 'busy.mp4', path: clip }), target: 'webm', onLog: () => {}, args: ['-crf', crf] });
      sizes.push(statSync(made.tempFilePath).size);
    }
    expect(sizes[1]!).toBeLessThan(sizes[0]! * 0.7);
  });
});
