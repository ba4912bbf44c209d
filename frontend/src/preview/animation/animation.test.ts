import { describe, expect, test } from 'vitest';
import { lzwDecode, readGif } from './gif';
import { FrameComposer, type AnimationSource, type FramePatch } from './frames';
import {
  BAD_DIMENSIONS,
  BAD_GIF_CONTROL,
  BAD_GIF_FRAME,
  BAD_WEBP_FRAME,
  FRAME_NOT_DECODED,
  INCOMPLETE,
  keyFrameCapacity,
  OVER_MEMORY,
  TOO_LARGE,
  TOO_MANY_FRAMES,
} from './limits';
import { AnimationPlayback, readAnimation } from './playback';
import { readWebp, stillWebp } from './webp';

const MB = 1024 * 1024;
const PALETTE = [0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255]; // black, red, green, blue

/** LZW with a clear code before every pixel: valid, and simple enough to write by hand. */
function lzw(indices: number[]): number[] {
  const codes = indices.flatMap((i) => [4, i]).concat(5);
  const out: number[] = [];
  let buffer = 0;
  let bits = 0;
  for (const code of codes) {
    buffer |= code << bits;
    bits += 3;
    while (bits >= 8) {
      out.push(buffer & 0xff);
      buffer >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) out.push(buffer & 0xff);
  return out;
}

const u16 = (v: number) => [v & 0xff, v >> 8];

interface GifFrameSpec {
  x?: number;
  y?: number;
  w: number;
  h: number;
  pixels: number[];
  delay?: number;
  disposal?: number;
  transparent?: number;
}

function gif(width: number, height: number, frames: GifFrameSpec[], { trailer = true } = {}): Uint8Array {
  const out = [...'GIF89a'].map((c) => c.charCodeAt(0)).concat(u16(width), u16(height), [0x81, 0, 0], PALETTE);
  for (const f of frames) {
    const flags = ((f.disposal ?? 0) << 2) | (f.transparent !== undefined ? 1 : 0);
    out.push(0x21, 0xf9, 4, flags, ...u16(f.delay ?? 10), f.transparent ?? 0, 0);
    out.push(0x2c, ...u16(f.x ?? 0), ...u16(f.y ?? 0), ...u16(f.w), ...u16(f.h), 0, 2);
    const data = lzw(f.pixels);
    for (let i = 0; i < data.length; i += 255) {
      const block = data.slice(i, i + 255);
      out.push(block.length, ...block);
    }
    out.push(0);
  }
  if (trailer) out.push(0x3b);
  return Uint8Array.from(out);
}

const rgba = (canvas: Uint8ClampedArray) => Array.from({ length: canvas.length / 4 }, (_, i) => [...canvas.subarray(i * 4, i * 4 + 4)].join(','));
const RED = '255,0,0,255';
const GREEN = '0,255,0,255';
const BLUE = '0,0,255,255';
const CLEAR = '0,0,0,0';

describe('GIF frames', () => {
  test('frames compose with transparency and each disposal method', async () => {
    const source = readGif(
      gif(2, 1, [
        { w: 2, h: 1, pixels: [1, 1] },
        // Green over the right pixel, then restore what was there.
        { x: 1, w: 1, h: 1, pixels: [2], disposal: 3 },
        // Blue on the left only (index 0 transparent), then clear its rectangle.
        { w: 2, h: 1, pixels: [3, 0], transparent: 0, disposal: 2 },
        { w: 1, h: 1, pixels: [2], transparent: 1 },
      ]),
      100 * MB,
    );
    const composer = new FrameComposer(source);
    const shown = [];
    for (let i = 0; i < 4; i += 1) shown.push(rgba(await composer.frame(i)));
    expect(shown).toEqual([
      [RED, RED],
      [RED, GREEN],
      [BLUE, RED],
      [GREEN, CLEAR],
    ]);
    // Seeking back and forth gives the same pictures as playing through.
    expect(rgba(await new FrameComposer(source).frame(3))).toEqual(shown[3]);
    expect(rgba(await composer.frame(1))).toEqual(shown[1]);
  });

  test('LZW strings that refer to the code being defined (the KwKwK case) expand', () => {
    // Codes 1, 6 with min size 2: 6 is defined by this very step as "1" + "1".
    const bits = [4, 1, 6, 5];
    let buffer = 0;
    bits.forEach((code, i) => (buffer |= code << (i * 3)));
    const data = Uint8Array.from([buffer & 0xff, (buffer >> 8) & 0xff]);
    expect([...lzwDecode(data, 2, 3)]).toEqual([1, 1, 1]);
  });

  test('delays: under 20 ms play as 100 ms, others as written', () => {
    const source = readGif(
      gif(1, 1, [
        { w: 1, h: 1, pixels: [1], delay: 0 },
        { w: 1, h: 1, pixels: [1], delay: 1 },
        { w: 1, h: 1, pixels: [1], delay: 2 },
      ]),
      MB,
    );
    expect(source.frames.map((f) => f.delayMs)).toEqual([100, 100, 20]);
  });

  const frame = { w: 1, h: 1, pixels: [1] };
  const one = gif(1, 1, [frame]);
  test.each([
    ['cut inside a frame', one.subarray(0, one.length - 4), INCOMPLETE],
    ['header only', one.subarray(0, 10), INCOMPLETE],
    ['a frame control of the wrong size', Uint8Array.from([...one.subarray(0, 25), 0x21, 0xf9, 3, 0, 0, 0, 0, 0x3b]), BAD_GIF_CONTROL],
    ['a zero-sized canvas', gif(0, 1, [frame]), BAD_DIMENSIONS],
    ['a frame of zero width', gif(1, 1, [{ w: 0, h: 1, pixels: [] }]), BAD_GIF_FRAME],
    ['an unknown block', Uint8Array.from([...one.subarray(0, 25), 0x99]), BAD_GIF_FRAME],
    ['more than 8 MiB pixels', gif(4096, 2049, [frame]), TOO_LARGE],
  ])('%s fails with its sentence', (_, bytes, sentence) => {
    expect(() => readGif(bytes, 1024 * MB)).toThrow(sentence);
  });

  test('a file without its trailer still plays its whole frames', () => {
    expect(readGif(gif(1, 1, [frame, frame], { trailer: false }), MB).frames).toHaveLength(2);
  });

  test('data plus twelve bytes a pixel must fit the memory limit', () => {
    const bytes = gif(100, 100, [frame]);
    expect(() => readGif(bytes, 120_000 + bytes.length - 1)).toThrow(OVER_MEMORY);
    expect(() => readGif(bytes, 120_000 + bytes.length)).not.toThrow();
  });

  test('more than 10,000 frames are refused', () => {
    const bytes = gif(
      1,
      1,
      Array.from({ length: 10_001 }, () => frame),
    );
    expect(() => readGif(bytes, 100 * MB)).toThrow(TOO_MANY_FRAMES);
  });
});

describe('key frames', () => {
  test.each([
    [1, 1, 12],
    [1920, 1080, 2],
    [2048, 2048, 1],
    [4096, 2048, 0],
  ])('%i × %i keeps %i', (w, h, n) => expect(keyFrameCapacity(w, h)).toBe(n));

  test('a seek far into a long animation decodes from the nearest key frame, not from the start', async () => {
    const frames: FramePatch[] = Array.from({ length: 120 }, () => ({
      x: 0,
      y: 0,
      width: 1,
      height: 1,
      delayMs: 100,
      disposal: 'keep',
      blend: false,
    }));
    const source: AnimationSource = { width: 1, height: 1, frames, decode: async (i) => Uint8ClampedArray.from([i, 0, 0, 255]) };
    const composer = new FrameComposer(source);
    await composer.frame(119);
    composer.decoded = 0;
    expect((await composer.frame(115))[0]).toBe(115);
    expect(composer.decoded).toBeLessThanOrEqual(10);
  });
});

describe('WebP animation', () => {
  const chunk = (id: string, body: number[]) =>
    [...id].map((c) => c.charCodeAt(0)).concat(u16(body.length), [0, 0], body, body.length & 1 ? [0] : []);
  const u24 = (v: number) => [v & 0xff, (v >> 8) & 0xff, v >> 16];
  const anmf = (x: number, w: number, duration: number, flags: number, inner: number[]) =>
    chunk('ANMF', [...u24(x / 2), ...u24(0), ...u24(w - 1), ...u24(0), ...u24(duration), flags, ...inner]);
  const riff = (body: number[]) =>
    Uint8Array.from(
      [...'RIFF']
        .map((c) => c.charCodeAt(0))
        .concat(
          u16(body.length + 4),
          [0, 0],
          [...'WEBP'].map((c) => c.charCodeAt(0)),
          body,
        ),
    );
  const vp8x = (w: number, h: number) => chunk('VP8X', [0x12, 0, 0, 0, ...u24(w - 1), ...u24(h - 1)]);
  // The still decoder stands in for the page's: the frame's "bitstream" is its colour.
  const decodeStill = async (file: Uint8Array, w: number, h: number) => {
    const colour = [...file.subarray(file.length - 4)];
    return Uint8ClampedArray.from({ length: w * h * 4 }, (_, i) => colour[i % 4]!);
  };
  const vp8l = (colour: number[]) => chunk('VP8L', colour);

  test('frames blend or replace, dispose to background, and keep their durations', async () => {
    const file = riff([
      ...vp8x(2, 1),
      ...chunk('ANIM', [0, 0, 0, 0, 0, 0]),
      ...anmf(0, 2, 40, 0, vp8l([255, 0, 0, 255])),
      ...anmf(0, 1, 5, 0x01, vp8l([0, 0, 255, 128])),
      ...anmf(0, 1, 10, 0x02, vp8l([0, 255, 0, 0])),
    ]);
    const source = readWebp(file, MB, decodeStill);
    expect(source.frames.map((f) => f.delayMs)).toEqual([40, 100, 100]);
    const composer = new FrameComposer(source);
    expect(rgba(await composer.frame(0))).toEqual([RED, RED]);
    expect(rgba(await composer.frame(1))[0]).toBe('127,0,128,255');
    expect(rgba(await composer.frame(2))).toEqual(['0,255,0,0', RED]);
  });

  test('each frame reaches the still decoder as a whole still WebP file', () => {
    const still = stillWebp([Uint8Array.from(chunk('VP8L', [1, 2]))], 3, 2, true);
    expect(String.fromCharCode(...still.subarray(0, 4), ...still.subarray(8, 16))).toBe('RIFFWEBPVP8X');
    expect(still[4]! + still[5]! * 256).toBe(still.length - 8);
    expect([...still.subarray(24, 30)]).toEqual([2, 0, 0, 1, 0, 0]);
  });

  const good = [...vp8x(2, 1), ...chunk('ANIM', [0, 0, 0, 0, 0, 0])];
  test.each([
    ['a frame beyond the canvas', riff([...good, ...anmf(2, 1, 40, 0, vp8l([1, 2, 3, 4]))]), BAD_WEBP_FRAME],
    ['a frame without a bitstream', riff([...good, ...anmf(0, 1, 40, 0, [])]), BAD_WEBP_FRAME],
    ['a cut file', riff([...good, ...anmf(0, 1, 40, 0, vp8l([1, 2, 3, 4]))]).subarray(0, 50), INCOMPLETE],
  ])('%s fails with its sentence', (_, bytes, sentence) => expect(() => readWebp(bytes, MB, decodeStill)).toThrow(sentence));

  test('a frame the page cannot decode fails with the decode sentence', async () => {
    const source = readAnimation(riff([...good, ...anmf(0, 1, 40, 0, vp8l([1, 2, 3, 4]))]), MB, () => Promise.reject(new Error('no')));
    await expect(source.decode(0)).rejects.toThrow(FRAME_NOT_DECODED);
  });
});

describe('animation playback', () => {
  const source = readGif(
    gif(1, 1, [
      { w: 1, h: 1, pixels: [1], delay: 50 },
      { w: 1, h: 1, pixels: [2], delay: 50 },
    ]),
    MB,
  );

  test('plays at its rate, reports the frame, ends and pauses at the end', async () => {
    const player = new AnimationPlayback(source);
    const events: string[] = [];
    for (const type of ['play', 'pause', 'ended', 'seeked']) player.addEventListener(type, () => events.push(type));
    expect(player.duration).toBe(1);
    await player.play();
    player.tick(0);
    expect(player.tick(400)).toBe(0);
    player.playbackRate = 2;
    expect(player.tick(500)).toBe(1);
    expect(player.currentTime).toBeCloseTo(0.6);
    player.tick(1000);
    expect([player.ended, player.paused, player.currentTime]).toEqual([true, true, 1]);
    player.playbackRate = 0;
    expect(player.playbackRate).toBe(0.1);
    player.currentTime = 0.7;
    expect(player.tick(2000)).toBe(1);
    expect(events).toEqual(['play', 'pause', 'ended', 'seeked']);
  });

  test('a looping player wraps around instead of ending', async () => {
    const player = new AnimationPlayback(source);
    player.loop = true;
    await player.play();
    player.tick(0);
    expect(player.tick(1200)).toBe(0);
    expect(player.ended).toBe(false);
    expect(player.currentTime).toBeCloseTo(0.2);
  });
});
