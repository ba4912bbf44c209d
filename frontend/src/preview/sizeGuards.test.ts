import { describe, expect, it } from 'vitest';
import { applyPreviewSizeGuard, boundedPreviewEstimate, mayCopySource, previewIsLarge } from './sizeGuards';

const MB = 1024 * 1024;

describe('preview size guards', () => {
  it.each([
    [10 * MB, 500 * MB, 100 * MB, false],
    [undefined, 10 * MB, 100 * MB, false],
    [undefined, undefined, 100 * MB, true],
    [200 * MB, 1, 100 * MB, true],
    [100 * MB, undefined, 100 * MB, false],
  ])('file %s, record %s, limit %s: large %s', (path, record, limit, large) => {
    expect(previewIsLarge(path, record, limit)).toBe(large);
  });

  it.each([
    [['-c:v', 'copy'], false, true],
    [['-c', 'copy', '-an'], false, true],
    [['-acodec', 'copy'], false, true],
    [['-c:v', 'libx264', '-crf', '23'], false, false],
    [['-metadata', 'copy'], false, false],
    [[], true, true],
  ])('args %j (pass-through %s) may copy the source: %s', (args, passThrough, copies) => {
    expect(mayCopySource(args, passThrough)).toBe(copies);
  });

  it('caps an estimate at the source size only when the output may copy it', () => {
    expect(boundedPreviewEstimate(900, 500, true)).toEqual({ bytes: 500, capped: true });
    expect(boundedPreviewEstimate(900, 500, false)).toEqual({ bytes: 900, capped: false });
    expect(boundedPreviewEstimate(400, 500, true)).toEqual({ bytes: 400, capped: false });
    expect(boundedPreviewEstimate(undefined, 500, true)).toEqual({ bytes: undefined, capped: false });
  });

  it('shows the source itself, from 0 and with its size, once the cap applied', () => {
    const output = { src: 'vxl-asset://localhost/%2Ftmp%2Fsample.mp4', stage: 'clip', start: 3, bytes: 40 };
    const source = { src: 'vxl-asset://localhost/%2Fin%2Fclip.mp4', bytes: 500 };
    expect(applyPreviewSizeGuard(output, { bytes: 500, capped: true }, source)).toEqual({
      src: source.src,
      stage: 'clip',
      start: 0,
      bytes: 500,
      estimatedBytes: 500,
      sourcePreview: true,
    });
    expect(applyPreviewSizeGuard(output, { bytes: 700, capped: false }, source)).toEqual({ ...output, estimatedBytes: 700 });
  });
});
