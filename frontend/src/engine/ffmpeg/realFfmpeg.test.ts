// The route's whole argument lists run through the system's FFmpeg (skipped without one): the
// fake shell below answers the native commands with real files and a real ffmpeg process.
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { FakeShell, fakeFileInfo } from '../../shell/fake';
import { ffmpegLocal } from './route';
import { scaled } from '../../testing/timeScale';

const hasFfmpeg = spawnSync('ffmpeg', ['-version']).status === 0;
const dir = mkdtempSync(join(tmpdir(), 'vxl-route-'));
let shell: FakeShell;
let counter = 0;

function generate(name: string, ...args: string[]): string {
  const path = join(dir, name);
  const run = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args, path]);
  if (run.status !== 0) throw new Error(run.stderr.toString());
  return path;
}

function probe(
  path: string,
  entries = 'format=duration:stream=codec_name,channel_layout,pix_fmt',
): { format: { duration: string }; streams: Record<string, string>[] } {
  const run = spawnSync('ffprobe', ['-v', 'error', '-show_entries', entries, '-of', 'json', path]);
  return JSON.parse(run.stdout.toString());
}

beforeAll(() => {
  if (!hasFfmpeg) return;
  shell = new FakeShell('main').install();
  shell.handle('write_temp_file', (a) => {
    counter += 1;
    const path = join(dir, `stage-temp-${counter}.${String(a.extension)}`);
    writeFileSync(path, new Uint8Array());
    return path;
  });
  shell.handle('plugin:fs|exists', (a) => existsSync(String(a.path)));
  shell.handle('plugin:fs|stat', (a) => {
    const s = statSync(String(a.path));
    return fakeFileInfo(s.size, { isDirectory: s.isDirectory(), mtime: s.mtimeMs });
  });
  shell.handle('plugin:fs|remove', (a) => rmSync(String(a.path), { force: true }));
  shell.handle('copy_file_preserving_resources', (a) => copyFileSync(String(a.source), String(a.destination)));
  shell.handle('compression_source_headers', (a) => spawnSync('ffmpeg', ['-hide_banner', '-i', String(a.path)]).stderr.toString());
  shell.handle('call_local_tool', (a) => {
    const run = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', ...(a.args as string[])], { cwd: dir });
    if (run.status !== 0) throw `ffmpeg exited with code ${run.status}: ${run.stderr.toString()}`;
    return run.stdout.toString();
  });
});

afterAll(() => {
  shell?.uninstall();
  rmSync(dir, { recursive: true, force: true });
});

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
    const mp3 = await ffmpegLocal({ file: { name: 'tone.wav', path: wav }, target: 'mp3', onLog: () => {}, args: [] });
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
      file: { name: 'clip.mp4', path: mp4 },
      target: 'mkv',
      onLog: () => {},
      args: ['-vxl-trim-edit', JSON.stringify(edit)],
    });
    expect(Number(probe(trimmed.tempFilePath).format.duration)).toBeCloseTo(3, 0);

    const log: string[] = [];
    const x265 = await ffmpegLocal({
      file: { name: 'clip.mp4', path: mp4 },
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
      file: { name: 'clip.mp4', path: mp4 },
      target: 'gif',
      onLog: () => {},
      args: ['-ss', '0:01', '-t', '2', '-r', '10', '-vf', 'scale=160:-1'],
    });
    expect(probe(gif.tempFilePath).streams[0]!.codec_name).toBe('gif');

    const side = generate('side.flac', '-f', 'lavfi', '-i', 'anullsrc=channel_layout=5.1(side):sample_rate=44100', '-t', '1', '-sample_fmt', 's32');
    await expect(ffmpegLocal({ file: { name: 'side.flac', path: side }, target: 'm4a', onLog: () => {}, args: ['-c:a', 'alac'] })).rejects.toThrow(
      'ALAC cannot preserve the source 5.1(side) speaker layout',
    );
    const wide = generate('quad.flac', '-f', 'lavfi', '-i', 'anullsrc=channel_layout=5.1:sample_rate=44100', '-t', '1');
    const alac = await ffmpegLocal({ file: { name: 'quad.flac', path: wide }, target: 'm4a', onLog: () => {}, args: ['-c:a', 'alac'] });
    expect(probe(alac.tempFilePath).streams[0]).toMatchObject({ codec_name: 'alac', channel_layout: '5.1' });

    const deep = generate('deep.wav', '-f', 'lavfi', '-i', 'sine=sample_rate=48000', '-t', '1', '-c:a', 'pcm_s32le');
    const flac = await ffmpegLocal({ file: { name: 'deep.wav', path: deep }, target: 'flac', onLog: () => {}, args: [] });
    // FFmpeg 5.1's FLAC encoder stops at 24 bits whatever it is asked; newer ones keep 32.
    const command = shell.commands('call_local_tool').at(-1)!.args as string[];
    expect(command).toEqual(expect.arrayContaining(['-bits_per_raw_sample', '32', '-strict', '-2']));
    expect(['24', '32']).toContain(probe(flac.tempFilePath, 'stream=bits_per_raw_sample').streams[0]!.bits_per_raw_sample);
    expect(leftovers()).toEqual([]);
  });
  // Each output read back by ffprobe and decoded whole: its container, size and length.
  it('RealMedia, RealAudio, TGA from GIF, F4V and MPEG-TS keep the size and length of their source', { timeout: scaled(300_000) }, async () => {
    const clip = generate('wide.mp4', '-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=25', '-t', '1', '-pix_fmt', 'yuv420p');
    const tone = generate('short.wav', '-f', 'lavfi', '-i', 'sine=frequency=440', '-t', '2');
    const gif = generate('anim.gif', '-f', 'lavfi', '-i', 'testsrc2=size=120x80:rate=10', '-t', '2');
    const icon = generate('icon.ico', '-f', 'lavfi', '-i', 'testsrc2=size=48x48', '-frames:v', '1');
    const still = generate('still.png', '-f', 'lavfi', '-i', 'gradients=size=48x48', '-frames:v', '1');
    const cases: [string, string, string, { format: RegExp; size?: string; duration?: number }][] = [
      ['wide.mp4', clip, 'rm', { format: /^rm$/, size: '640x360' }],
      ['short.wav', tone, 'ra', { format: /^rm$/, duration: 2 }],
      ['anim.gif', gif, 'tga', { format: /image2|tga/, size: '120x80' }],
      ['anim.gif', gif, 'f4v', { format: /mp4/, size: '120x80', duration: 2 }],
      ['icon.ico', icon, 'ts', { format: /^mpegts$/, size: '48x48' }],
      ['still.png', still, 'mts', { format: /^mpegts$/, size: '48x48' }],
    ];
    for (const [name, path, target, expected] of cases) {
      const made = await ffmpegLocal({ file: { name, path }, target, onLog: () => {}, args: [] });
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
  });

  it('the compression setting of a WebM changes the file', { timeout: scaled(300_000) }, async () => {
    const clip = generate('busy.mp4', '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25', '-t', '2', '-pix_fmt', 'yuv420p');
    const sizes: number[] = [];
    for (const crf of ['10', '50']) {
      const made = await ffmpegLocal({ file: { name: 'busy.mp4', path: clip }, target: 'webm', onLog: () => {}, args: ['-crf', crf] });
      sizes.push(statSync(made.tempFilePath).size);
    }
    expect(sizes[1]!).toBeLessThan(sizes[0]! * 0.7);
  });
});
