import { describe, expect, it } from 'vitest';
import { targetFormat } from '../../../catalogue/targetFormat';
import { audioOutputRules, forceAudioOnlyOutputArgs, forceRealAudioOutputArgs } from './audioOnly';
import { describeCompressionControl } from '../../../compression/strength';
import { QSCALE_DEFAULT_QUALITY } from '../../../settings/videoRules';
import { addAdditionalArgs, avifStillArgs, fitSize, flattenFilter, flattenTransparency } from './rewrite';
import { alphaDecoderArgs } from './videoCodecs';

const ON_WHITE = flattenFilter({ r: 255, g: 255, b: 255 });

describe('addAdditionalArgs', () => {
  it.each([
    ['png → jpg gets a single-picture update', [], 'png', 'jpg', ['-update', '1', '-vf', ON_WHITE]],
    ['an update already given stays alone', ['-update', '0'], 'png', 'jpg', ['-update', '0', '-vf', ON_WHITE]],
    ['ico', [], 'png', 'ico', ['-vf', 'scale=48:48', '-frames:v', '1']],
    ['ico keeps the user frames', ['-vframes', '1'], 'png', 'ico', ['-vframes', '1', '-vf', 'scale=48:48']],
    ['animated webp loops', [], 'gif', 'webp', ['-update', '1', '-loop', '0']],
    ['gif → gif', [], 'gif', 'gif', ['-gifflags', '-offsetting', '-map_metadata', '-1', '-disposition', 'attached_pic']],
    ['webm from video', [], 'mp4', 'webm', ['-fflags', '+genpts', '-c:v', 'libvpx', '-c:a', 'libvorbis']],
    ['webm from still', [], 'png', 'webm', ['-c:v', 'libvpx-vp9', '-pix_fmt', 'yuva420p']],
    [
      'gif to webm keeps alpha',
      [],
      'gif',
      'webm',
      ['-fflags', '+genpts', '-c:v', 'libvpx', '-c:a', 'libvorbis', '-pix_fmt', 'yuva420p', '-auto-alt-ref', '0'],
    ],
    [
      'still HEVC in mp4 without B-frames',
      ['-c:v', 'libx265'],
      'png',
      'mp4',
      ['-c:v', 'libx265', '-vf', `${ON_WHITE},pad=ceil(iw/2)*2:ceil(ih/2)*2`, '-bf', '0'],
    ],
    [
      'x265 bframes given',
      ['-c:v', 'libx265', '-x265-params', 'bframes=2'],
      'jpg',
      'mov',
      ['-c:v', 'libx265', '-x265-params', 'bframes=2', '-vf', 'pad=ceil(iw/2)*2:ceil(ih/2)*2'],
    ],
    ['flv gets aac', ['-c:v', 'flv'], 'mp4', 'flv', ['-c:v', 'flv', '-c:a', 'aac', '-ar', '44100']],
    ['flv with mp3', ['-c:v', 'flv', '-c:a', 'libmp3lame'], 'mp4', 'flv', ['-c:v', 'flv', '-c:a', 'libmp3lame', '-ar', '44100']],
    ['flv without audio', ['-c:v', 'flv', '-an'], 'mp4', 'flv', ['-c:v', 'flv', '-an']],
    [
      'mpeg with high mp2 bitrate',
      ['-c:v', 'mpeg2video', '-b:a', '192k'],
      'mp4',
      'mpg',
      [
        '-c:v',
        'mpeg2video',
        '-b:a',
        '192k',
        '-ar',
        '48000',
        '-r',
        '25',
        '-vf',
        "scale=w='min(4094,iw)':h='min(4094,ih)':force_original_aspect_ratio=decrease:force_divisible_by=2",
      ],
    ],
    [
      'ogv pads to even width and height',
      ['-c:v', 'libtheora'],
      'mp4',
      'ogv',
      ['-c:v', 'libtheora', '-vf', "pad=w='max(18,ceil(iw/2)*2)':h='ceil(ih/2)*2':x='(ow-iw)/2':y=0"],
    ],
  ])('%s', (_name, args, source, target, expected) => {
    expect(addAdditionalArgs(args, source, targetFormat(target))).toEqual(expected);
  });

  it('mp4 gets the even-size pad merged into the user filters, once', () => {
    expect(addAdditionalArgs(['-vf', 'hflip', '-s', '641x359'], 'mov', 'mp4')).toEqual([
      '-vf',
      'hflip,pad=ceil(iw/2)*2:ceil(ih/2)*2',
      '-s',
      '642x360',
    ]);
    expect(addAdditionalArgs(['-vf', 'pad=ceil(iw/2)*2:ceil(ih/2)*2'], 'mov', 'mp4')).toEqual(['-vf', 'pad=ceil(iw/2)*2:ceil(ih/2)*2']);
    expect(addAdditionalArgs(['-filter_complex', '[0:v]hflip'], 'mov', 'mp4')).toEqual(['-filter_complex', '[0:v]hflip']);
  });

  it('m2ts gets AC-3 at 48 kHz and both MPEG size rules', () => {
    const out = addAdditionalArgs([], 'mp4', 'm2ts');
    expect(out.slice(0, 6)).toEqual(['-c:a', 'ac3', '-ar', '48000', '-r', '25']);
    expect(out.at(-1)).toContain('force_divisible_by=2,pad=ceil(iw/2)*2:ceil(ih/2)*2');
  });

  it('RealMedia folds the size into its filters and bounds the rate', () => {
    const out = addAdditionalArgs(['-s', '640x480', '-b:v', '300k'], 'mp4', 'rm');
    expect(out.slice(0, 4)).toEqual(['-b:v', '300k', '-c:v', 'rv20']);
    expect(out[5]).toMatch(/^scale=640:480,scale=w='if\(gte.*pad=ceil\(iw\/4\)\*4:ceil\(ih\/4\)\*4$/);
    expect(out.slice(6)).toEqual(['-maxrate', '300k', '-bufsize', '400k']);
    expect(addAdditionalArgs(['-c:v', 'rv10'], 'mp4', 'rm').join(' ')).toContain('pad=ceil(iw/16)*16:ceil(ih/16)*16');
    expect(addAdditionalArgs(['-q:v', '5'], 'png', 'rm')).not.toContain('-bufsize');
  });

  // Without a rate RealVideo runs at the quantizer its compression control shows; a rate the
  // size budget or two passes set later is still held by the buffer.
  it.each([
    ['no rate', [], ['-q:v', String(QSCALE_DEFAULT_QUALITY.rv20)]],
    ['RV10, no rate', ['-c:v', 'rv10'], ['-q:v', String(QSCALE_DEFAULT_QUALITY.rv10)]],
    ['a size budget', ['-video_size_percent', '50'], ['-maxrate', '200k', '-bufsize', '400k']],
    ['two passes', ['-two_pass'], ['-maxrate', '200k', '-bufsize', '400k']],
    ['a maximum rate', ['-maxrate', '500k'], ['-bufsize', '400k']],
  ])('RealMedia with %s', (_name, args, tail) => {
    const out = addAdditionalArgs(args, 'mp4', 'rm');
    expect(out.slice(-tail.length)).toEqual(tail);
    expect(out.filter((a) => a === '-q:v' || a === '-bufsize')).toHaveLength(1);
  });

  it('OpenH264 sizes fit 3072 and stay even', () => {
    expect(fitSize('5000x3000', 3072)).toBe('3072x1842');
    expect(fitSize('3x5', Number.POSITIVE_INFINITY)).toBe('4x6');
    expect(addAdditionalArgs(['-c:v', 'libopenh264', '-s', '5000x3000'], 'mp4', 'mkv').slice(0, 4)).toEqual([
      '-c:v',
      'libopenh264',
      '-s',
      '3072x1842',
    ]);
  });

  it('leaves its input untouched', () => {
    const args = ['-c:v', 'libx264'];
    addAdditionalArgs(args, 'mov', 'mp4');
    expect(args).toEqual(['-c:v', 'libx264']);
  });
});

describe('avifStillArgs', () => {
  it.each([
    [
      'a still into avif: all-intra libaom at crf 36',
      [],
      'jpg',
      'avif',
      ['-c:v', 'libaom-av1', '-usage', 'allintra', '-cpu-used', '8', '-row-mt', '1', '-crf', '36', '-b:v', '0'],
    ],
    [
      'a still into avif keeps the chosen quality and speed',
      ['-crf', '20', '-b:v', '0', '-cpu-used', '4'],
      'png',
      'avif',
      ['-crf', '20', '-b:v', '0', '-cpu-used', '4', '-c:v', 'libaom-av1', '-usage', 'allintra', '-row-mt', '1'],
    ],
    ['a still into avif with another encoder', ['-c:v', 'libsvtav1'], 'png', 'avif', ['-c:v', 'libsvtav1']],
    ['an animation into avif', [], 'gif', 'avif', []],
  ])('%s', (_name, args, source, target, expected) => {
    expect(avifStillArgs(args, source, target)).toEqual(expected);
  });

  // The editor's AVIF field shows where a run without a rate encodes: a still at the level
  // written here, a clip at libaom's own 32.
  it.each([
    ['png', avifStillArgs([], 'png', 'avif')],
    ['heic', avifStillArgs([], 'heic', 'avif')],
    ['mp4', ['-crf', '32']],
  ])('%s into avif: the control names the level a run without a rate uses', (source, written) => {
    const control = describeCompressionControl('avif', { inputFormat: source })!;
    expect(control.key).toBe('crf');
    expect(String(control.defaultValue)).toBe(written[written.indexOf('-crf') + 1]);
  });
});

describe('audio-only outputs', () => {
  it('keeps only audio maps', () => {
    expect(forceAudioOnlyOutputArgs(['-map', '0:v:0'], 'mkv', 'mp3')).toEqual(['-vn', '-map', '0:a:0']);
    expect(forceAudioOnlyOutputArgs(['-an', '-map', '0:a:1?', '-map', '0:v'], 'mkv', 'flac')).toEqual(['-vn', '-map', '0:a:1?']);
    expect(forceAudioOnlyOutputArgs([], 'mp4', 'rm')).toEqual([]);
    expect(forceAudioOnlyOutputArgs([], 'mp3', 'rm')).toEqual(['-vn', '-map', '0:a:0']);
  });

  it('routes a graph label through a fresh audio label', () => {
    const out = forceAudioOnlyOutputArgs(['-filter_complex', '[0:a]volume=2[loud]', '-map', '[loud]'], 'mkv', 'mp3');
    expect(out).toEqual(['-filter_complex', '[0:a]volume=2[loud];[loud]anull[__vxl_audio_0]', '-vn', '-map', '[__vxl_audio_0]']);
    expect(() => forceAudioOnlyOutputArgs(['-filter_complex', '[x]volume=2[loud]', '-map', '[x]'], 'mkv', 'mp3')).toThrow(
      'Cannot validate named filter output [x] for audio-only conversion: no matching output label was found.',
    );
  });

  it('packs AC-3 audio into MPEG program streams', () => {
    expect(forceAudioOnlyOutputArgs(['-c:a', 'ac3'], 'wav', 'vob')).toEqual(['-c:a', 'ac3', '-packetsize', '512']);
  });

  it('RealAudio is one codec whatever was asked', () => {
    expect(forceRealAudioOutputArgs(['-b:a', '64k', '-ac', '2', '-map', '0:a'], 'mp3', 'ra')).toEqual(['-vn', '-map', '0:a', '-c:a', 'ac3']);
  });

  it.each([
    [
      'a timed audio output restarts its timestamps',
      ['-t', '5', '-af', 'volume=2'],
      'wav',
      'mp3',
      ['-t', '5', '-af', 'asetpts=N/SR/TB,volume=2', '-vn', '-map', '0:a:0'],
    ],
    ['audio copy is left alone', ['-t', '5', '-c:a', 'copy'], 'm4a', 'm4a', ['-t', '5', '-c:a', 'copy', '-vn', '-map', '0:a:0']],
    ['timed wmv input', ['-t', '5'], 'wmv', 'mp4', ['-t', '5', '-af', 'asetpts=N/SR/TB']],
    ['low-rate RealMedia input', ['-b:a', '128k'], 'rm', 'mp4', ['-b:a', '128k', '-ar', '48000', '-af', 'asetpts=STARTPTS+N/SR/TB']],
  ])('%s', (_name, args, source, target, expected) => {
    expect(audioOutputRules(args, source, targetFormat(target))).toEqual(expected);
  });
});

describe('a transparent picture into a target without alpha', () => {
  const on = (r: number, g: number, b: number) => ['-vf', flattenFilter({ r, g, b })];
  it.each([
    ['BMP to JPEG', [], 'bmp', 'jpg', on(255, 255, 255)],
    ['TIFF to JPEG on the chosen colour', ['-background', '#000'], 'tiff', 'jpeg', ['-background', '#000', ...on(0, 0, 0)]],
    [
      'a custom colour',
      ['-background', 'custom', '-background_custom', '#1E90FF'],
      'webp',
      'jpg',
      ['-background', 'custom', '-background_custom', '#1E90FF', ...on(30, 144, 255)],
    ],
    [
      'a colour that is no colour is white, never filter text',
      ['-background', 'red:x=1[a];[a]null'],
      'png',
      'jpg',
      ['-background', 'red:x=1[a];[a]null', ...on(255, 255, 255)],
    ],
    ['after the user filters', ['-vf', 'crop=10:10:0:0'], 'webp', 'jpg', ['-vf', `crop=10:10:0:0,${flattenFilter({ r: 255, g: 255, b: 255 })}`]],
    ['a GIF into H.264', [], 'gif', 'mp4', on(255, 255, 255)],
    ['PNG kept with alpha in a WebM', [], 'png', 'webm', []],
    ['an alpha pixel format chosen', ['-c:v', 'png'], 'png', 'mov', ['-c:v', 'png']],
    ['PNG to PNG, WebP or TIFF keeps alpha', [], 'png', 'png', []],
    ['a JPEG source has none', [], 'jpg', 'jpg', []],
    ['a video source is left to its decoder', [], 'mp4', 'jpg', []],
    ['a complex graph is the user’s', ['-filter_complex', '[0:v]null'], 'png', 'jpg', ['-filter_complex', '[0:v]null']],
    ['VP9 keeps no alpha in MP4', ['-c:v', 'libvpx-vp9'], 'png', 'mp4', ['-c:v', 'libvpx-vp9', ...on(255, 255, 255)]],
  ])('%s', (_name, args, source, target, expected) => {
    expect(flattenTransparency(args, source, target)).toEqual(expected);
  });

  // A clip's header tells whether it holds alpha.
  it.each([
    ['VP9 with alpha into H.264', [], 'webm', 'mp4', 'yuva420p', on(255, 255, 255)],
    ['ProRes 4444 into MOV H.264', [], 'mov', 'mov', 'yuva444p12le', on(255, 255, 255)],
    ['QuickTime RLE into AVI', [], 'mov', 'avi', 'argb', on(255, 255, 255)],
    [
      'VP9 with alpha kept in WebM',
      ['-c:v', 'libvpx-vp9', '-pix_fmt', 'yuva420p'],
      'webm',
      'webm',
      'yuva420p',
      ['-c:v', 'libvpx-vp9', '-pix_fmt', 'yuva420p'],
    ],
    ['ProRes 4444 kept by ProRes', ['-c:v', 'prores_ks'], 'mov', 'mov', 'yuva444p12le', ['-c:v', 'prores_ks']],
    ['an opaque clip', [], 'webm', 'mp4', 'yuv420p', []],
    ['a clip whose header was not read', [], 'webm', 'mp4', undefined, []],
  ])('%s', (_name, args, source, target, pixel, expected) => {
    expect(flattenTransparency(args, source, target, pixel)).toEqual(expected);
  });

  it.each([
    ['vp9', 'yuva420p', ['-c:v', 'libvpx-vp9']],
    ['vp8', 'yuva420p', ['-c:v', 'libvpx']],
    ['vp9', 'yuv420p', []],
    ['prores', 'yuva444p12le', []],
  ])('a %s clip in %s is decoded by %j', (codec, pixel, expected) => {
    expect(alphaDecoderArgs({ codec, values: { pix_fmt: pixel }, diagnostic: '' })).toEqual(expected);
  });
});
