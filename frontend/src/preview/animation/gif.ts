// A GIF reader for the animation player: the frame list is read up front (so the limits hold
// before anything is decoded) and each frame's LZW data is expanded only when it is drawn.
import type { AnimationSource, Pixels, Disposal, FramePatch } from './frames';
import { BAD_GIF_CONTROL, BAD_GIF_FRAME, checkCanvas, checkFrameCount, fail, gifDelayMs, INCOMPLETE, MAX_FRAMES, TOO_MANY_FRAMES } from './limits';

interface GifFrame extends FramePatch {
  palette: Uint8Array;
  transparent: number | null;
  interlaced: boolean;
  minCodeSize: number;
  /** The data sub-blocks, joined when the frame is decoded. */
  blocks: [number, number][];
}

export const isGif = (bytes: Uint8Array) => bytes.length >= 6 && String.fromCharCode(...bytes.subarray(0, 6)).match(/^GIF8[79]a$/) !== null;

class Cursor {
  at = 0;
  constructor(readonly bytes: Uint8Array) {}
  need(n: number): void {
    if (this.at + n > this.bytes.length) fail(INCOMPLETE);
  }
  u8(): number {
    this.need(1);
    return this.bytes[this.at++]!;
  }
  u16(): number {
    this.need(2);
    const v = this.bytes[this.at]! | (this.bytes[this.at + 1]! << 8);
    this.at += 2;
    return v;
  }
  take(n: number): Uint8Array {
    this.need(n);
    const out = this.bytes.subarray(this.at, this.at + n);
    this.at += n;
    return out;
  }
  /** Sub-blocks up to the zero terminator, as ranges of the data. */
  blocks(): [number, number][] {
    const out: [number, number][] = [];
    for (;;) {
      const size = this.u8();
      if (size === 0) return out;
      this.need(size);
      out.push([this.at, size]);
      this.at += size;
    }
  }
}

const DISPOSAL: Record<number, Disposal> = { 2: 'background', 3: 'previous' };

/** Reads the frame list of a GIF and checks the limits; frames decode later. */
export function readGif(bytes: Uint8Array, limitBytes: number): AnimationSource {
  const c = new Cursor(bytes);
  c.take(6);
  const width = c.u16();
  const height = c.u16();
  const packed = c.u8();
  c.u8();
  c.u8();
  checkCanvas(width, height, bytes.length, limitBytes);
  const globalPalette = packed & 0x80 ? c.take(3 * (2 << (packed & 7))) : new Uint8Array(0);
  const frames: GifFrame[] = [];
  let control: { delayMs: number; disposal: Disposal; transparent: number | null } | null = null;
  for (;;) {
    if (c.at >= bytes.length) {
      // A missing trailer after whole frames is common and harmless.
      if (frames.length === 0) fail(INCOMPLETE);
      break;
    }
    const introducer = c.u8();
    if (introducer === 0x3b) break;
    if (introducer === 0x21) {
      const label = c.u8();
      if (label === 0xf9) {
        if (c.u8() !== 4) fail(BAD_GIF_CONTROL);
        const flags = c.u8();
        const delay = c.u16();
        const index = c.u8();
        if (c.u8() !== 0) fail(BAD_GIF_CONTROL);
        control = { delayMs: gifDelayMs(delay), disposal: DISPOSAL[(flags >> 2) & 7] ?? 'keep', transparent: flags & 1 ? index : null };
      } else c.blocks();
      continue;
    }
    if (introducer !== 0x2c) fail(BAD_GIF_FRAME);
    if (frames.length >= MAX_FRAMES) fail(TOO_MANY_FRAMES);
    const x = c.u16();
    const y = c.u16();
    const w = c.u16();
    const h = c.u16();
    const flags = c.u8();
    const palette = flags & 0x80 ? c.take(3 * (2 << (flags & 7))) : globalPalette;
    const minCodeSize = c.u8();
    if (w === 0 || h === 0 || minCodeSize < 2 || minCodeSize > 8 || palette.length === 0) fail(BAD_GIF_FRAME);
    const blocks = c.blocks();
    frames.push({
      x,
      y,
      width: w,
      height: h,
      delayMs: control?.delayMs ?? gifDelayMs(0),
      disposal: control?.disposal ?? 'keep',
      blend: true,
      palette,
      transparent: control?.transparent ?? null,
      interlaced: (flags & 0x40) !== 0,
      minCodeSize,
      blocks,
    });
    control = null;
  }
  checkFrameCount(frames.length);
  return { width, height, frames, decode: async (index) => decodeGifFrame(bytes, frames[index]!) };
}

