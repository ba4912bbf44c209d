// PCX: a 128-byte header, run-length coded scan lines of one to four planes, and for 256
// colours a palette after the image data.
import { allocateRaster, ByteReader, type Raster, RasterError } from './raster';

export function decodePcx(bytes: Uint8Array, limitBytes: number): Raster {
  const r = new ByteReader(bytes, true);
  if (r.u8(0) !== 0x0a) throw new RasterError('Not a PCX image');
  const encoding = r.u8(2);
  const bits = r.u8(3);
  const width = r.u16(8) - r.u16(4) + 1;
  const height = r.u16(10) - r.u16(6) + 1;
  const planes = r.u8(65);
  const lineBytes = r.u16(66);
  const truecolour = bits === 8 && (planes === 3 || planes === 4);
  const indexed = [1, 2, 4, 8].includes(bits) && planes * bits <= 8;
  if (!truecolour && !indexed) throw new RasterError('Unsupported PCX layout');
  if (lineBytes * 8 < width * bits) throw new RasterError('Invalid PCX line length');
  const raster = allocateRaster(width, height, limitBytes);

  // The lines of every plane, unpacked; a run may go on into the next line.
  const stride = lineBytes * planes;
  if (stride * height > limitBytes) throw new RasterError('Source preview exceeds the memory limit');
  const plain = new Uint8Array(stride * height);
  let end = 128;
  if (encoding === 0) {
    plain.set(r.slice(128, plain.length));
    end += plain.length;
  } else {
    let at = 0;
    while (at < plain.length) {
      const byte = r.u8(end++);
      if ((byte & 0xc0) === 0xc0) {
        const value = r.u8(end++);
        const count = Math.min(byte & 0x3f, plain.length - at);
        plain.fill(value, at, at + count);
        at += count;
      } else {
        plain[at++] = byte;
      }
    }
  }

  const palette = new Uint8Array(768);
  if (indexed) {
    const vga = bits === 8 && bytes.length >= end + 769 && bytes[bytes.length - 769] === 0x0c;
    if (vga) palette.set(bytes.subarray(bytes.length - 768));
    else if (bits === 8) for (let i = 0; i < 256; i += 1) palette.fill(i, i * 3, i * 3 + 3);
    else if (bits === 1 && planes === 1) palette.set([0, 0, 0, 255, 255, 255]);
    else palette.set(r.slice(16, 48));
  }

  const out = raster.data;
  for (let y = 0; y < height; y += 1) {
    const line = y * stride;
    for (let x = 0; x < width; x += 1) {
      const o = (y * width + x) * 4;
      if (truecolour) {
        out[o] = plain[line + x]!;
        out[o + 1] = plain[line + lineBytes + x]!;
        out[o + 2] = plain[line + 2 * lineBytes + x]!;
        out[o + 3] = planes === 4 ? plain[line + 3 * lineBytes + x]! : 255;
        continue;
      }
      let index = 0;
      for (let p = 0; p < planes; p += 1) {
        const bit = x * bits;
        const byte = plain[line + p * lineBytes + (bit >> 3)]!;
        const value = (byte >> (8 - bits - (bit & 7))) & ((1 << bits) - 1);
        index |= value << (p * bits);
      }
      out[o] = palette[index * 3]!;
      out[o + 1] = palette[index * 3 + 1]!;
      out[o + 2] = palette[index * 3 + 2]!;
      out[o + 3] = 255;
    }
  }
  return raster;
}
