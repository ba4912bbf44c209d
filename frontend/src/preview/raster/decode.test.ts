import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { decodeRaster } from './decode';
import { overMemoryLimit, type Raster } from './raster';
import { scaled } from '../../testing/timeScale';

const limit = 64 * 1024 * 1024;
const width = 13; // odd, so that packed rows end in padding
const height = 7;

// Every pixel different, alpha included, so that a swapped channel, row or column shows.
const source = Uint8Array.from({ length: width * height * 4 }, (_, i) => {
  const p = i >> 2;
  const [x, y] = [p % width, Math.floor(p / width)];
  return [x * 19, y * 36, (x * y * 7) % 256, 255 - ((x + y) % 4) * 60][i & 3]!;
});

function maxDifference(raster: Raster, expected: Uint8Array): number {
  expect([raster.width, raster.height]).toEqual([width, height]);
  let most = 0;
  for (let i = 0; i < expected.length; i += 1) most = Math.max(most, Math.abs(raster.data[i]! - expected[i]!));
  return most;
}

const hasFfmpeg = spawnSync('ffmpeg', ['-version']).status === 0;

const written: [string, string[], number?][] = [
  ['tiff', ['-pix_fmt', 'rgb24', '-compression_algo', 'raw']],
  ['tiff', ['-pix_fmt', 'rgba', '-compression_algo', 'packbits']],
  ['tiff', ['-pix_fmt', 'rgba', '-compression_algo', 'lzw']],
  ['tiff', ['-pix_fmt', 'rgb48le', '-compression_algo', 'deflate']],
  ['tiff', ['-pix_fmt', 'pal8', '-compression_algo', 'lzw']],
  ['tiff', ['-pix_fmt', 'ya8', '-compression_algo', 'packbits']],
  ['tiff', ['-pix_fmt', 'gray16le', '-compression_algo', 'lzw']],
  ['tiff', ['-pix_fmt', 'monob', '-compression_algo', 'raw']],
  // YCbCr: the colour conversion rounds differently from FFmpeg's by a level or two.
  ['tiff', ['-pix_fmt', 'yuv444p', '-compression_algo', 'raw'], 3],
  ['tiff', ['-pix_fmt', 'yuv420p', '-compression_algo', 'lzw'], 3],
  ['pcx', ['-pix_fmt', 'rgb24']],
  ['pcx', ['-pix_fmt', 'pal8']],
  ['pcx', ['-pix_fmt', 'gray']],
  ['pcx', ['-pix_fmt', 'bgr4_byte']],
  ['pcx', ['-pix_fmt', 'monob']],
  ['tga', ['-pix_fmt', 'bgra', '-rle', '1']],
  ['tga', ['-pix_fmt', 'bgr24', '-rle', '0']],
  ['tga', ['-pix_fmt', 'rgb555le', '-rle', '1']],
  ['tga', ['-pix_fmt', 'gray', '-rle', '0']],
  ['tga', ['-pix_fmt', 'pal8', '-rle', '1']],
];

describe.skipIf(!hasFfmpeg)('images written by FFmpeg decode as FFmpeg reads them', () => {
  const folder = mkdtempSync(join(tmpdir(), 'vxl-raster-'));
  const file = (i: number) => join(folder, `${i}.${written[i]![0]}`);
  const ffmpeg = (args: string[]) => {
    const run = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args]);
    if (run.status !== 0) throw new Error(String(run.stderr));
  };
  // Two runs of FFmpeg in all: one writes every file, one reads each back as RGBA.
  beforeAll(() => {
    const raw = join(folder, 'source.rgba');
    writeFileSync(raw, source);
    ffmpeg([
      '-f',
      'rawvideo',
      '-pix_fmt',
      'rgba',
      '-s',
      `${width}x${height}`,
      '-i',
      raw,
      ...written.flatMap(([, args], i) => ['-map', '0', ...args, '-frames:v', '1', file(i)]),
    ]);
    ffmpeg([
      ...written.flatMap((_, i) => ['-i', file(i)]),
      ...written.flatMap((_, i) => ['-map', `${i}`, '-f', 'rawvideo', '-pix_fmt', 'rgba', `${file(i)}.rgba`]),
    ]);
  }, scaled(60000));
  afterAll(() => rmSync(folder, { recursive: true, force: true }));

  it.each(written.map(([format, args, tolerance = 1], i) => [format, args, tolerance, i] as const))('%s %j', (format, _args, tolerance, i) => {
    const expected = readFileSync(`${file(i)}.rgba`);
    expect(maxDifference(decodeRaster(format, readFileSync(file(i)), limit), expected)).toBeLessThanOrEqual(tolerance);
  });
});

