// TIFF, first image only: strips or tiles, chunky or planar, uncompressed, PackBits, LZW or
// Deflate, with or without the horizontal predictor; grey, palette and RGB(A) of 1 to 16 bits,
// and 8-bit YCbCr (subsampled or not, as FFmpeg writes frames of video).
import { inflateWithin } from '../../engine/bytes';
import { allocateRaster, ByteReader, overMemoryLimit, type Raster, RasterError } from './raster';

const typeSizes: Record<number, number> = { 1: 1, 2: 1, 3: 2, 4: 4, 6: 1, 7: 1, 8: 2, 9: 4, 11: 4 };

/** The values of each tag of the first directory (BYTE, SHORT, LONG and RATIONAL kinds). */
function readDirectory(r: ByteReader): Map<number, number[]> {
  const tags = new Map<number, number[]>();
  const start = r.u32(4);
  const count = r.u16(start);
  for (let i = 0; i < count; i += 1) {
    const entry = start + 2 + i * 12;
    const tag = r.u16(entry);
    const type = r.u16(entry + 2);
    const n = r.u32(entry + 4);
    const size = typeSizes[type];
    const rational = type === 5;
    if (!rational && (!size || ![1, 3, 4].includes(type))) continue;
    if (n > r.bytes.length) throw new RasterError('Invalid TIFF directory');
    const at = rational || n * size! > 4 ? r.u32(entry + 8) : entry + 8;
    const values: number[] = [];
    for (let k = 0; k < n; k += 1) {
      if (rational) values.push(r.u32(at + k * 8) / (r.u32(at + k * 8 + 4) || 1));
      else values.push(type === 1 ? r.u8(at + k) : type === 3 ? r.u16(at + k * 2) : r.u32(at + k * 4));
    }
    tags.set(tag, values);
  }
  return tags;
}

function unpackBits(data: Uint8Array, size: number): Uint8Array {
  const out = new Uint8Array(size);
  let at = 0;
  let o = 0;
  while (at < data.length && o < size) {
    const n = (data[at++]! << 24) >> 24;
    if (n >= 0) {
      const run = Math.min(n + 1, size - o, data.length - at);
      out.set(data.subarray(at, at + run), o);
      at += n + 1;
      o += run;
    } else if (n !== -128) {
      const run = Math.min(1 - n, size - o);
      out.fill(data[at++]!, o, o + run);
      o += run;
    }
  }
  return out;
}

/** TIFF's LZW: codes written from the high bit, widened one code early, 256 clears, 257 ends. */
function unpackLzw(data: Uint8Array, size: number): Uint8Array {
  const out = new Uint8Array(size);
  const prefix = new Int32Array(4096);
  const suffix = new Uint8Array(4096);
  const first = new Uint8Array(4096);
  const length = new Uint16Array(4096);
  for (let i = 0; i < 256; i += 1) {
    suffix[i] = first[i] = i;
    length[i] = 1;
  }
  let next = 258;
  let width = 9;
  let previous = -1;
  let o = 0;
  let bitPos = 0;
  const totalBits = data.length * 8;
  const emit = (code: number) => {
    const len = length[code]!;
    let c = code;
    for (let i = len - 1; i >= 0; i -= 1) {
      if (o + i < size) out[o + i] = suffix[c]!;
      c = prefix[c]!;
    }
    o += len;
  };
  while (o < size && bitPos + width <= totalBits) {
    let code = 0;
    for (let i = 0; i < width; i += 1) {
      const bit = bitPos + i;
      code = (code << 1) | ((data[bit >> 3]! >> (7 - (bit & 7))) & 1);
    }
    bitPos += width;
    if (code === 257) break;
    if (code === 256) {
      next = 258;
      width = 9;
      previous = -1;
      continue;
    }
    if (previous < 0) {
      if (code > 255) throw new RasterError('Invalid LZW data');
      emit(code);
      previous = code;
      continue;
    }
    if (code > next || (code === next && next >= 4096)) throw new RasterError('Invalid LZW data');
    if (next < 4096) {
      prefix[next] = previous;
      first[next] = first[previous]!;
      suffix[next] = code < next ? first[code]! : first[previous]!;
      length[next] = length[previous]! + 1;
      next += 1;
    }
    emit(code);
    previous = code;
    if (next + 1 >= 1 << width && width < 12) width += 1;
  }
  return out;
}

