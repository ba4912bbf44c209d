// The page-image encoder: PNG files that decode to exactly the pixels given, with the cheapest
// row filter and valid checksums, and photographs handed to JPEG where a canvas can make one.
import { crc32 as zlibCrc32 } from 'node:zlib';
import { inflate } from 'pako';
import { describe, expect, it } from 'vitest';
import { encodePageImage, encodePng, jpegThroughCanvas, looksPhotographic } from './encodePageImage';
import { testCanvasFactory } from './testCanvas';

interface Chunk {
  type: string;
  data: Uint8Array;
  crc: number;
}

function chunks(png: Uint8Array): Chunk[] {
  const view = new DataView(png.buffer, png.byteOffset, png.byteLength);
  const out: Chunk[] = [];
  for (let at = 8; at < png.length;) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(...png.subarray(at + 4, at + 8));
    out.push({ type, data: png.subarray(at + 8, at + 8 + length), crc: view.getUint32(at + 8 + length) });
    at += 12 + length;
  }
  return out;
}

/** A plain decoder: inflate, then undo each row's filter. */
function decode(png: Uint8Array) {
  const parts = chunks(png);
  const header = new DataView(parts[0]!.data.buffer, parts[0]!.data.byteOffset);
  const [width, height, depth, colour] = [header.getUint32(0), header.getUint32(4), parts[0]!.data[8]!, parts[0]!.data[9]!];
  const bpp = colour === 2 ? 3 : 4;
  const raw = inflate(parts.find((c) => c.type === 'IDAT')!.data);
  const stride = width * bpp;
  const pixels = new Uint8Array(stride * height);
  const filters: number[] = [];
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)]!;
    filters.push(filter);
    for (let i = 0; i < stride; i += 1) {
      const a = i >= bpp ? pixels[y * stride + i - bpp]! : 0;
      const b = y ? pixels[(y - 1) * stride + i]! : 0;
      const c = y && i >= bpp ? pixels[(y - 1) * stride + i - bpp]! : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const predicted = [0, a, b, (a + b) >> 1, paeth][filter]!;
      pixels[y * stride + i] = (raw[y * (stride + 1) + 1 + i]! + predicted) & 0xff;
    }
  }
  return { width, height, depth, colour, pixels, filters, parts };
}

const rgba = (width: number, height: number, at: (x: number, y: number) => [number, number, number, number]) => {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y += 1) for (let x = 0; x < width; x += 1) data.set(at(x, y), (y * width + x) * 4);
  return { data, width, height };
};

describe('PNG encoder', () => {
  it.each([
    ['opaque pixels as RGB', rgba(7, 5, (x, y) => [x * 30, y * 50, (x * y * 17) % 256, 255]), 2],
    ['translucent pixels as RGBA', rgba(4, 3, (x, y) => [200, x * 60, y * 90, x === 2 ? 128 : 255]), 6],
  ])('%s decode to the same pixels with valid checksums', (_, image, colour) => {
    const png = encodePng(image);
    const decoded = decode(png);
    expect([decoded.width, decoded.height, decoded.depth, decoded.colour]).toEqual([image.width, image.height, 8, colour]);
    const bpp = colour === 2 ? 3 : 4;
    const expected = Uint8Array.from({ length: image.width * image.height * bpp }, (_, i) => image.data[Math.floor(i / bpp) * 4 + (i % bpp)]!);
    expect(decoded.pixels).toEqual(expected);
    for (const c of decoded.parts) expect(c.crc).toBe(zlibCrc32(Buffer.concat([Buffer.from(c.type, 'latin1'), c.data])));
    expect(decoded.parts.map((c) => c.type)).toEqual(['IHDR', 'IDAT', 'IEND']);
  });

  it('picks the cheapest filter per row and the lower number on a tie', () => {
    // One flat colour: every filter but None and Sub leave the first row at its bytes; rows below are all zero under Up (2) …
    // and zero under Paeth too, so the tie keeps Up. A horizontal ramp is cheapest under Sub.
    const flat = decode(encodePng(rgba(6, 3, () => [90, 90, 90, 255])));
    expect(flat.filters).toEqual([1, 2, 2]);
    const ramp = decode(encodePng(rgba(8, 1, (x) => [x * 10, x * 10, x * 10, 255])));
    expect(ramp.filters).toEqual([1]);
    const blank = decode(encodePng(rgba(3, 2, () => [0, 0, 0, 255])));
    expect(blank.filters).toEqual([0, 0]);
  });
});

describe('page images', () => {
  const noise = (size: number, alpha = 255) => rgba(size, size, (x, y) => [(x * 37 + y * 11) % 256, (x * 13 + y * 71) % 256, (x * y) % 256, alpha]);

  it.each([
    ['a large colourful photograph', noise(200), true],
    ['a small one', noise(100), false],
    ['one with transparency', noise(200, 254), false],
    ['a large two-colour drawing', rgba(200, 200, (x) => (x < 100 ? [0, 0, 0, 255] : [255, 255, 255, 255])), false],
  ])('%s is photographic: %s', (_, image, photo) => {
    expect(looksPhotographic(image)).toBe(photo);
  });

  it('a photograph goes to JPEG at quality 0.9, and to PNG when no canvas can make one', async () => {
    const image = noise(200);
    const asked: number[] = [];
    const jpeg = async (_: unknown, quality: number) => (asked.push(quality), Uint8Array.from([0xff, 0xd8, 0xff]));
    expect(await encodePageImage(200, 200, image.data, undefined, jpeg)).toEqual({ data: Uint8Array.from([0xff, 0xd8, 0xff]), type: 'jpg' });
    expect(asked).toEqual([0.9]);
    const failing = async () => {
      throw new Error('no canvas');
    };
    expect((await encodePageImage(200, 200, image.data, undefined, failing)).type).toBe('png');
    expect((await encodePageImage(200, 200, image.data, undefined, async () => undefined)).type).toBe('png');
  });

  it.each([['convertToBlob' as const], ['toBlob' as const]])('a canvas (%s) takes the pixels and gives the JPEG file', async (blobs) => {
    const canvases = testCanvasFactory({ blobs });
    const image = noise(200);
    expect(await encodePageImage(200, 200, image.data, undefined, jpegThroughCanvas(canvases.make))).toEqual({
      data: Uint8Array.from([1, 2, 3]),
      type: 'jpg',
    });
    const [canvas] = canvases.made;
    expect([canvas!.width, canvas!.height, canvas!.calls]).toEqual([200, 200, ['put 0 0', 'encode image/jpeg 0.9']]);
    // Compared as bytes: a deep comparison of 160,000 entries is needlessly slow.
    expect(Buffer.compare(Buffer.from(canvas!.pixels!), Buffer.from(image.data))).toBe(0);
  });

  it('a canvas that cannot encode JPEG (it answers PNG) or no canvas at all leaves the photograph to the PNG encoder', async () => {
    const image = noise(200);
    const png = testCanvasFactory({ encodes: ['image/png'] });
    expect((await encodePageImage(200, 200, image.data, undefined, jpegThroughCanvas(png.make))).type).toBe('png');
    expect(png.made).toHaveLength(1);
    expect((await encodePageImage(200, 200, image.data, undefined, jpegThroughCanvas(undefined))).type).toBe('png');
  });
});
