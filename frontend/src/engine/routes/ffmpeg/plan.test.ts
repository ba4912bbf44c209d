// The plan alone, from facts written out here: no bridge, no FFmpeg.
import { describe, expect, it } from 'vitest';
import type { TargetFormat } from '../../../catalogue/targetFormat';
import { parseSourceHeaders } from '../../../compression/sourceHeaders';
import { planFfmpeg, planPasses, type FfmpegFacts, type FfmpegPlanRequest } from './plan';
import { takePseudoArgs } from './pseudoArgs';
import { flattenFilter } from './rewrite';

const H264 = parseSourceHeaders(
  '  Duration: 00:00:10.00, start: 0.000000, bitrate: 800 kb/s\n' +
    '  Stream #0:0: Video: h264 (High), yuv420p(progressive), 320x240 [SAR 1:1 DAR 4:3], 700 kb/s, 25 fps\n' +
    '  Stream #0:1: Audio: aac (LC), 48000 Hz, stereo, fltp, 96 kb/s\n',
);
const ALPHA_VP9 = parseSourceHeaders(
  '  Stream #0:0: Video: vp9 (Profile 0), yuv420p(tv, progressive), 32x32, 25 fps\n    Metadata:\n      alpha_mode      : 1\n',
);
const SIDE = parseSourceHeaders('  Stream #0:0: Audio: flac, 44100 Hz, 5.1(side), s32 (24 bit)\n');

function request(sourceName: string, target: TargetFormat, args: string[] = []): FfmpegPlanRequest {
  const source = sourceName.split('.').pop()!;
  return { sourceName, outputName: sourceName.replace(/[^.]+$/, target), source, target, pseudo: takePseudoArgs(args) };
}
const facts = (extra: Partial<FfmpegFacts> = {}): FfmpegFacts => ({ input: '/in', output: '/out', sizeBytes: Number.NaN, ...extra });

