// Icons written here, one BMP picture per entry with its AND mask, as icon editors store them.

export interface IconPicture {
  bits: 1 | 4 | 8 | 24 | 32;
  width: number;
  height: number;
  /** The palette (BGR) of a picture of 8 bits or fewer. */
  palette?: [number, number, number][];
  /** A palette index, or the BGRA of a 24- or 32-bit pixel, at (x, y) from the top. */
  pixel: (x: number, y: number) => number | [number, number, number, number];
  /** Whether the mask makes (x, y) transparent. */
  clear: (x: number, y: number) => boolean;
}

const stride = (width: number, bits: number) => Math.ceil((width * bits) / 32) * 4;

function bitmap(p: IconPicture): Uint8Array {
  const colours = p.bits <= 8 ? (p.palette?.length ?? 0) : 0;
  const row = stride(p.width, p.bits);
  const maskRow = stride(p.width, 1);
  const out = new Uint8Array(40 + colours * 4 + row * p.height + maskRow * p.height);
  const view = new DataView(out.buffer);
  view.setUint32(0, 40, true);
  view.setInt32(4, p.width, true);
  view.setInt32(8, p.height * 2, true);
  view.setUint16(12, 1, true);
  view.setUint16(14, p.bits, true);
  view.setUint32(32, colours, true);
  p.palette?.forEach(([b, g, r], i) => out.set([b, g, r, 0], 40 + i * 4));
  const pixels = 40 + colours * 4;
  const mask = pixels + row * p.height;
  for (let y = 0; y < p.height; y += 1) {
    // Rows are stored from the bottom up.
    const at = pixels + (p.height - 1 - y) * row;
    const maskAt = mask + (p.height - 1 - y) * maskRow;
    for (let x = 0; x < p.width; x += 1) {
      const value = p.pixel(x, y);
      if (typeof value === 'number') {
        const bit = x * p.bits;
        out[at + (bit >> 3)]! |= value << (8 - p.bits - (bit & 7));
      } else out.set(value.slice(0, p.bits / 8), at + (x * p.bits) / 8);
      if (p.clear(x, y)) out[maskAt + (x >> 3)]! |= 0x80 >> (x & 7);
    }
  }
  return out;
}

/** An icon file of the pictures (PNG bytes stand as they are). */
export function iconOf(pictures: readonly (IconPicture | Uint8Array)[]): Uint8Array {
  const datas = pictures.map((p) => (p instanceof Uint8Array ? p : bitmap(p)));
  const out = new Uint8Array(6 + pictures.length * 16 + datas.reduce((s, d) => s + d.length, 0));
  const view = new DataView(out.buffer);
  view.setUint16(2, 1, true);
  view.setUint16(4, pictures.length, true);
  let offset = 6 + pictures.length * 16;
  pictures.forEach((p, i) => {
    const entry = 6 + i * 16;
    if (!(p instanceof Uint8Array)) {
      out[entry] = p.width & 0xff;
      out[entry + 1] = p.height & 0xff;
      out[entry + 2] = p.bits <= 4 ? 1 << p.bits : 0;
      view.setUint16(entry + 4, 1, true);
      view.setUint16(entry + 6, p.bits, true);
    }
    view.setUint32(entry + 8, datas[i]!.length, true);
    view.setUint32(entry + 12, offset, true);
    out.set(datas[i]!, offset);
    offset += datas[i]!.length;
  });
  return out;
}
