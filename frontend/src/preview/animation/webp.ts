// An animated WebP reader for the animation player: the RIFF chunks give the canvas and the
// frame list; each frame's bitstream is wrapped as a still WebP file of its own and decoded
// by whatever still-image decoder the page has.
import type { AnimationSource, Pixels, FramePatch } from './frames';
import {
  BAD_WEBP,
  BAD_WEBP_FRAME,
  checkCanvas,
  checkFrameCount,
  fail,
  FRAME_NOT_DECODED,
  INCOMPLETE,
  MAX_FRAMES,
  TOO_MANY_FRAMES,
  webpDelayMs,
} from './limits';

/** Decodes a still WebP file to RGBA pixels of the given size. */
export type StillDecoder = (file: Uint8Array, width: number, height: number) => Promise<Pixels>;

interface WebpFrame extends FramePatch {
  /** The frame's ALPH, VP8 and VP8L chunks, whole. */
  chunks: Uint8Array[];
  hasAlpha: boolean;
}

const fourcc = (bytes: Uint8Array, at: number) => String.fromCharCode(...bytes.subarray(at, at + 4));
const u24 = (b: Uint8Array, at: number) => b[at]! | (b[at + 1]! << 8) | (b[at + 2]! << 16);
const u32 = (b: Uint8Array, at: number) => (b[at]! | (b[at + 1]! << 8) | (b[at + 2]! << 16) | (b[at + 3]! << 24)) >>> 0;

export const isWebp = (bytes: Uint8Array) => bytes.length >= 12 && fourcc(bytes, 0) === 'RIFF' && fourcc(bytes, 8) === 'WEBP';

interface Chunk {
  id: string;
  at: number;
  size: number;
}

function chunks(bytes: Uint8Array, from: number, to: number, bad: string): Chunk[] {
  const out: Chunk[] = [];
  for (let at = from; at < to;) {
    if (at + 8 > to) fail(INCOMPLETE);
    const size = u32(bytes, at + 4);
    if (at + 8 + size > to) fail(bytes.length < at + 8 + size ? INCOMPLETE : bad);
    out.push({ id: fourcc(bytes, at), at, size });
    at += 8 + size + (size & 1);
  }
  return out;
}

const whole = (bytes: Uint8Array, chunk: Chunk) => bytes.subarray(chunk.at, chunk.at + 8 + chunk.size + (chunk.size & 1));

function le(value: number, length: number): number[] {
  return Array.from({ length }, (_, i) => (value >>> (8 * i)) & 0xff);
}

