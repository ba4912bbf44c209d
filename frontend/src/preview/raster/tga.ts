// TGA: an 18-byte header, an optional colour map, and pixels that are colour-mapped, true
// colour or grey, raw or run-length coded, stored from the bottom row unless the header says.
import { allocateRaster, ByteReader, type Raster, RasterError } from './raster';

/** 5-bit channels widened the way bit replication does (31 → 255). */
const five = (v: number) => (v << 3) | (v >> 2);

export function decodeTga(bytes: Uint8Array, limitBytes: number): Raster {
  const r = new ByteReader(bytes, true);
  const idLength = r.u8(0);
  const mapType = r.u8(1);
  const type = r.u8(2);
  const mapFirst = r.u16(3);
  const mapLength = r.u16(5);
  const mapDepth = r.u8(7);
  const width = r.u16(12);
  const height = r.u16(14);
  const depth = r.u8(16);
  const descriptor = r.u8(17);
  const kind = type & 7;
  const rle = (type & 8) !== 0;
  if (mapType > 1 || ![1, 2, 3].includes(kind) || (type & ~0xb) !== 0) throw new RasterError('Not a TGA image');
  const valid =
    (kind === 1 && mapType === 1 && depth === 8 && [15, 16, 24, 32].includes(mapDepth)) ||
    (kind === 2 && [15, 16, 24, 32].includes(depth)) ||
    (kind === 3 && depth === 8);
  if (!valid) throw new RasterError('Unsupported TGA layout');
  const alphaBits = descriptor & 0xf;
  const raster = allocateRaster(width, height, limitBytes);

  // One pixel's RGBA from `size` bytes at `at`, as a true-colour or map entry of that depth.
  const colour = (at: number, bitsDeep: number, into: Uint8ClampedArray, o: number) => {
    if (bitsDeep === 8) {
      into[o] = into[o + 1] = into[o + 2] = r.u8(at);
      into[o + 3] = 255;
    } else if (bitsDeep <= 16) {
      const v = r.u16(at);
      into[o] = five((v >> 10) & 31);
      into[o + 1] = five((v >> 5) & 31);
      into[o + 2] = five(v & 31);
      into[o + 3] = alphaBits === 1 && !(v & 0x8000) ? 0 : 255;
    } else {
      into[o] = r.u8(at + 2);
      into[o + 1] = r.u8(at + 1);
      into[o + 2] = r.u8(at);
      into[o + 3] = bitsDeep === 32 && alphaBits > 0 ? r.u8(at + 3) : 255;
    }
  };

  let at = 18 + idLength;
  const map = new Uint8ClampedArray(mapType === 1 ? mapLength * 4 : 0);
  if (mapType === 1) {
    const entry = Math.ceil(mapDepth / 8);
    for (let i = 0; i < mapLength; i += 1) colour(at + i * entry, mapDepth, map, i * 4);
    at += mapLength * entry;
  }
  const size = Math.ceil(depth / 8);
  const pixel = (from: number, o: number) => {
    if (kind !== 1) return colour(from, depth, raster.data, o);
    const index = r.u8(from) - mapFirst;
    if (index < 0 || index >= mapLength) throw new RasterError('Invalid TGA colour index');
    raster.data.set(map.subarray(index * 4, index * 4 + 4), o);
  };

  // Pixels in file order; placed by the origin bits (bit 4: right to left, bit 5: top first).
  const total = width * height;
  const place = (n: number) => {
    const fileRow = Math.floor(n / width);
    const fileColumn = n % width;
    const y = descriptor & 0x20 ? fileRow : height - 1 - fileRow;
    const x = descriptor & 0x10 ? width - 1 - fileColumn : fileColumn;
    return (y * width + x) * 4;
  };
  let n = 0;
  while (n < total) {
    let count = 1;
    let repeat = false;
    if (rle) {
      const head = r.u8(at++);
      count = Math.min((head & 0x7f) + 1, total - n);
      repeat = (head & 0x80) !== 0;
    }
    for (let i = 0; i < count; i += 1) {
      pixel(at, place(n + i));
      if (!repeat) at += size;
    }
    if (repeat) at += size;
    n += count;
  }
  return raster;
}