/** Expands a frame's LZW data into palette indices; short data leaves the rest transparent. */
export function lzwDecode(data: Uint8Array, minCodeSize: number, pixelCount: number): Int16Array {
  const out = new Int16Array(pixelCount).fill(-1);
  const clearCode = 1 << minCodeSize;
  const endCode = clearCode + 1;
  const prefix = new Int16Array(4096);
  const suffix = new Uint8Array(4096);
  const length = new Uint16Array(4096);
  for (let i = 0; i < clearCode; i += 1) {
    suffix[i] = i;
    length[i] = 1;
  }
  let size = minCodeSize + 1;
  let next = endCode + 1;
  let previous = -1;
  let bits = 0;
  let buffer = 0;
  let written = 0;
  for (let at = 0; (at < data.length || bits >= size) && written < pixelCount;) {
    while (bits < size && at < data.length) {
      buffer |= data[at++]! << bits;
      bits += 8;
    }
    if (bits < size) break;
    const code = buffer & ((1 << size) - 1);
    buffer >>>= size;
    bits -= size;
    if (code === clearCode) {
      size = minCodeSize + 1;
      next = endCode + 1;
      previous = -1;
      continue;
    }
    if (code === endCode) break;
    if (previous === -1) {
      if (code >= clearCode) fail(BAD_GIF_FRAME);
      out[written++] = code;
      previous = code;
      continue;
    }
    if (code > next || (code === next && next >= 4096)) fail(BAD_GIF_FRAME);
    const known = code < next;
    const first = (() => {
      let k = known ? code : previous;
      while (length[k]! > 1) k = prefix[k]!;
      return k;
    })();
    if (next < 4096) {
      prefix[next] = previous;
      suffix[next] = first;
      length[next] = length[previous]! + 1;
      next += 1;
      if (next === 1 << size && size < 12) size += 1;
    }
    // Write the string of `code` backwards from its end.
    const n = length[code]!;
    let k = code;
    for (let i = n - 1; i >= 0; i -= 1) {
      if (written + i < pixelCount) out[written + i] = suffix[k]!;
      k = prefix[k]!;
    }
    written += n;
    previous = code;
  }
  return out;
}

const INTERLACE: [number, number][] = [
  [0, 8],
  [4, 8],
  [2, 4],
  [1, 2],
];

function decodeGifFrame(bytes: Uint8Array, frame: GifFrame): Pixels {
  const total = frame.blocks.reduce((sum, [, size]) => sum + size, 0);
  const data = new Uint8Array(total);
  let at = 0;
  for (const [from, size] of frame.blocks) {
    data.set(bytes.subarray(from, from + size), at);
    at += size;
  }
  const indices = lzwDecode(data, frame.minCodeSize, frame.width * frame.height);
  const rows: number[] = [];
  if (frame.interlaced) for (const [start, step] of INTERLACE) for (let r = start; r < frame.height; r += step) rows.push(r);
  const pixels = new Uint8ClampedArray(frame.width * frame.height * 4);
  const colours = frame.palette.length / 3;
  for (let i = 0; i < indices.length; i += 1) {
    const index = indices[i]!;
    if (index < 0 || index === frame.transparent || index >= colours) continue;
    const row = frame.interlaced ? rows[Math.floor(i / frame.width)]! : Math.floor(i / frame.width);
    const d = (row * frame.width + (i % frame.width)) * 4;
    pixels[d] = frame.palette[index * 3]!;
    pixels[d + 1] = frame.palette[index * 3 + 1]!;
    pixels[d + 2] = frame.palette[index * 3 + 2]!;
    pixels[d + 3] = 255;
  }
  return pixels;
}