/** A still WebP file holding one frame's bitstream (with a VP8X header when it has alpha). */
export function stillWebp(frameChunks: readonly Uint8Array[], width: number, height: number, hasAlpha: boolean): Uint8Array {
  const header = hasAlpha ? [...'VP8X'].map((c) => c.charCodeAt(0)).concat(le(10, 4), [0x10, 0, 0, 0], le(width - 1, 3), le(height - 1, 3)) : [];
  const body = header.length + frameChunks.reduce((sum, c) => sum + c.length, 0);
  const out = new Uint8Array(12 + body);
  out.set([...'RIFF'].map((c) => c.charCodeAt(0)));
  out.set(le(4 + body, 4), 4);
  out.set(
    [...'WEBP'].map((c) => c.charCodeAt(0)),
    8,
  );
  out.set(header, 12);
  let at = 12 + header.length;
  for (const c of frameChunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

/** Reads the frame list of a WebP (a still file is one frame) and checks the limits. */
export function readWebp(bytes: Uint8Array, limitBytes: number, decodeStill: StillDecoder): AnimationSource {
  if (!isWebp(bytes)) fail(BAD_WEBP);
  const riffEnd = 8 + u32(bytes, 4);
  if (riffEnd > bytes.length) fail(INCOMPLETE);
  const top = chunks(bytes, 12, riffEnd, BAD_WEBP);
  const vp8x = top.find((c) => c.id === 'VP8X');
  const frames: WebpFrame[] = [];
  let width: number;
  let height: number;
  if (vp8x) {
    if (vp8x.size < 10) fail(BAD_WEBP);
    width = u24(bytes, vp8x.at + 12) + 1;
    height = u24(bytes, vp8x.at + 15) + 1;
  } else {
    const still = top.find((c) => c.id === 'VP8 ' || c.id === 'VP8L');
    if (!still) return fail(BAD_WEBP);
    [width, height] = stillSize(bytes, still);
  }
  checkCanvas(width, height, bytes.length, limitBytes);
  const animated = vp8x !== undefined && (bytes[vp8x.at + 8]! & 0x02) !== 0;
  if (animated) {
    if (!top.some((c) => c.id === 'ANIM')) fail(BAD_WEBP);
    for (const anmf of top.filter((c) => c.id === 'ANMF')) {
      if (frames.length >= MAX_FRAMES) fail(TOO_MANY_FRAMES);
      if (anmf.size < 16) fail(BAD_WEBP_FRAME);
      const at = anmf.at + 8;
      const frame = {
        x: u24(bytes, at) * 2,
        y: u24(bytes, at + 3) * 2,
        width: u24(bytes, at + 6) + 1,
        height: u24(bytes, at + 9) + 1,
        delayMs: webpDelayMs(u24(bytes, at + 12)),
        blend: (bytes[at + 15]! & 0x02) === 0,
        disposal: bytes[at + 15]! & 0x01 ? ('background' as const) : ('keep' as const),
      };
      const inner = chunks(bytes, at + 16, at + anmf.size, BAD_WEBP_FRAME).filter((c) => ['ALPH', 'VP8 ', 'VP8L'].includes(c.id));
      const bitstreams = inner.filter((c) => c.id !== 'ALPH').length;
      if (bitstreams !== 1 || frame.x + frame.width > width || frame.y + frame.height > height) fail(BAD_WEBP_FRAME);
      frames.push({ ...frame, chunks: inner.map((c) => whole(bytes, c)), hasAlpha: inner.some((c) => c.id === 'ALPH') });
    }
    if (frames.length === 0) fail(BAD_WEBP);
  } else {
    const inner = top.filter((c) => ['ALPH', 'VP8 ', 'VP8L'].includes(c.id));
    if (!inner.some((c) => c.id !== 'ALPH')) fail(BAD_WEBP);
    const frameChunks = inner.map((c) => whole(bytes, c));
    frames.push({
      x: 0,
      y: 0,
      width,
      height,
      delayMs: webpDelayMs(0),
      blend: false,
      disposal: 'keep',
      chunks: frameChunks,
      hasAlpha: inner.some((c) => c.id === 'ALPH'),
    });
  }
  checkFrameCount(frames.length);
  return {
    width,
    height,
    frames,
    decode: async (index) => {
      const frame = frames[index]!;
      let pixels: Pixels;
      try {
        pixels = await decodeStill(stillWebp(frame.chunks, frame.width, frame.height, frame.hasAlpha), frame.width, frame.height);
      } catch {
        return fail(FRAME_NOT_DECODED);
      }
      if (pixels.length !== frame.width * frame.height * 4) fail(FRAME_NOT_DECODED);
      return pixels;
    },
  };
}

/** The size a VP8 or VP8L bitstream declares. */
function stillSize(bytes: Uint8Array, chunk: Chunk): [number, number] {
  const at = chunk.at + 8;
  if (chunk.id === 'VP8L') {
    if (chunk.size < 5 || bytes[at] !== 0x2f) fail(BAD_WEBP);
    const bits = u32(bytes, at + 1);
    return [(bits & 0x3fff) + 1, ((bits >>> 14) & 0x3fff) + 1];
  }
  if (chunk.size < 10 || bytes[at + 3] !== 0x9d || bytes[at + 4] !== 0x01 || bytes[at + 5] !== 0x2a) fail(BAD_WEBP);
  return [(bytes[at + 6]! | (bytes[at + 7]! << 8)) & 0x3fff, (bytes[at + 8]! | (bytes[at + 9]! << 8)) & 0x3fff];
}
