// Lanczos-3 resampling of opaque RGBA pixels in linear light, the way the jSquash resizer
// computes it (its defaults), in plain typed-array code: the WebAssembly build
// spent seconds on every page-sized image, this takes a fraction of one.
//
// Separable: each output row is the weighted sum of horizontally resampled input rows, which
// are computed once each and kept only while an output row still needs them, so the memory
// beyond the two images is a few rows.
import type { Pixels } from './pixels';

const SUPPORT = 3;

function lanczos3(x: number): number {
  if (x === 0) return 1;
  if (x <= -SUPPORT || x >= SUPPORT) return 0;
  const px = Math.PI * x;
  return (SUPPORT * Math.sin(px) * Math.sin(px / SUPPORT)) / (px * px);
}

/** For each output position: the first input index and the normalised weights of its taps. */
interface Taps {
  start: Int32Array;
  count: Int32Array;
  weights: Float64Array;
  stride: number;
}

function taps(source: number, target: number): Taps {
  const ratio = source / target;
  const spread = Math.max(ratio, 1);
  const reach = SUPPORT * spread;
  const stride = Math.ceil(reach) * 2 + 2;
  const start = new Int32Array(target);
  const count = new Int32Array(target);
  const weights = new Float64Array(target * stride);
  for (let x = 0; x < target; x += 1) {
    const centre = (x + 0.5) * ratio;
    const left = Math.max(0, Math.floor(centre - reach));
    const right = Math.min(source, Math.ceil(centre + reach));
    // The window's ends may fall on the kernel's zeros; such taps add nothing to any sum, so
    // they are left out of the list rather than multiplied by zero for every pixel.
    let first = left;
    while (first < right - 1 && lanczos3((first + 0.5 - centre) / spread) === 0) first += 1;
    let last = right;
    while (last > first + 1 && lanczos3((last - 1 + 0.5 - centre) / spread) === 0) last -= 1;
    let sum = 0;
    let n = 0;
    for (let i = first; i < last && n < stride; i += 1, n += 1) {
      const w = lanczos3((i + 0.5 - centre) / spread);
      weights[x * stride + n] = w;
      sum += w;
    }
    if (sum !== 0) for (let k = 0; k < n; k += 1) weights[x * stride + k]! /= sum;
    start[x] = first;
    count[x] = n;
  }
  return { start, count, weights, stride };
}

let toLinear: Float64Array | null = null;
let toSrgb: Uint8Array | null = null;
const SRGB_STEPS = 16383;

function tables(): { linear: Float64Array; srgb: Uint8Array } {
  if (!toLinear || !toSrgb) {
    toLinear = new Float64Array(256);
    for (let v = 0; v < 256; v += 1) {
      const c = v / 255;
      toLinear[v] = c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    }
    toSrgb = new Uint8Array(SRGB_STEPS + 1);
    for (let i = 0; i <= SRGB_STEPS; i += 1) {
      const l = i / SRGB_STEPS;
      const c = l <= 0.0031308 ? l * 12.92 : 1.055 * l ** (1 / 2.4) - 0.055;
      toSrgb[i] = Math.round(Math.min(Math.max(c, 0), 1) * 255);
    }
  }
  return { linear: toLinear, srgb: toSrgb };
}

/** The index of a linear value (clamped to 0…1) in the sRGB table. */
function level(value: number): number {
  if (!(value > 0)) return 0;
  if (value >= 1) return SRGB_STEPS;
  return (value * SRGB_STEPS + 0.5) | 0;
}

/**
 * One output row from six ring rows (most rows of a slight reduction once the kernel's zeros are
 * left out): the eight-tap sums without their trailing zero terms, so the same values. Each row
 * shape has a function of its own with its sums written out, so the engine compiles each loop
 * for one shape.
 */
function sixTapRow(
  ring: Float64Array,
  srgb: Uint8Array,
  bytes: Uint8Array,
  o0: number,
  span: number,
  b0: number,
  b1: number,
  b2: number,
  b3: number,
  b4: number,
  b5: number,
  f0: number,
  f1: number,
  f2: number,
  f3: number,
  f4: number,
  f5: number,
): void {
  for (let i = 0, o = o0; i < span; i += 3, o += 4) {
    bytes[o] =
      srgb[level(ring[b0 + i]! * f0 + ring[b1 + i]! * f1 + ring[b2 + i]! * f2 + ring[b3 + i]! * f3 + ring[b4 + i]! * f4 + ring[b5 + i]! * f5)]!;
    const j = i + 1;
    bytes[o + 1] =
      srgb[level(ring[b0 + j]! * f0 + ring[b1 + j]! * f1 + ring[b2 + j]! * f2 + ring[b3 + j]! * f3 + ring[b4 + j]! * f4 + ring[b5 + j]! * f5)]!;
    const k = i + 2;
    bytes[o + 2] =
      srgb[level(ring[b0 + k]! * f0 + ring[b1 + k]! * f1 + ring[b2 + k]! * f2 + ring[b3 + k]! * f3 + ring[b4 + k]! * f4 + ring[b5 + k]! * f5)]!;
    bytes[o + 3] = 255;
  }
}

