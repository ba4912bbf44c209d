import { describe, expect, it } from 'vitest';
import { parseSourceHeaders } from '../../../compression/sourceHeaders';
import { alacLayoutArgs, applySourceDefaults, ensureFlacBitDepth, sourceChannelLayout } from './sourceDefaults';

const CLIP = parseSourceHeaders(
  '  Stream #0:0: Video: h264 (High), yuv420p(tv, bt709, progressive), 1920x1080 [SAR 1:1 DAR 16:9], 8800 kb/s, 29.97 fps\n' +
    '  Stream #0:1: Audio: aac (LC), 48000 Hz, stereo, fltp, 192 kb/s\n',
);
const SIDE = '  Duration: 00:00:01.00, start: 0.000000, bitrate: 12 kb/s\n  Stream #0:0: Audio: flac, 44100 Hz, 5.1(side), s32 (24 bit)\n';

describe('source defaults in a run', () => {
  it('keeps the source codecs the container can hold', () => {
    expect(applySourceDefaults([], CLIP, 'mkv')).toEqual(['-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac']);
    expect(applySourceDefaults(['-c:v', 'libvpx-vp9', '-c:a', 'libopus'], CLIP, 'webm')).toEqual([
      '-c:v',
      'libvpx-vp9',
      '-c:a',
      'libopus',
      '-pix_fmt',
      'yuv420p',
    ]);
  });

  it('FLAC keeps deep integer sources at 32 bits unless a sample format says otherwise', () => {
    const deep = parseSourceHeaders('  Stream #0:0: Audio: pcm_s32le, 48000 Hz, stereo, s32, 3072 kb/s\n');
    expect(ensureFlacBitDepth([], deep, 'flac')).toEqual(['-bits_per_raw_sample', '32', '-strict', '-2']);
    expect(ensureFlacBitDepth(['-sample_fmt', 's16'], deep, 'flac')).toEqual(['-sample_fmt', 's16']);
    expect(ensureFlacBitDepth([], parseSourceHeaders(SIDE), 'flac')).toEqual([]);
  });

  it('ALAC keeps a layout it can hold and refuses one it cannot', () => {
    expect(sourceChannelLayout(SIDE)).toBe('5.1(side)');
    const five = SIDE.replace('5.1(side)', '5.1');
    expect(alacLayoutArgs(['-c:a', 'alac'], 'm4a', five)).toEqual(['-c:a', 'alac', '-channel_layout', '5.1']);
    expect(alacLayoutArgs(['-c:a', 'alac', '-ac', '2'], 'm4a', SIDE)).toEqual(['-c:a', 'alac', '-ac', '2']);
    expect(() => alacLayoutArgs(['-c:a', 'alac'], 'm4a', SIDE)).toThrow('ALAC cannot preserve the source 5.1(side) speaker layout');
  });
});
