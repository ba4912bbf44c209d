// The Lanczos-3 resampler against the jSquash resizer it stands in for (its WebAssembly build,
// default options): the same pixels to within one step.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import type { Pixels } from './pixels';
import { resizeLanczos3 } from './lanczos';

type Resize = typeof import('@jsquash/resize');
let reference: Resize;

beforeAll(async () => {
  if (typeof globalThis.ImageData === 'undefined')
    (globalThis as { ImageData?: unknown }).ImageData = class {
      constructor(
        readonly data: Uint8ClampedArray,
        readonly width: number,
        readonly height: number,
      ) {}
    };
  const require = createRequire(import.meta.url);
  const wasm = join(dirname(require.resolve('@jsquash/resize/package.json')), 'lib/resize/pkg/squoosh_resize_bg.wasm');
  reference = await import('@jsquash/resize');
  await reference.initResize(await WebAssembly.compile(readFileSync(wasm)));
});

/** Edges, gradients and noise, opaque. */
function picture(width: number, height: number): Pixels {
  const data = new Uint8ClampedArray(width * height * 4);
  let seed = 11;
  for (let y = 0; y < height; y += 1)
    for (let x = 0; x < width; x += 1) {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      const o = (y * width + x) * 4;
      data[o] = (x * 7) % 256;
      data[o + 1] = x < width / 2 ? 20 : 235;
      data[o + 2] = seed % 256;
      data[o + 3] = 255;
    }
  return { data, width, height };
}

function largestDifference(a: Uint8ClampedArray, b: Uint8ClampedArray): number {
  let largest = 0;
  for (let i = 0; i < a.length; i += 1) largest = Math.max(largest, Math.abs(a[i]! - b[i]!));
  return largest;
}

describe('resizeLanczos3', () => {
  it.each([
    ['halved', 64, 48, 32, 24],
    ['slightly smaller (the page-size case)', 240, 180, 233, 175],
    ['by an odd factor, one direction only', 90, 40, 31, 40],
    ['to one pixel column', 30, 20, 1, 20],
    ['enlarged', 20, 15, 50, 33],
  ])('matches the reference when %s', async (_name, w, h, tw, th) => {
    const source = picture(w, h);
    const ours = resizeLanczos3(source, tw, th);
    const theirs = await reference.default(source as ImageData, { width: tw, height: th, method: 'lanczos3' });
    expect([ours.width, ours.height]).toEqual([tw, th]);
    expect(largestDifference(ours.data, theirs.data)).toBeLessThanOrEqual(1);
  });

  it('keeps a flat colour exactly, answers opaque pixels and leaves its source alone', () => {
    const source = { data: new Uint8ClampedArray(40 * 30 * 4).fill(0), width: 40, height: 30 };
    for (let i = 0; i < source.data.length; i += 4) source.data.set([200, 90, 17, i % 7 === 0 ? 0 : 255], i);
    const before = source.data.slice();
    const out = resizeLanczos3(source, 13, 7);
    for (let i = 0; i < out.data.length; i += 4) expect([...out.data.subarray(i, i + 4)]).toEqual([200, 90, 17, 255]);
    expect(source.data).toEqual(before);
  });

  it('refuses an empty size', () => {
    expect(() => resizeLanczos3(picture(4, 4), 0, 3)).toThrow(RangeError);
  });
});