function unpack(compression: number, data: Uint8Array, size: number): Uint8Array {
  switch (compression) {
    case 1: {
      // A copy: the predictor works on the block in place.
      const out = new Uint8Array(size);
      out.set(data.subarray(0, Math.min(size, data.length)));
      return out;
    }
    case 32773:
      return unpackBits(data, size);
    case 5:
      return unpackLzw(data, size);
    case 8:
    case 32946: {
      const inflated = inflateWithin(data, size);
      if (!inflated) throw new RasterError('Invalid Deflate data');
      const out = new Uint8Array(size);
      out.set(inflated);
      return out;
    }
    default:
      throw new RasterError('Unsupported TIFF compression');
  }
}

export function decodeTiff(bytes: Uint8Array, limitBytes: number): Raster {
  const order = String.fromCharCode(bytes[0] ?? 0, bytes[1] ?? 0);
  if (order !== 'II' && order !== 'MM') throw new RasterError('Not a TIFF image');
  const r = new ByteReader(bytes, order === 'II');
  if (r.u16(2) !== 42) throw new RasterError('Not a TIFF image');
  const tags = readDirectory(r);
  const one = (tag: number, fallback?: number) => {
    const value = tags.get(tag)?.[0] ?? fallback;
    if (value === undefined) throw new RasterError('Incomplete TIFF directory');
    return value;
  };
  const width = one(256);
  const height = one(257);
  const samples = one(277, 1);
  const bits = one(258, 1);
  const compression = one(259, 1);
  const photometric = one(262);
  const planar = one(284, 1) === 2;
  const predictor = one(317, 1);
  const extra = one(338, 0);
  if ((tags.get(258) ?? [bits]).some((b) => b !== bits)) throw new RasterError('Unsupported TIFF sample sizes');
  if (one(339, 1) !== 1) throw new RasterError('Unsupported TIFF sample format');
  const ycbcr = photometric === 6;
  const colours = photometric === 2 || ycbcr ? 3 : 1;
  if (![0, 1, 2, 3, 6].includes(photometric) || samples < colours) throw new RasterError('Unsupported TIFF colour space');
  // YCbCr comes in data units of h × v luma samples and one Cb and Cr each.
  const [unitW, unitH] = ycbcr ? (tags.get(530) ?? [2, 2]) : [1, 1];
  if (ycbcr && (bits !== 8 || planar || samples !== 3 || predictor !== 1 || ![1, 2, 4].includes(unitW!) || ![1, 2, 4].includes(unitH!))) {
    throw new RasterError('Unsupported TIFF YCbCr layout');
  }
  if (![1, 2, 4, 8, 16].includes(bits) || (photometric === 2 && bits < 8) || (photometric === 3 && bits > 8)) {
    throw new RasterError('Unsupported TIFF sample sizes');
  }
  // An extra sample is alpha when the file says so (associated or not); others are left out.
  const hasAlpha = samples > colours && (extra === 1 || extra === 2);
  const raster = allocateRaster(width, height, limitBytes);

  const tiled = tags.has(322);
  const blockWidth = tiled ? one(322) : width;
  const blockHeight = tiled ? one(323) : Math.min(one(278, height), height);
  const offsets = tags.get(tiled ? 324 : 273) ?? [];
  const counts = tags.get(tiled ? 325 : 279) ?? [];
  if (blockWidth < 1 || blockHeight < 1) throw new RasterError('Invalid TIFF layout');
  const across = Math.ceil(width / blockWidth);
  const down = Math.ceil(height / blockHeight);
  const planes = planar ? samples : 1;
  if (offsets.length < across * down * planes || counts.length < offsets.length) {
    throw new RasterError('Incomplete TIFF directory');
  }
  const perPixel = planar ? 1 : samples;
  const rowBytes = Math.ceil((blockWidth * perPixel * bits) / 8);
  const unitBytes = unitW! * unitH! + 2;
  const unitsAcross = Math.ceil(blockWidth / unitW!);
  const blockBytes = ycbcr ? unitsAcross * Math.ceil(blockHeight / unitH!) * unitBytes : rowBytes * blockHeight;
  if (blockBytes > limitBytes) throw new RasterError(overMemoryLimit);

  // Every sample, widened to 16 bits, of the whole image: one plane after another.
  const values = new Uint16Array(width * height * samples);
  if (values.byteLength > limitBytes) throw new RasterError(overMemoryLimit);
  const max = (1 << bits) - 1;
  for (let plane = 0; plane < planes; plane += 1) {
    for (let by = 0; by < down; by += 1) {
      for (let bx = 0; bx < across; bx += 1) {
        const index = plane * across * down + by * across + bx;
        const block = unpack(compression, r.slice(offsets[index]!, counts[index]!), blockBytes);
        if (predictor === 2) {
          if (bits !== 8 && bits !== 16) throw new RasterError('Unsupported TIFF predictor');
          const view = new DataView(block.buffer, block.byteOffset, block.byteLength);
          for (let y = 0; y < blockHeight; y += 1) {
            for (let i = perPixel; i < blockWidth * perPixel; i += 1) {
              if (bits === 8) {
                block[y * rowBytes + i] = block[y * rowBytes + i]! + block[y * rowBytes + i - perPixel]!;
              } else {
                const at = y * rowBytes + i * 2;
                const left = view.getUint16(at - perPixel * 2, r.littleEndian);
                view.setUint16(at, (view.getUint16(at, r.littleEndian) + left) & 0xffff, r.littleEndian);
              }
            }
          }
        } else if (predictor !== 1) {
          throw new RasterError('Unsupported TIFF predictor');
        }
        const view = new DataView(block.buffer, block.byteOffset, block.byteLength);
        for (let y = 0; y < blockHeight; y += 1) {
          const imageY = by * blockHeight + y;
          if (imageY >= height) break;
          for (let x = 0; x < blockWidth; x += 1) {
            const imageX = bx * blockWidth + x;
            if (imageX >= width) break;
            if (ycbcr) {
              const unit = (Math.floor(y / unitH!) * unitsAcross + Math.floor(x / unitW!)) * unitBytes;
              const o = (imageY * width + imageX) * 3;
              values[o] = block[unit + (y % unitH!) * unitW! + (x % unitW!)]!;
              values[o + 1] = block[unit + unitBytes - 2]!;
              values[o + 2] = block[unit + unitBytes - 1]!;
              continue;
            }
            for (let s = 0; s < perPixel; s += 1) {
              const k = x * perPixel + s;
              let v: number;
              if (bits === 16) v = view.getUint16(y * rowBytes + k * 2, r.littleEndian);
              else if (bits === 8) v = block[y * rowBytes + k]!;
              else {
                const bit = k * bits;
                v = (block[y * rowBytes + (bit >> 3)]! >> (8 - bits - (bit & 7))) & max;
              }
              values[(imageY * width + imageX) * samples + plane + s] = v;
            }
          }
        }
      }
    }
  }

  const map = tags.get(320);
  if (photometric === 3 && (!map || map.length < 3 << bits)) throw new RasterError('Incomplete TIFF colour map');
  const toByte = (v: number) => (bits === 16 ? v >> 8 : bits === 8 ? v : Math.round((v * 255) / max));
  const out = raster.data;
  const [lumaRed, lumaGreen, lumaBlue] = tags.get(529) ?? [0.299, 0.587, 0.114];
  const [yBlack, yWhite, cbBlack, cbWhite, crBlack, crWhite] = tags.get(532) ?? [0, 255, 128, 255, 128, 255];
  for (let p = 0; p < width * height; p += 1) {
    const v = p * samples;
    const o = p * 4;
    if (ycbcr) {
      const luma = ((values[v]! - yBlack!) * 255) / (yWhite! - yBlack! || 1);
      const cb = ((values[v + 1]! - cbBlack!) * 127) / (cbWhite! - cbBlack! || 1);
      const cr = ((values[v + 2]! - crBlack!) * 127) / (crWhite! - crBlack! || 1);
      const red = cr * (2 - 2 * lumaRed!) + luma;
      const blue = cb * (2 - 2 * lumaBlue!) + luma;
      out[o] = Math.round(red);
      out[o + 2] = Math.round(blue);
      out[o + 1] = Math.round((luma - lumaBlue! * blue - lumaRed! * red) / lumaGreen!);
    } else if (photometric === 3 && map) {
      const i = values[v]!;
      const n = 1 << bits;
      out[o] = map[i]! >> 8;
      out[o + 1] = map[n + i]! >> 8;
      out[o + 2] = map[2 * n + i]! >> 8;
    } else if (photometric === 2) {
      out[o] = toByte(values[v]!);
      out[o + 1] = toByte(values[v + 1]!);
      out[o + 2] = toByte(values[v + 2]!);
    } else {
      const grey = toByte(values[v]!);
      out[o] = out[o + 1] = out[o + 2] = photometric === 0 ? 255 - grey : grey;
    }
    const alpha = hasAlpha ? toByte(values[v + colours]!) : 255;
    out[o + 3] = alpha;
    // Associated alpha is stored multiplied into the colours.
    if (hasAlpha && extra === 1 && alpha > 0 && alpha < 255) {
      for (let c = 0; c < 3; c += 1) out[o + c] = Math.round((out[o + c]! * 255) / alpha);
    }
  }
  return raster;
}
