import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { targetFormat } from '../../../catalogue/targetFormat';
import { beginConversionJob, resetConversionSlotForTests } from '../../jobRunner';
import { EngineFake, TEMP } from '../../testSupport';
import { clearSourceMediaCacheForTests } from '../../../compression/sourceDefaults';
import { ffmpegLocal } from './route';
import { engineSource } from '../../types';

let fake: EngineFake;
let runs: string[][];
let runner: (args: string[]) => unknown;

const MP4_HEADER = `Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'clip.mp4':
  Duration: 00:00:10.00, start: 0.000000, bitrate: 800 kb/s
  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 320x240 [SAR 1:1 DAR 4:3], 700 kb/s, 25 fps, 25 tbr, 12800 tbn (default)
  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo, fltp, 96 kb/s (default)
`;

beforeEach(() => {
  fake = new EngineFake();
  runs = [];
  runner = () => '';
  clearSourceMediaCacheForTests();
  fake.shell.handle('call_local_tool', (a) => {
    const args = a.args as string[];
    runs.push(args);
    // One event carries the lines of one read.
    fake.shell.emit('ffmpeg-log', `frame=1 ${runs.length}\nframe=2 ${runs.length}`);
    const answer = runner(args);
    fake.disk.set(args.at(-1)!, new Uint8Array(10));
    return answer;
  });
  fake.shell.handle('compression_source_headers', () => MP4_HEADER);
  fake.shell.handle('video_encoder_pixel_formats', () => ({ libx264: ['yuv420p', 'yuv444p'] }));
});

afterEach(() => {
  resetConversionSlotForTests();
  fake.uninstall();
});

function source(name: string, bytes = 1000) {
  const path = `/home/u/${name}`;
  fake.disk.set(path, new Uint8Array(bytes));
  return engineSource({ name, path });
}

