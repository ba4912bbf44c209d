import { describe, expect, it } from 'vitest';
import { parseSourceHeaders } from './sourceHeaders';
import { compressionStrengthArgs, describeCompressionControl, DEFAULT_STRENGTH, steppedStrength, stripCompressionArgs } from './strength';

const h264 = parseSourceHeaders(
  '  Stream #0:0: Video: h264 (High), yuv420p(progressive), 320x240 [SAR 1:1 DAR 4:3], 700 kb/s, 25 fps\n  Stream #0:1: Audio: aac (LC), 48000 Hz, stereo, fltp, 96 kb/s\n',
);

describe('compression strength', () => {
  it('mp4 (H.264) to mp4 copies the file at strength 0', () => {
    const control = describeCompressionControl('mp4', { inputFormat: 'mp4', media: h264 })!;
    expect(control.lossless).toEqual({ kind: 'point', position: 0, scope: 'file' });
    expect(control.defaultStrength).toBe(0);
    expect(control.sourceDefault).toBe(true);
  });

  it('x264 at 50 is crf 26; mp3 at 50 is 176k', () => {
    const x264 = describeCompressionControl('mp4', { inputFormat: 'mov', args: ['-c:v', 'libx264'] })!;
    expect(compressionStrengthArgs(x264, 50)).toEqual(['-crf', '26']);
    const mp3 = describeCompressionControl('mp3', { inputFormat: 'wav' })!;
    expect(mp3).toMatchObject({ key: 'b:a', min: 32, max: 320, inverted: true });
    expect(compressionStrengthArgs(mp3, 50)).toEqual(['-b:a', '176k']);
  });

  it('webp: q:v inverted with an unrounded default strength; 0 is lossless', () => {
    const webp = describeCompressionControl('webp', { inputFormat: 'png' })!;
    expect(webp).toMatchObject({ key: 'q:v', min: 1, max: 100, inverted: true, defaultValue: 75 });
    expect(webp.defaultStrength).toBeCloseTo(25.2525, 3);
    expect(compressionStrengthArgs(webp, 0)).toEqual(['-lossless', '1']);
  });

  it('flac: effort 0–12 with default 5 and a lossless audio range', () => {
    const flac = describeCompressionControl('flac', { inputFormat: 'wav' })!;
    expect(flac).toMatchObject({ key: 'compression_level', min: 0, max: 12, defaultValue: 5, lossless: { kind: 'range', scope: 'audio' } });
  });

  it('VP9 and x265 at 0 write their own lossless switches', () => {
    const vp9 = describeCompressionControl('webm', { inputFormat: 'mp4', args: ['-c:v', 'libvpx-vp9'] })!;
    expect(compressionStrengthArgs(vp9, 0)).toEqual(['-lossless', '1']);
    const x265 = describeCompressionControl('mkv', { inputFormat: 'mp4', args: ['-c:v', 'libx265'] })!;
    expect(compressionStrengthArgs(x265, 0)).toEqual(['-x265-params', 'lossless=1']);
    expect(describeCompressionControl('mkv', { inputFormat: 'mp4', args: ['-c:v', 'libx265', '-x265-params', 'lossless=1'] })).toMatchObject({
      strength: 0,
      explicitLossless: true,
    });
  });

  // The quantizer encoders show the fixed level a run without a rate uses; the ProRes encoders
  // that ignore a quantizer offer no control that would change nothing.
  it.each([
    ['mjpeg', 'mov', { key: 'q:v', min: 1, max: 31, defaultValue: 4, adjustable: true }],
    ['prores_ks', 'mov', { key: 'q:v', min: 1, max: 31, defaultValue: 8, adjustable: true }],
    ['rv20', 'rm', { key: 'q:v', min: 2, max: 31, defaultValue: 12, adjustable: true }],
    ['prores', 'mov', { adjustable: false }],
    ['prores_aw', 'mkv', { adjustable: false }],
  ])('%s into %s', (codec, target, expected) => {
    const control = describeCompressionControl(target, { inputFormat: 'mp4', args: ['-c:v', codec] })!;
    expect(control).toMatchObject(expected);
    if (control.adjustable) expect(compressionStrengthArgs(control, control.defaultStrength!)).toEqual(['-q:v', String(control.defaultValue)]);
  });

  it('the default strength writes nothing; out of range fails', () => {
    const control = describeCompressionControl('mp3', { inputFormat: 'wav' })!;
    expect(compressionStrengthArgs(control, DEFAULT_STRENGTH)).toEqual([]);
    expect(() => compressionStrengthArgs(control, 120)).toThrow('Choose a valid compression setting');
  });

  it('strips the compression options of the output kind', () => {
    expect(stripCompressionArgs(['-crf', '20', '-two_pass', '-b:a', '128k', '-x265-params', 'lossless=1'], 'mp4', false)).toEqual(['-b:a', '128k']);
    expect(stripCompressionArgs(['-b:a', '128k', '-ar', '44100'], 'mp3', true)).toEqual(['-ar', '44100']);
  });
});

// The slider's round: a press asks for a strength, the strength writes the tool's option, and
// the control read back from that option places the slider again. Every press must move it by
// one value of the tool's own scale (all of them where the scale has no more than 100).
describe('arrow keys on the compression slider', () => {
  it.each([
    ['mp4', 'mov', ['-c:v', 'libx264'], 52],
    ['mkv', 'mp4', ['-c:v', 'libx265'], 52],
    ['webm', 'mp4', ['-c:v', 'libvpx'], 60],
    ['webm', 'mp4', ['-c:v', 'libvpx-vp9'], 64],
    ['mov', 'mp4', ['-c:v', 'prores_ks'], 31],
    ['avi', 'mp4', ['-c:v', 'mpeg4'], 49_901],
    ['mp3', 'wav', [], 289],
    ['flac', 'wav', [], 13],
    ['webp', 'png', [], 100],
    ['png', 'jpg', [], 10],
    ['pdf', 'pdf', [], 10],
  ])('%s from %s with %j steps through its %i values', (target, inputFormat, base, values) => {
    const read = (strength: number) => {
      const written = compressionStrengthArgs(describeCompressionControl(target, { inputFormat, args: base })!, strength);
      const control = describeCompressionControl(target, { inputFormat, args: [...base, ...written] })!;
      return { written: written.join(' '), control, strength: control.strength ?? 0 };
    };
    for (const [from, direction, end] of [
      [0, 1, 100],
      [100, -1, 0],
    ] as const) {
      let here = read(from);
      let presses = 0;
      for (;;) {
        const next = read(steppedStrength(here.control, here.strength, direction));
        if (next.written === here.written) break;
        expect(Math.sign(next.strength - here.strength)).toBe(direction);
        here = next;
        presses += 1;
        expect(presses).toBeLessThanOrEqual(100);
      }
      expect(here.strength).toBeCloseTo(end, 6);
      if (values <= 101) expect(presses).toBe(values - 1);
      else expect(presses).toBeGreaterThanOrEqual(50);
    }
  });
});