// A TIFF of the layouts FFmpeg does not write: big-endian, tiles, planes, the predictor.
function tiff({ bigEndian = false, tile = 0, planar = false, predictor = false, bits = 8 }): Uint8Array {
  const samples = 4;
  const bytesPer = bits / 8;
  const blockW = tile || width;
  const blockH = tile || height;
  const across = Math.ceil(width / blockW);
  const down = Math.ceil(height / blockH);
  const planes = planar ? samples : 1;
  const perPixel = planar ? 1 : samples;
  const blocks: Uint8Array[] = [];
  for (let plane = 0; plane < planes; plane += 1) {
    for (let by = 0; by < down; by += 1) {
      for (let bx = 0; bx < across; bx += 1) {
        const block = new DataView(new ArrayBuffer(blockW * blockH * perPixel * bytesPer));
        for (let y = 0; y < blockH; y += 1) {
          const row: number[] = [];
          for (let x = 0; x < blockW; x += 1) {
            for (let s = 0; s < perPixel; s += 1) {
              const [ix, iy] = [bx * blockW + x, by * blockH + y];
              const v = ix < width && iy < height ? source[(iy * width + ix) * 4 + plane + s]! : 0;
              row.push(bits === 16 ? v * 257 : v);
            }
          }
          row.forEach((v, i) => {
            const coded = predictor && i >= perPixel ? (v - row[i - perPixel]!) & (bits === 16 ? 0xffff : 0xff) : v;
            const at = (y * row.length + i) * bytesPer;
            if (bits === 16) block.setUint16(at, coded, !bigEndian);
            else block.setUint8(at, coded);
          });
        }
        blocks.push(deflateSync(new Uint8Array(block.buffer)));
      }
    }
  }
  const n = blocks.length;
  const entries: [number, number, number[]][] = [
    [256, 3, [width]],
    [257, 3, [height]],
    [258, 3, [bits, bits, bits, bits]],
    [259, 3, [8]],
    [262, 3, [2]],
    [277, 3, [samples]],
    [284, 3, [planar ? 2 : 1]],
    [317, 3, [predictor ? 2 : 1]],
    [338, 3, [2]],
  ];
  const data = blocks.reduce((sum, b) => sum + b.length, 0);
  const tableAt = 8 + data;
  const offsets: number[] = [];
  blocks.reduce((at, b) => (offsets.push(at), at + b.length), 8);
  if (tile) entries.push([322, 3, [tile]], [323, 3, [tile]], [324, 4, offsets], [325, 4, blocks.map((b) => b.length)]);
  else entries.push([273, 4, offsets], [278, 3, [height]], [279, 4, blocks.map((b) => b.length)]);
  entries.sort((a, b) => a[0] - b[0]);
  const ifdAt = tableAt + n * 8 + 16;
  const out = new DataView(new ArrayBuffer(ifdAt + 2 + entries.length * 12 + 4));
  const le = !bigEndian;
  out.setUint16(0, bigEndian ? 0x4d4d : 0x4949);
  out.setUint16(2, 42, le);
  out.setUint32(4, ifdAt, le);
  let at = 8;
  for (const b of blocks) new Uint8Array(out.buffer).set(b, (at += b.length) - b.length);
  let extraAt = tableAt;
  out.setUint16(ifdAt, entries.length, le);
  entries.forEach(([tag, type, values], i) => {
    const e = ifdAt + 2 + i * 12;
    out.setUint16(e, tag, le);
    out.setUint16(e + 2, type, le);
    out.setUint32(e + 4, values.length, le);
    const size = type === 3 ? 2 : 4;
    let to = e + 8;
    if (values.length * size > 4) {
      out.setUint32(e + 8, extraAt, le);
      to = extraAt;
      extraAt += values.length * size;
    }
    values.forEach((v, k) => (size === 2 ? out.setUint16(to + k * 2, v, le) : out.setUint32(to + k * 4, v, le)));
  });
  return new Uint8Array(out.buffer);
}

describe('TIFF layouts', () => {
  it.each([
    { bigEndian: true },
    { predictor: true },
    { bigEndian: true, predictor: true, bits: 16 },
    { planar: true },
    { tile: 16 },
    { tile: 16, planar: true, predictor: true, bigEndian: true },
  ])('%j', (layout) => {
    expect(maxDifference(decodeRaster('tif', tiff(layout), limit), source)).toBe(0);
  });
});

describe('damaged and oversized images', () => {
  const header = (format: string) => {
    if (format === 'tga') return Uint8Array.from([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x30, 0x75, 0x30, 0x75, 24, 0]);
    const pcx = new Uint8Array(128);
    pcx.set([0x0a, 5, 1, 8]);
    new DataView(pcx.buffer).setUint16(8, 29999, true);
    new DataView(pcx.buffer).setUint16(10, 29999, true);
    pcx[65] = 3;
    new DataView(pcx.buffer).setUint16(66, 30000, true);
    return pcx;
  };

  it.each(['tga', 'pcx'])('a %s announcing 30000 × 30000 pixels is refused before they are made', (format) => {
    expect(() => decodeRaster(format, header(format), limit)).toThrow(overMemoryLimit);
    // Past the pixel budget whatever memory limit the settings allow.
    expect(() => decodeRaster(format, header(format), 2 ** 53)).toThrow(overMemoryLimit);
  });

  it('a TIFF announcing more pixels than the limit is refused', () => {
    expect(() => decodeRaster('tiff', tiff({}), width * height * 4 - 1)).toThrow(overMemoryLimit);
  });

  it.each([
    ['tiff', tiff({ predictor: true })],
    ['tiff', tiff({ tile: 16 })],
    ['tga', header('tga').map((b, i) => (i === 12 || i === 14 ? 4 : i === 13 || i === 15 ? 0 : b))],
    ['pcx', header('pcx').map((b, i) => (i === 9 || i === 11 || i === 67 ? 0 : b))],
  ])('a cut %s fails instead of answering made-up pixels', (format, bytes) => {
    const cut = bytes.subarray(0, format === 'tiff' ? 40 : bytes.length);
    expect(() => decodeRaster(format, cut, limit)).toThrow();
  });

  it.each([
    ['tiff', 'II*\0\x08\0\0\0\0\0'],
    ['pcx', 'GIF89a'],
    ['tga', ''],
  ])('%s that is not one fails', (format, text) => {
    expect(() => decodeRaster(format, new TextEncoder().encode(text), limit)).toThrow();
  });
});