/** One output row from up to eight ring rows, the missing taps weighted zero. */
function eightTapRow(
  ring: Float64Array,
  srgb: Uint8Array,
  bytes: Uint8Array,
  o0: number,
  span: number,
  b0: number,
  b1: number,
  b2: number,
  b3: number,
  b4: number,
  b5: number,
  b6: number,
  b7: number,
  f0: number,
  f1: number,
  f2: number,
  f3: number,
  f4: number,
  f5: number,
  f6: number,
  f7: number,
): void {
  const tap = (i: number) =>
    ring[b0 + i]! * f0 +
    ring[b1 + i]! * f1 +
    ring[b2 + i]! * f2 +
    ring[b3 + i]! * f3 +
    ring[b4 + i]! * f4 +
    ring[b5 + i]! * f5 +
    ring[b6 + i]! * f6 +
    ring[b7 + i]! * f7;
  for (let i = 0, o = o0; i < span; i += 3, o += 4) {
    bytes[o] = srgb[level(tap(i))]!;
    bytes[o + 1] = srgb[level(tap(i + 1))]!;
    bytes[o + 2] = srgb[level(tap(i + 2))]!;
    bytes[o + 3] = 255;
  }
}

/** Lanczos-3 to `width` × `height` (each at least 1). Alpha is not read: the result is opaque. */
export function resizeLanczos3(image: Pixels, width: number, height: number): Pixels {
  const { width: sw, height: sh, data: src } = image;
  if (!(width >= 1 && height >= 1 && sw >= 1 && sh >= 1)) throw new RangeError('Cannot resize an empty image');
  const { linear, srgb } = tables();
  const across = taps(sw, width);
  const down = taps(sh, height);
  const span = width * 3;

  // Horizontally resampled input rows, linear RGB, in a ring of `down.stride` slots: an output
  // row needs at most that many consecutive input rows.
  const slots = down.stride;
  const ring = new Float64Array(slots * span);
  const held = new Int32Array(slots).fill(-1);
  const line = new Float64Array(sw * 3);
  const row = (y: number): number => {
    const slot = y % slots;
    const base = slot * span;
    if (held[slot] === y) return base;
    for (let x = 0, o = y * sw * 4, l = 0; x < sw; x += 1, o += 4, l += 3) {
      line[l] = linear[src[o]!]!;
      line[l + 1] = linear[src[o + 1]!]!;
      line[l + 2] = linear[src[o + 2]!]!;
    }
    const { start, count, weights, stride } = across;
    for (let x = 0, o = base; x < width; x += 1, o += 3) {
      let r = 0;
      let g = 0;
      let b = 0;
      let w = x * stride;
      let i = start[x]! * 3;
      for (const end = w + count[x]!; w < end; w += 1, i += 3) {
        const f = weights[w]!;
        r += line[i]! * f;
        g += line[i + 1]! * f;
        b += line[i + 2]! * f;
      }
      ring[o] = r;
      ring[o + 1] = g;
      ring[o + 2] = b;
    }
    held[slot] = y;
    return base;
  };

  const out = new Uint8ClampedArray(width * height * 4);
  const bytes = new Uint8Array(out.buffer);
  const sum = new Float64Array(span);
  const bases = new Int32Array(Math.max(down.stride, 8));
  for (let y = 0; y < height; y += 1) {
    const n = down.count[y]!;
    const first = down.start[y]!;
    const w0 = y * down.stride;
    for (let k = 0; k < n; k += 1) bases[k] = row(first + k);
    const o0 = y * width * 4;
    if (n <= 8) {
      // Up to eight taps (a slight reduction, as page-sized images need, or an enlargement): the
      // taps in locals, summed and stored in one pass.
      for (let k = n; k < 8; k += 1) bases[k] = bases[0]!;
      const f = down.weights;
      const [f0, f1, f2, f3] = [f[w0]!, n > 1 ? f[w0 + 1]! : 0, n > 2 ? f[w0 + 2]! : 0, n > 3 ? f[w0 + 3]! : 0];
      const [f4, f5, f6, f7] = [n > 4 ? f[w0 + 4]! : 0, n > 5 ? f[w0 + 5]! : 0, n > 6 ? f[w0 + 6]! : 0, n > 7 ? f[w0 + 7]! : 0];
      const [b0, b1, b2, b3, b4, b5, b6, b7] = [bases[0]!, bases[1]!, bases[2]!, bases[3]!, bases[4]!, bases[5]!, bases[6]!, bases[7]!];
      if (n <= 6) sixTapRow(ring, srgb, bytes, o0, span, b0, b1, b2, b3, b4, b5, f0, f1, f2, f3, f4, f5);
      else eightTapRow(ring, srgb, bytes, o0, span, b0, b1, b2, b3, b4, b5, b6, b7, f0, f1, f2, f3, f4, f5, f6, f7);
      continue;
    }
    {
      const w = down.weights[w0]!;
      const base = bases[0]!;
      for (let i = 0; i < span; i += 1) sum[i] = ring[base + i]! * w;
    }
    for (let k = 1; k < n; k += 1) {
      const w = down.weights[w0 + k]!;
      const base = bases[k]!;
      for (let i = 0; i < span; i += 1) sum[i] = sum[i]! + ring[base + i]! * w;
    }
    for (let o = o0, i = 0; i < span; o += 4, i += 3) {
      bytes[o] = srgb[level(sum[i]!)]!;
      bytes[o + 1] = srgb[level(sum[i + 1]!)]!;
      bytes[o + 2] = srgb[level(sum[i + 2]!)]!;
      bytes[o + 3] = 255;
    }
  }
  return { data: out, width, height };
}