describe('ffmpegLocal', () => {
  it('runs one command with the compatibility defaults after the input and logs the tool lines', async () => {
    const log: string[] = [];
    const answer = await ffmpegLocal({ file: source('clip.mov'), target: 'mp4', onLog: (l) => log.push(l), args: ['-crf', '23'] });
    expect(answer.filename).toBe('clip.mp4');
    expect(answer.tempFilePath).toMatch(new RegExp(`^${TEMP}/stage-temp-\\d+\\.mp4$`));
    const [command] = runs;
    expect(command!.slice(0, 7)).toEqual(['-hide_banner', '-nostdin', '-y', '-max_error_rate', '1', '-i', '/home/u/clip.mov']);
    // The source's codec and pixel format come from its header, so no yuv420p default is added.
    expect(command!.slice(7, 11)).toEqual(['-movflags', '+faststart', '-profile:v', 'main']);
    expect(command!.slice(11)).toEqual([
      '-crf',
      '23',
      '-c:v',
      'libx264',
      '-pix_fmt',
      'yuv420p',
      '-c:a',
      'aac',
      '-vf',
      'pad=ceil(iw/2)*2:ceil(ih/2)*2',
      answer.tempFilePath,
    ]);
    expect(command!.at(-1)).toBe(answer.tempFilePath);
    expect(log).toContain('frame=1 1');
    expect(log).toContain('frame=2 1');
    expect(log).toContain('Local FFmpeg finished successfully');
    expect(fake.shell.listenerCount('ffmpeg-log')).toBe(0);
  });

  it('writes a file without a path to an owned copy and removes it afterwards', async () => {
    const bytes = new TextEncoder().encode('RIFF');
    const file = engineSource({ name: 'tone.wav', size: 4, arrayBuffer: async () => bytes.buffer as ArrayBuffer });
    await ffmpegLocal({ file, target: 'mp3', onLog: () => {}, args: [] });
    const input = runs[0]![runs[0]!.indexOf('-i') + 1]!;
    expect(input).toMatch(/stage-temp-\d+\.wav$/);
    expect(fake.disk.has(input)).toBe(false);
    expect(runs[0]).toEqual(expect.arrayContaining(['-vn', '-map', '0:a:0']));
  });

  it('turns H.264 lossless into -qp 0 without a profile', async () => {
    await ffmpegLocal({ file: source('clip.mov'), target: 'mp4', onLog: () => {}, args: ['-crf', '0'] });
    const command = runs[0]!;
    expect(command).toEqual(expect.arrayContaining(['-qp', '0']));
    expect(command).not.toContain('-crf');
    expect(command).not.toContain('-profile:v');
  });

  it('two-pass: replaces crf with the default rate and runs both passes', async () => {
    const log: string[] = [];
    await ffmpegLocal({ file: source('anim.gif', 2_000_000), target: 'mp4', onLog: (l) => log.push(l), args: ['-two_pass', '-crf', '23'] });
    expect(runs).toHaveLength(2);
    expect(runs[0]).toEqual(expect.arrayContaining(['-b:v', '10000k', '-pass', '1', '-an']));
    expect(runs[1]).toEqual(expect.arrayContaining(['-pass', '2']));
    expect(runs[0]).not.toContain('-crf');
    expect(log).toContain('Two-pass implicit rate control: input=gif size=2000000 bitrate=10000k');
    const prefix = runs[0]![runs[0]!.indexOf('-passlogfile') + 1]!;
    expect(fake.disk.has(prefix)).toBe(false);
  });

  it('two-pass libx265 uses x265 parameters', async () => {
    await ffmpegLocal({
      file: source('clip.mov'),
      target: 'mkv',
      onLog: () => {},
      args: ['-two_pass', '-c:v', 'libx265', '-x265-params', 'aq-mode=2'],
    });
    const value = runs[0]![runs[0]!.indexOf('-x265-params') + 1]!;
    expect(value).toMatch(/^aq-mode=2:pass=1:stats=\/tmp\/vextrel-1000\/stage-temp-\d+\.ffmpeg-passlog$/);
    expect(runs[0]).not.toContain('-pass');
  });

  it('GIF targets use the palette pipeline', async () => {
    await ffmpegLocal({ file: source('anim.gif'), target: 'gif', onLog: () => {}, args: ['-ss', '1:05', '-r', '12', '-vf', 'scale=320:-1'] });
    expect(runs).toHaveLength(2);
    const [palette, gif] = runs;
    expect(palette!.slice(0, 3)).toEqual(['-y', '-i', '/home/u/anim.gif']);
    expect(palette).toEqual(
      expect.arrayContaining(['-r', '12', '-vf', 'trim=start=65,setpts=PTS-STARTPTS,scale=320:-1,fps=12,palettegen=max_colors=256:stats_mode=diff']),
    );
    expect(gif![gif!.indexOf('-filter_complex') + 1]).toBe(
      '[0:v]scale=320:-1,fps=12[processed];[processed][1:v]paletteuse=dither=sierra2_4a:diff_mode=rectangle',
    );
  });

  it('a GIF of its first frames makes its palette from those frames alone', async () => {
    await ffmpegLocal({ file: source('clip.mp4'), target: 'gif', onLog: () => {}, args: ['-frames:v', '1', '-vf', 'scale=320:-1'] });
    const palette = runs[0]!;
    expect(palette[palette.indexOf('-vf') + 1]).toBe('scale=320:-1,trim=end_frame=1,palettegen=max_colors=256:stats_mode=diff');
    expect(runs[1]).toEqual(expect.arrayContaining(['-frames:v', '1']));
  });

  it('a bad GIF seek fails with the FFmpeg prefix', async () => {
    await expect(ffmpegLocal({ file: source('anim.gif'), target: 'gif', onLog: () => {}, args: ['-ss', '99:00'] })).rejects.toThrow(
      'FFmpeg conversion failed: Invalid GIF seek timestamp: 99:00',
    );
  });

  it('a trim edit becomes filter chains and drops stream copies', async () => {
    const edit = { start: 0, end: 10, removed: [{ start: 2, end: 4 }] };
    await ffmpegLocal({ file: source('clip.mp4'), target: 'mp4', onLog: () => {}, args: ['-c:a', 'copy', '-vxl-trim-edit', JSON.stringify(edit)] });
    const command = runs[0]!;
    expect(command[command.indexOf('-vf') + 1]).toContain('split=2[vxl_v_in0][vxl_v_in1]');
    expect(command[command.indexOf('-af') + 1]).toMatch(/^asplit=2/);
    expect(command).not.toContain('copy');
  });

  it('a preview start seeks every run before its input', async () => {
    await ffmpegLocal({ file: source('clip.mp4'), target: 'mkv', onLog: () => {}, args: ['-vxl-preview-start', '3'] });
    expect(runs[0]!.slice(0, 8)).toEqual(['-hide_banner', '-nostdin', '-y', '-max_error_rate', '1', '-ss', '3', '-i']);
    await expect(ffmpegLocal({ file: source('clip.mp4'), target: 'mkv', onLog: () => {}, args: ['-vxl-preview-start', '-1'] })).rejects.toThrow(
      'Invalid preview start time',
    );
  });

  it('a size budget from the source header sets the video rate', async () => {
    const log: string[] = [];
    const answer = await ffmpegLocal({
      file: source('clip.mp4', 1_000_000),
      target: 'mkv',
      onLog: (l) => log.push(l),
      args: ['-video_size_percent', '50'],
    });
    // total 800 kb/s; audio 96k; video 700k; target floor(700000 * 0.5 * 0.97)
    expect(runs[0]).toEqual(expect.arrayContaining(['-c:v', 'libx264', '-b:v', '339500']));
    expect(runs).toHaveLength(2);
    expect(answer.estimatedBytesPerSecond).toBe((339500 + 100000) / 8);
    expect(answer.sourceKept).toBeUndefined();
  });

  it('keeps the source when the re-encode is not smaller', async () => {
    const log: string[] = [];
    const answer = await ffmpegLocal({ file: source('clip.mp4', 5), target: 'mp4', onLog: (l) => log.push(l), args: ['-crf', '23'] });
    expect(log).toContain('The original is already smaller. Kept its exact quality and size.');
    expect(fake.disk.get(answer.tempFilePath)?.length).toBe(5);
    expect(answer.sourceKept).toBe(true);
  });

  it('maps a missing FFmpeg to the install sentence and removes the output', async () => {
    fake.shell.handle('call_local_tool', () => {
      throw 'Error calling ffmpeg: No such file or directory';
    });
    const before = new Set(fake.disk.keys());
    await expect(ffmpegLocal({ file: source('a.wav'), target: 'mp3', onLog: () => {}, args: [] })).rejects.toThrow(
      /^FFmpeg is required for this conversion but isn’t installed\. Install it with your system’s package manager; “Set up Vextrel” shows how\.$/,
    );
    expect([...fake.disk.keys()].filter((k) => !before.has(k) && k !== '/home/u/a.wav')).toEqual([]);
  });

  it('a run that encoded nothing fails and leaves no output', async () => {
    runner = () => {
      throw 'Output file is empty, nothing was encoded';
    };
    const before = new Set(fake.disk.keys());
    await expect(ffmpegLocal({ file: source('a.ogg'), target: 'mp3', onLog: () => {}, args: [] })).rejects.toThrow(
      'FFmpeg conversion failed: Output file is empty, nothing was encoded',
    );
    expect([...fake.disk.keys()].filter((k) => !before.has(k) && k !== '/home/u/a.ogg')).toEqual([]);
  });

  // Every window hears every run's lines: in a batch, a damaged file's words reach its neighbours.
  it("another run's closing words on the log leave this run's result alone", async () => {
    runner = () => {
      fake.shell.emit('ffmpeg-log', 'Output file is empty, nothing was encoded (check -ss / -t / -frames parameters if used)');
      return '';
    };
    const answer = await ffmpegLocal({ file: source('a.ogg'), target: 'flac', onLog: () => {}, args: [] });
    expect(fake.disk.has(answer.tempFilePath)).toBe(true);
  });

  it('other failures carry the prefix', async () => {
    runner = () => {
      throw 'ffmpeg exited with code 1: Unknown encoder';
    };
    await expect(ffmpegLocal({ file: source('a.wav'), target: 'mp3', onLog: () => {}, args: [] })).rejects.toThrow(
      'FFmpeg conversion failed: ffmpeg exited with code 1: Unknown encoder',
    );
  });

  it.each([
    // A video without sound into sound: the map of its sound matches nothing, or FFmpeg makes an
    // output without any stream.
    [
      'city.mpg',
      'mp3',
      "Stream map '0:a:0' matches no streams.\nTo ignore this, add a trailing '?' to the map.",
      'This file has no sound to convert to MP3.',
    ],
    ['city.mpg', 'wav', 'Output file #0 does not contain any stream', 'This file has no sound to convert to WAV.'],
    // Into a video the same words stay FFmpeg's own.
    ['city.mpg', 'webm', 'Output file #0 does not contain any stream', 'FFmpeg conversion failed: ffmpeg exited with code 1: Input #0'],
  ])('%s into %s without a stream to write says so', async (name, target, said, sentence) => {
    runner = () => {
      throw `ffmpeg exited with code 1: Input #0, mpeg, from '/in/${name}':\n${said}`;
    };
    await expect(ffmpegLocal({ file: source(name), target: targetFormat(target), onLog: () => {}, args: [] })).rejects.toThrow(sentence);
  });

  it('refuses an ALAC output that would change the speaker layout', async () => {
    fake.shell.handle('compression_source_headers', () => '  Stream #0:0: Audio: flac, 48000 Hz, 5.1(side), s32 (24 bit)\n');
    await expect(ffmpegLocal({ file: source('song.flac'), target: 'm4a', onLog: () => {}, args: ['-c:a', 'alac'] })).rejects.toThrow(
      'ALAC cannot preserve the source 5.1(side) speaker layout. Choose FLAC or PCM to keep it unchanged, or explicitly set Audio channels to remap it.',
    );
  });

  it('runs under the window conversion and stops on cancel', async () => {
    const job = await beginConversionJob(true);
    runner = () => {
      void job.cancel();
      return '';
    };
    await expect(ffmpegLocal({ file: source('a.wav'), target: 'mp3', onLog: () => {}, args: [] })).rejects.toThrow('Conversion cancelled');
    expect(fake.commands('call_local_tool')[0]!.conversionId).toBe(job.id);
  });

  it('a still into AVIF runs all-intra whatever usage the arguments asked for', async () => {
    await ffmpegLocal({ file: source('photo.jpg'), target: 'avif', onLog: () => {}, args: ['-usage', 'good', '-crf', '30'] });
    const [command] = runs;
    expect(command!.filter((arg) => arg === '-usage')).toHaveLength(1);
    expect(command!.slice(command!.indexOf('-usage'), command!.indexOf('-usage') + 2)).toEqual(['-usage', 'allintra']);
    expect(command!.slice(command!.indexOf('-crf'), command!.indexOf('-crf') + 2)).toEqual(['-crf', '30']);
  });

  // The encoders' help costs one FFmpeg run per encoder on a program's first call.
  it.each([
    ['clip.mov', 'mp4', 1],
    ['clip.mp4', 'mp3', 0],
    ['song.flac', 'wav', 0],
  ])('%s to %s reads the source header and asks the encoders %i times', async (name, target, asked) => {
    await ffmpegLocal({ file: source(name), target: targetFormat(target), onLog: () => {}, args: [] });
    expect(fake.commands('compression_source_headers').filter((a) => a.path === `/home/u/${name}`)).toHaveLength(1);
    expect(fake.commands('video_encoder_pixel_formats')).toHaveLength(asked);
  });

  // What FFmpeg left: its size, and for a small audio or video file the streams it describes.
  it.each([
    ['clip.gif', 'mp4', 0, false, MP4_HEADER],
    ['clip.gif', 'png', 0, false, MP4_HEADER],
    ['clip.gif', 'mp4', 262, false, "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'x.mp4':\n  Duration: 00:00:00.00, bitrate: N/A\n"],
    [
      'clip.gif',
      'avi',
      5686,
      false,
      '[avi] Could not find codec parameters for stream 0 (Video: mpeg4, none, 64x48)\nInput #0, avi\n  Stream #0:0: Video: mpeg4, none\n',
    ],
    ['clip.gif', 'mp4', 1539, true, MP4_HEADER],
    ['clip.gif', 'png', 67, true, ''],
    ['clip.gif', 'mp4', 64 * 1024, true, ''],
  ])('%s to %s leaving %i bytes is a result: %s', async (name, target, size, converted, header) => {
    fake.shell.handle('call_local_tool', (a) => {
      fake.disk.set((a.args as string[]).at(-1)!, new Uint8Array(size));
      return '';
    });
    fake.shell.handle('compression_source_headers', (a) => (a.path === `/home/u/${name}` ? '' : header));
    const run = ffmpegLocal({ file: source(name), target: targetFormat(target), onLog: () => {}, args: [] });
    if (converted) return void (await run);
    await expect(run).rejects.toThrow(/^FFmpeg could not read any picture or sound from clip\.gif; it may be damaged\.$/);
    expect([...fake.disk.keys()].filter((path) => path.startsWith(TEMP))).toEqual([]);
  });

  it('goes on without source details when the header reader is missing', async () => {
    fake.shell.handle('compression_source_headers', () => {
      throw 'Command compression_source_headers not found';
    });
    const log: string[] = [];
    await ffmpegLocal({ file: source('a.wav'), target: 'flac', onLog: (l) => log.push(l), args: [] });
    expect(log.some((l) => l.startsWith('Source details unavailable'))).toBe(true);
    expect(runs).toHaveLength(1);
  });
});
