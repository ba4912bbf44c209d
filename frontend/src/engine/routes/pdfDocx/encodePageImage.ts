// A PDF page's image as a file the Word document can hold: a photograph (large, opaque, many
// colours) as JPEG through a canvas where there is one, everything else as PNG from our own
// encoder, which keeps the pixels exact and picks the best row filter as the format intends.
import { deflate } from 'pako';
import type { Pixels } from '../../codecs/pixels';
import { pixelsToRgba } from '../../pdf/pixelsToPng';
import { concatBytes, crc32 } from '../../bytes';
import { canvasBytes, contextOf, windowCanvasFactory, type CanvasFactory } from './pageCanvas';

export interface EncodedImage {
  data: Uint8Array;
  type: 'png' | 'jpg';
}

function chunk(type: string, data: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i += 1) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, (crc32(out.subarray(4, 8 + data.length)) ^ 0xffffffff) >>> 0);
  return out;
}

const paeth = (a: number, b: number, c: number) => {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
};

/** One row under filter 0-4, against the row above (zeros for the first). */
function filterRow(filter: number, row: Uint8Array, above: Uint8Array, bpp: number, out: Uint8Array): void {
  for (let i = 0; i < row.length; i += 1) {
    const a = i >= bpp ? row[i - bpp]! : 0;
    const b = above[i]!;
    const c = i >= bpp ? above[i - bpp]! : 0;
    const predicted = filter === 0 ? 0 : filter === 1 ? a : filter === 2 ? b : filter === 3 ? (a + b) >> 1 : paeth(a, b, c);
    out[i] = (row[i]! - predicted) & 0xff;
  }
}

/** PNG of RGBA pixels: RGB when every pixel is opaque, else RGBA; each row under its cheapest filter. */
export function encodePng({ data, width, height }: Pixels): Uint8Array {
  let opaque = true;
  for (let i = 3; i < data.length; i += 4)
    if (data[i] !== 255) {
      opaque = false;
      break;
    }
  const bpp = opaque ? 3 : 4;
  const stride = width * bpp;
  const raw = new Uint8Array((stride + 1) * height);
  let above = new Uint8Array(stride);
  const row = new Uint8Array(stride);
  const trial = new Uint8Array(stride);
  const best = new Uint8Array(stride);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) for (let k = 0; k < bpp; k += 1) row[x * bpp + k] = data[(y * width + x) * 4 + k]!;
    let bestFilter = 0;
    let bestCost = Infinity;
    for (let filter = 0; filter <= 4; filter += 1) {
      filterRow(filter, row, above, bpp, trial);
      // Residuals read as signed bytes: small either way is cheap to compress.
      let cost = 0;
      for (const v of trial) cost += v < 128 ? v : 256 - v;
      if (cost < bestCost) [bestCost, bestFilter] = [cost, filter];
      if (cost === bestCost && filter === bestFilter) best.set(trial);
    }
    raw[y * (stride + 1)] = bestFilter;
    raw.set(best, y * (stride + 1) + 1);
    above = row.slice();
  }
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([8, opaque ? 2 : 6, 0, 0, 0], 8);
  const parts = [
    Uint8Array.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('IDAT', deflate(raw, { level: 6 })),
    chunk('IEND', new Uint8Array()),
  ];
  return concatBytes(parts);
}

/** Large, opaque and with more than 600 colours (5 bits a channel) among about 4,000 samples: a photograph. */
export function looksPhotographic({ data, width, height }: Pixels): boolean {
  if (width < 160 || height < 160) return false;
  for (let i = 3; i < data.length; i += 4) if (data[i] !== 255) return false;
  const count = width * height;
  const step = Math.max(1, Math.floor(count / 4000));
  const colours = new Set<number>();
  for (let p = 0; p < count; p += step) {
    const o = p * 4;
    colours.add(((data[o]! >> 3) << 10) | ((data[o + 1]! >> 3) << 5) | (data[o + 2]! >> 3));
    if (colours.size > 600) return true;
  }
  return false;
}

export type JpegEncoder = (pixels: Pixels, quality: number) => Promise<Uint8Array | undefined>;

/** JPEG through canvases from `makeCanvas`; none when it gives none or the canvas cannot encode JPEG. */
export function jpegThroughCanvas(makeCanvas: CanvasFactory | undefined): JpegEncoder {
  return async ({ data, width, height }, quality) => {
    const canvas = makeCanvas?.(width, height);
    const context = contextOf(canvas);
    if (!canvas || !context) return undefined;
    const image = context.createImageData(width, height);
    image.data.set(data);
    context.putImageData(image as never, 0, 0);
    return canvasBytes(canvas, 'image/jpeg', quality);
  };
}

/** JPEG through a canvas of this window; none without one. */
export const canvasJpeg: JpegEncoder = (pixels, quality) => jpegThroughCanvas(windowCanvasFactory())(pixels, quality);

/** The page image as JPEG when it is a photograph and a canvas can make one, else as PNG. */
export async function encodePageImage(
  width: number,
  height: number,
  pixels: unknown,
  kind?: number,
  jpeg: JpegEncoder = canvasJpeg,
): Promise<EncodedImage> {
  const rgba = pixelsToRgba(width, height, pixels, kind);
  if (looksPhotographic(rgba)) {
    try {
      const data = await jpeg(rgba, 0.9);
      if (data?.length) return { data, type: 'jpg' };
    } catch {
      // A canvas that cannot encode leaves the image to the PNG encoder.
    }
  }
  return { data: encodePng(rgba), type: 'png' };
}
