// Icons whose pictures take their transparency from the AND mask: a palette (1, 4 or 8 bits) or
// 24-bit picture has no alpha of its own, and a 32-bit one may leave its alpha all zero. FFmpeg
// reads such pictures without their mask, so a transparent surround came out opaque black. Each
// such picture is written again as 32-bit BGRA whose alpha is the mask's, with the mask kept;
// PNG pictures, pictures with alpha and what cannot be read stay as they are.

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47];

interface Entry {
  directory: Uint8Array;
  data: Uint8Array;
}

const stride = (width: number, bits: number) => Math.ceil((width * bits) / 32) * 4;

/** The picture as 32-bit BGRA with the mask's alpha, or null when it keeps its own bytes. */
function maskedPicture(data: Uint8Array): Uint8Array | null {
  if (data.length < 40 || PNG_SIGNATURE.every((b, i) => data[i] === b)) return null;
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
  const headerSize = view.getUint32(0, true);
  const width = view.getInt32(4, true);
  const doubled = view.getInt32(8, true);
  const bits = view.getUint16(14, true);
  const compression = view.getUint32(16, true);
  const used = view.getUint32(32, true);
  // A picture stored top-down or compressed is left to the decoder.
  if (headerSize < 40 || width <= 0 || width > 1024 || doubled <= 0 || doubled % 2 !== 0 || compression !== 0) return null;
  if (![1, 4, 8, 24, 32].includes(bits)) return null;
  const height = doubled / 2;
  if (height > 1024) return null;
  const colours = bits <= 8 ? used || 1 << bits : 0;
  if (colours > 1 << bits && bits <= 8) return null;
  const paletteAt = headerSize;
  const pixelsAt = paletteAt + colours * 4;
  const rowBytes = stride(width, bits);
  const maskAt = pixelsAt + rowBytes * height;
  const maskRow = stride(width, 1);
  if (maskAt + maskRow * height > data.length) return null;

  const out = new Uint8Array(40 + width * height * 4 + maskRow * height);
  const outView = new DataView(out.buffer);
  outView.setUint32(0, 40, true);
  outView.setInt32(4, width, true);
  outView.setInt32(8, doubled, true);
  outView.setUint16(12, 1, true);
  outView.setUint16(14, 32, true);
  outView.setUint32(20, width * height * 4, true);
  let alphaSeen = false;
  for (let row = 0; row < height; row += 1) {
    const from = pixelsAt + row * rowBytes;
    for (let x = 0; x < width; x += 1) {
      const to = 40 + (row * width + x) * 4;
      if (bits === 32) {
        out.set(data.subarray(from + x * 4, from + x * 4 + 4), to);
        if (data[from + x * 4 + 3] !== 0) alphaSeen = true;
        continue;
      }
      if (bits === 24) {
        out.set(data.subarray(from + x * 3, from + x * 3 + 3), to);
      } else {
        const bit = x * bits;
        const index = (data[from + (bit >> 3)]! >> (8 - bits - (bit & 7))) & ((1 << bits) - 1);
        if (index < colours) out.set(data.subarray(paletteAt + index * 4, paletteAt + index * 4 + 3), to);
      }
    }
  }
  // A 32-bit picture that has alpha of its own shows it; its mask is only for old readers.
  if (alphaSeen) return null;
  for (let row = 0; row < height; row += 1) {
    const mask = maskAt + row * maskRow;
    for (let x = 0; x < width; x += 1) {
      const transparent = (data[mask + (x >> 3)]! >> (7 - (x & 7))) & 1;
      out[40 + (row * width + x) * 4 + 3] = transparent ? 0 : 255;
    }
  }
  out.set(data.subarray(maskAt, maskAt + maskRow * height), 40 + width * height * 4);
  return out;
}

/** The icon with each masked picture's transparency made its alpha; null when none needs it. */
export function icoWithMaskAlpha(bytes: Uint8Array): Uint8Array | null {
  if (bytes.length < 6) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const kind = view.getUint16(2, true);
  const count = view.getUint16(4, true);
  if (view.getUint16(0, true) !== 0 || (kind !== 1 && kind !== 2) || count === 0 || 6 + count * 16 > bytes.length) return null;
  const entries: Entry[] = [];
  let changed = false;
  for (let i = 0; i < count; i += 1) {
    const directory = bytes.slice(6 + i * 16, 6 + (i + 1) * 16);
    const at = view.getUint32(6 + i * 16 + 12, true);
    const size = view.getUint32(6 + i * 16 + 8, true);
    if (at > bytes.length || size > bytes.length - at) return null;
    const data = bytes.subarray(at, at + size);
    const masked = maskedPicture(data);
    if (masked) {
      changed = true;
      // An icon's entry names its colour count and depth; a cursor's holds its hot spot there.
      directory[2] = 0;
      if (kind === 1) {
        directory[4] = 1;
        directory[5] = 0;
        directory[6] = 32;
        directory[7] = 0;
      }
    }
    entries.push({ directory, data: masked ?? data });
  }
  if (!changed) return null;
  const total = 6 + count * 16 + entries.reduce((sum, e) => sum + e.data.length, 0);
  const out = new Uint8Array(total);
  const outView = new DataView(out.buffer);
  out.set(bytes.subarray(0, 6));
  let offset = 6 + count * 16;
  entries.forEach((entry, i) => {
    out.set(entry.directory, 6 + i * 16);
    outView.setUint32(6 + i * 16 + 8, entry.data.length, true);
    outView.setUint32(6 + i * 16 + 12, offset, true);
    out.set(entry.data, offset);
    offset += entry.data.length;
  });
  return out;
}
