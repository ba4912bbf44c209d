import { describe, expect, it } from 'vitest';
import { planPixelFormat } from './pixelFormats';
import { chooseAudioEncoder } from './sourceDefaults';
import { parseSourceHeaders } from './sourceHeaders';

// Header text as FFmpeg 5.1 prints it.
const ROTATED = `Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'phone.mp4':
  Duration: 00:01:02.50, start: 0.000000, bitrate: 9000 kb/s
  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709, progressive), 1920x1080 [SAR 1:1 DAR 16:9], 8800 kb/s, 29.97 fps, 29.97 tbr, 90k tbn (default)
    Side data:
      displaymatrix: rotation of -90.00 degrees
  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo, fltp, 192 kb/s (default)
Output #0, null, to 'pipe:':
  Stream #0:0: Video: wrapped_avframe, yuv420p, 1280x720
`;
const ALPHA_WEBM = `Input #0, matroska,webm, from 'a.webm':
  Duration: 00:00:02.00, start: 0.000000, bitrate: 300 kb/s
  Stream #0:0: Video: vp9 (Profile 0), yuv420p(tv, progressive), 64x64, SAR 1:1 DAR 1:1, 25 fps, 25 tbr, 1k tbn (default)
    Metadata:
      alpha_mode      : 1
      ENCODER         : Lavc59.37.100 libvpx-vp9
  Stream #0:1: Video: mjpeg (Baseline), yuvj420p(pc, bt470bg/unknown/unknown), 32x32, 90k tbr, 90k tbn (attached pic)
`;
const DEEP_FLAC = '  Duration: 00:00:01.00, start: 0.000000, bitrate: 12 kb/s\n  Stream #0:0: Audio: flac, 44100 Hz, 5.1(side), s32 (24 bit)\n';

describe('parseSourceHeaders', () => {
  it('reads a rotated H.264 stream with its audio', () => {
    const info = parseSourceHeaders(ROTATED);
    expect(info.values).toEqual({
      'c:v': 'libx264',
      pix_fmt: 'yuv420p',
      s: '1080x1920',
      aspect: '9:16',
      r: '29.97',
      'b:v': '8800',
      acodec: 'aac',
      ar: '48000',
      ac: '2',
      sample_fmt: 'fltp',
      'b:a': '192',
      t: '00:01:02.50',
      ss: '00:00:00',
    });
    expect(info.audioPrecision).toEqual({ kind: 'float', bits: 32 });
    expect(info.diagnostic).not.toContain('Output #');
  });

  it('sees VP9 alpha and skips an attached picture', () => {
    const info = parseSourceHeaders(ALPHA_WEBM);
    expect(info.values.pix_fmt).toBe('yuva420p');
    expect(info.values['c:v']).toBe('libvpx-vp9');
    expect(info.values.s).toBe('64x64');
  });

  it('keeps the bits FFmpeg notes for a sample format', () => {
    const info = parseSourceHeaders(DEEP_FLAC);
    expect(info.values).toMatchObject({ acodec: 'flac', ac: '6', sample_fmt: 's32' });
    expect(info.audioPrecision).toEqual({ kind: 'integer', bits: 24 });
  });
});

describe('pixel formats and source defaults', () => {
  it.each([
    ['yuv420p10le', 'libx264', 'mkv', { pixel: 'yuv420p10le', preserves: true }],
    ['rgba', 'libx264', 'mp4', { pixel: 'yuv444p', preserves: false }],
    ['bgra', 'ffv1', 'mkv', { pixel: 'bgra', preserves: true }],
    ['rgba', 'ffv1', 'mkv', { pixel: 'bgra', preserves: true }],
    ['pal8', 'libx264rgb', 'mp4', { pixel: 'rgb24', preserves: false }],
    ['rgb48le', 'png', 'mov', { pixel: 'rgb48be', preserves: true }],
  ])('%s with %s in %s', (source, encoder, format, expected) => {
    expect(planPixelFormat(source, encoder, format, undefined)).toEqual(expected);
  });

  it('picks the PCM of the container in the source byte order it can hold', () => {
    const pcm = parseSourceHeaders('  Stream #0:0: Audio: pcm_s24be, 48000 Hz, stereo, s32 (24 bit), 2304 kb/s\n');
    expect(chooseAudioEncoder(pcm, 'wav')).toBe('pcm_s24le');
    expect(chooseAudioEncoder(pcm, 'avi')).toBeUndefined();
  });
});
