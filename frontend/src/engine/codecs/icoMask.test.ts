// The AND mask of an icon's pictures made their alpha, on icons written here.
import { describe, expect, it } from 'vitest';
import { iconOf, type IconPicture } from '../testing/ico';
import { icoWithMaskAlpha } from './icoMask';

const RED: [number, number, number] = [0, 0, 255];
const BLUE: [number, number, number] = [255, 0, 0];
// The left half of each 6 × 3 picture is see-through; the right half shows its colour.
const clear = (x: number) => x < 3;
const picture = (bits: IconPicture['bits'], alpha = 0): IconPicture => ({
  bits,
  width: 6,
  height: 3,
  ...(bits <= 8 ? { palette: [BLUE, RED] } : {}),
  pixel: (x, y) => (bits <= 8 ? (y === 0 ? 0 : 1) : y === 0 ? [...BLUE, alpha] : [...RED, alpha]),
  clear,
});

/** The BGRA pixels of the first picture of an icon as written, from the top row. */
function pixelsOf(icon: Uint8Array): number[][] {
  const view = new DataView(icon.buffer, icon.byteOffset);
  const at = view.getUint32(18, true);
  expect(view.getUint16(at + 14, true)).toBe(32);
  const [w, h] = [view.getInt32(at + 4, true), view.getInt32(at + 8, true) / 2];
  const rows: number[][] = [];
  for (let y = 0; y < h; y += 1) {
    const row = at + 40 + (h - 1 - y) * w * 4;
    rows.push(Array.from({ length: w }, (_, x) => icon[row + x * 4 + 3]!));
  }
  return rows;
}

describe('an icon’s AND mask as alpha', () => {
  it.each([1, 4, 8, 24] as const)('a %s-bit picture takes its mask as alpha and keeps its colours', (bits) => {
    const icon = icoWithMaskAlpha(iconOf([picture(bits)]))!;
    expect(pixelsOf(icon)).toEqual(Array.from({ length: 3 }, () => [0, 0, 0, 255, 255, 255]));
    const view = new DataView(icon.buffer);
    const at = view.getUint32(18, true);
    // Top row blue, others red, in BGR; the directory names 32 bits and the new size.
    expect([...icon.subarray(at + 40 + 2 * 24 + 20, at + 40 + 2 * 24 + 23)]).toEqual(BLUE);
    expect([...icon.subarray(at + 40 + 20, at + 40 + 23)]).toEqual(RED);
    expect(view.getUint16(12, true)).toBe(32);
    expect(view.getUint32(14, true)).toBe(icon.length - at);
  });

  it('a 32-bit picture without alpha data takes its mask; one with alpha stays as it is', () => {
    expect(pixelsOf(icoWithMaskAlpha(iconOf([picture(32)]))!)[1]).toEqual([0, 0, 0, 255, 255, 255]);
    expect(icoWithMaskAlpha(iconOf([picture(32, 128)]))).toBeNull();
  });

  it('keeps PNG pictures and the order of every entry; leaves what it cannot read', () => {
    const png = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10, 1, 2, 3]);
    const icon = icoWithMaskAlpha(iconOf([png, picture(4)]))!;
    const view = new DataView(icon.buffer);
    expect(icon.subarray(view.getUint32(18, true), view.getUint32(18, true) + png.length)).toEqual(png);
    expect(view.getUint16(6 + 16 + 6, true)).toBe(32);
    expect(icoWithMaskAlpha(iconOf([png]))).toBeNull();
    // A picture cut short before its mask, an entry past the end, and no icon at all.
    const cut = iconOf([picture(4)]);
    expect(icoWithMaskAlpha(cut.subarray(0, cut.length - 4))).toBeNull();
    expect(icoWithMaskAlpha(Uint8Array.from([0, 0, 1, 0, 1, 0, ...new Array(16).fill(0xff)]))).toBeNull();
    expect(icoWithMaskAlpha(new Uint8Array([1, 2, 3]))).toBeNull();
  });
});