describe('the FFmpeg plan', () => {
  it('one run: the source defaults, the container rules and the compatibility defaults', () => {
    const plan = planFfmpeg(request('clip.mov', 'mp4', ['-crf', '23']), facts({ media: H264 }));
    expect(plan.failure).toBeUndefined();
    expect(plan.lines).toEqual([
      'Local FFmpeg: converting clip.mov -> clip.mp4',
      'Extra ffmpeg arguments: -crf 23 -c:v libx264 -pix_fmt yuv420p -c:a aac -vf pad=ceil(iw/2)*2:ceil(ih/2)*2',
    ]);
    const [pass, ...more] = planPasses(plan, request('clip.mov', 'mp4', ['-crf', '23']), facts(), {});
    expect(more).toEqual([]);
    // A decoder's complaints about the input do not fail a run whose output is whole.
    expect(pass!.args.slice(0, 11)).toEqual([
      '-hide_banner',
      '-nostdin',
      '-y',
      '-max_error_rate',
      '1',
      '-i',
      '/in',
      '-movflags',
      '+faststart',
      '-profile:v',
      'main',
    ]);
    expect(pass!.args.at(-1)).toBe('/out');
    expect(pass!.before).toEqual([`Local FFmpeg command: ffmpeg ${pass!.args.join(' ')}`]);
  });

  // Each case: the request, the facts, and what the plan must say or hold.
  it.each([
    [
      'a header that could not be read leaves the given settings',
      request('clip.mov', 'mkv'),
      facts({ mediaError: new Error('moov atom not found') }),
      { line: 'Source details unavailable, keeping the given settings: moov atom not found' },
    ],
    [
      'a TIFF turned by its tag',
      request('scan.tiff', 'png'),
      facts({ orientation: 6 }),
      { line: 'Orientation tag 6: turning the picture upright', arg: 'transpose=1' },
    ],
    [
      'a TIFF whose tag could not be read',
      request('scan.tiff', 'png'),
      facts({ orientationError: 'short file' }),
      { line: 'Orientation tag not read, keeping the stored layout: short file' },
    ],
    [
      'two passes at the default rate of a large GIF',
      request('anim.gif', 'mp4', ['-two_pass', '-crf', '23']),
      facts({ sizeBytes: 2_000_000 }),
      { line: 'Two-pass implicit rate control: input=gif size=2000000 bitrate=10000k', kind: 'twoPass', arg: '10000k' },
    ],
    ['a GIF through its palette', request('clip.mp4', 'gif', ['-vf', 'scale=160:-1']), facts({ media: H264 }), { kind: 'palette' }],
    [
      'a VP9 clip with alpha into H.264: libvpx decodes it and it lies on white',
      request('logo.webm', 'mp4'),
      facts({ media: ALPHA_VP9 }),
      { arg: flattenFilter({ r: 255, g: 255, b: 255 }), input: ['-c:v', 'libvpx-vp9', '-i', '/in'] },
    ],
  ] as const)('%s', (_name, req, given, expected) => {
    const plan = planFfmpeg(req, given);
    expect(plan.failure).toBeUndefined();
    if ('line' in expected) expect(plan.lines).toContain(expected.line);
    if ('kind' in expected) expect(plan.kind).toBe(expected.kind);
    if ('arg' in expected) expect(plan.args.join(' ')).toContain(expected.arg);
    if ('input' in expected) expect(plan.inputArgs).toEqual(expected.input);
  });

  it.each([
    [
      'ALAC cannot hold the layout',
      request('side.flac', 'm4a', ['-c:a', 'alac']),
      facts({ media: SIDE }),
      'ALAC cannot preserve the source 5.1(side)',
    ],
    [
      'a size budget without a header',
      request('clip.mp4', 'mp4', ['-video_size_percent', '50']),
      facts({ mediaError: new Error('no header') }),
      'no header',
    ],
    [
      'a size budget out of range',
      request('clip.mp4', 'mp4', ['-video_size_percent', '5']),
      facts({ media: H264, sizeBytes: 1e6 }),
      'between 10 and 100 percent',
    ],
  ])('stops when %s, keeping the lines before', (_name, req, given, message) => {
    const plan = planFfmpeg(req, given);
    expect(String((plan.failure as Error).message)).toContain(message);
    expect(plan.lines).not.toContain(expect.stringMatching(/^Local FFmpeg: converting/));
  });

  const OPUS = `Input #0, ogg, from 'song.opus':
  Duration: 00:00:02.01, start: 0.000000, bitrate: 72 kb/s
  Stream #0:0: Audio: opus, 48000 Hz, mono, fltp
    Metadata:
      encoder         : Lavc59.37.100 libopus
      artist          : Zoë
`;
  const TAGGED_FILE = `Input #0, matroska,webm, from 'song.mka':
  Metadata:
    title           : Album
  Duration: 00:00:02.01, start: 0.000000, bitrate: 72 kb/s
  Stream #0:0: Audio: opus, 48000 Hz, mono, fltp
    Metadata:
      artist          : Zoë
`;
  const FILM = `Input #0, ogg, from 'film.ogv':
  Duration: 00:00:03.00, start: 0.000000, bitrate: 160 kb/s
  Stream #0:0: Video: theora, yuv420p, 160x120, 10 fps
    Metadata:
      ENCODER         : Lavc59.37.100 libtheora
  Stream #0:1: Audio: vorbis, 44100 Hz, mono, fltp, 80 kb/s
    Metadata:
      ENCODER         : Lavc59.37.100 libvorbis
      DATE            : 2021
`;
  const ENCODER_ONLY = OPUS.replace(/\s+artist.*\n/, '\n');
  it.each([
    ['an Opus file keeps its stream’s tags', 'song.opus', 'mp3', OPUS, [], true],
    ['an Ogg film’s sound stream names its date', 'film.ogv', 'm4a', FILM, [], true],
    ['a file with tags of its own keeps those', 'song.mka', 'flac', TAGGED_FILE, [], false],
    ['a stream that only names its encoder', 'song.opus', 'mp3', ENCODER_ONLY, [], false],
    ['the user’s own choice of tags', 'song.opus', 'mp3', OPUS, ['-map_metadata', '-1'], false],
  ] as const)('tags of the sound stream: %s', (_name, name, target, header, args, mapped) => {
    const plan = planFfmpeg(request(name, target, [...args]), facts({ media: parseSourceHeaders(header) }));
    expect(plan.failure).toBeUndefined();
    expect(plan.args.join(' ').includes('-map_metadata 0:s:a:0')).toBe(mapped);
  });

  it('the passes of two passes, a palette and a preview start', () => {
    const twoPass = request('anim.gif', 'mp4', ['-two_pass', '-vxl-preview-start', '3']);
    const plan = planFfmpeg(twoPass, facts({ sizeBytes: 10 }));
    const passes = planPasses(plan, twoPass, facts(), { passLog: '/log', throwaway: '/waste.mp4' });
    expect(passes.map((p) => p.args.slice(5, 9))).toEqual([
      ['-ss', '3', '-i', '/in'],
      ['-ss', '3', '-i', '/in'],
    ]);
    // The logged commands are the lists before the preview's start.
    expect(passes[0]!.before[1]).toMatch(/^Pass 1 command: ffmpeg -hide_banner -nostdin -y -max_error_rate 1 -i \/in /);
    expect(passes[0]!.args).toEqual(expect.arrayContaining(['-pass', '1', '-passlogfile', '/log', '-an', '/waste.mp4']));
    expect(passes[0]!.owned).toEqual(['/log', '/log-0.log', '/log-0.log.mbtree', '/waste.mp4']);

    const gif = request('clip.mp4', 'gif');
    const palette = planPasses(planFfmpeg(gif, facts({ media: H264 })), gif, facts(), { palette: '/palette.png' });
    expect(palette.map((p) => p.args.at(-1))).toEqual(['/palette.png', '/out']);
    expect(palette[1]!.after).toEqual(['High-quality GIF created successfully!']);
    // Both runs of a clip with alpha read it through the decoder that shows the alpha.
    const logo = request('logo.webm', 'gif');
    const alpha = planPasses(planFfmpeg(logo, facts({ media: ALPHA_VP9 })), logo, facts(), { palette: '/palette.png' });
    expect(alpha.map((p) => p.args.join(' '))).toEqual([
      expect.stringContaining('-c:v libvpx-vp9 -i /in'),
      expect.stringContaining('-c:v libvpx-vp9 -i /in -i /palette.png'),
    ]);
    const late = request('clip.mp4', 'gif', ['-ss', '99:00']);
    const [stopped] = planPasses(planFfmpeg(late, facts({ media: H264 })), late, facts(), { palette: '/palette.png' });
    expect(stopped).toMatchObject({ before: ['GIF conversion: Generating optimized color palette...'], args: [] });
    expect(String(stopped!.failure)).toContain('Invalid GIF seek timestamp: 99:00');
  });

  it('RealMedia searches the finest quality that fits; an untouched copyable source may be kept', () => {
    const rm = request('still.png', 'rm');
    const [fit] = planPasses(planFfmpeg(rm, facts()), rm, facts(), {});
    expect(fit).toMatchObject({ realMediaFit: { command: fit!.args, source: 'png' }, before: [] });
    // Its search logs the lists before the preview's start and runs them after it.
    const preview = request('still.png', 'rm', ['-vxl-preview-start', '2']);
    const [seeking] = planPasses(planFfmpeg(preview, facts()), preview, facts(), {});
    expect(seeking!.realMediaFit).toMatchObject({ previewStart: 2 });
    expect(seeking!.realMediaFit!.command).not.toContain('-ss');
    expect(seeking!.args.slice(5, 7)).toEqual(['-ss', '2']);
    expect(planFfmpeg(request('clip.mp4', 'mp4'), facts({ media: H264 })).keepsSmallerSource).toBe(true);
    expect(planFfmpeg(request('clip.mp4', 'mp4', ['-vxl-preview-start', '1']), facts({ media: H264 })).keepsSmallerSource).toBe(false);
  });
});
