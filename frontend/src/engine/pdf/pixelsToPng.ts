// Pixels of an embedded PDF image as a PNG file: pdf.js's 1-bit gray, RGB, RGBA or 8-bit gray
// samples, expanded to RGBA and encoded by the PNG codec, whose answer is checked for a whole file.
import { encodePng } from '../codecs/jsquash';
import type { Pixels } from '../codecs/pixels';

const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];
const ONE_BIT = 1;

export function pixelsToRgba(width: number, height: number, pixels: unknown, kind?: number): Pixels {
  if (!Number.isSafeInteger(width) || !Number.isSafeInteger(height) || width <= 0 || height <= 0)
    throw new Error(`Cannot encode PNG with invalid dimensions ${width}x${height}`);
  let bytes: Uint8Array;
  if (ArrayBuffer.isView(pixels)) bytes = new Uint8Array(pixels.buffer, pixels.byteOffset, pixels.byteLength);
  else if (pixels instanceof ArrayBuffer) bytes = new Uint8Array(pixels);
  else if (Array.isArray(pixels)) bytes = Uint8Array.from(pixels as number[]);
  else throw new Error('Embedded PDF image pixels are not a byte array');
  const data = new Uint8ClampedArray(width * height * 4);
  const count = width * height;
  if (kind === ONE_BIT) {
    const row = Math.ceil(width / 8);
    if (bytes.length !== row * height) throw new Error(`Embedded 1-bit PDF image has ${bytes.length} bytes; expected ${row * height}`);
    for (let y = 0; y < height; y += 1)
      for (let x = 0; x < width; x += 1) {
        const value = (bytes[y * row + (x >> 3)]! >> (7 - (x & 7))) & 1 ? 255 : 0;
        const o = (y * width + x) * 4;
        data[o] = data[o + 1] = data[o + 2] = value;
        data[o + 3] = 255;
      }
  } else if (bytes.length === count * 4) data.set(bytes);
  else if (bytes.length === count * 3)
    for (let i = 0, o = 0; i < bytes.length; i += 3, o += 4) {
      data[o] = bytes[i]!;
      data[o + 1] = bytes[i + 1]!;
      data[o + 2] = bytes[i + 2]!;
      data[o + 3] = 255;
    }
  else if (bytes.length === count && kind === undefined)
    for (let i = 0, o = 0; i < bytes.length; i += 1, o += 4) {
      data[o] = data[o + 1] = data[o + 2] = bytes[i]!;
      data[o + 3] = 255;
    }
  else throw new Error(`Embedded PDF image has ${bytes.length} pixel bytes for ${width}x${height}; expected RGB or RGBA samples`);
  return { data, width, height };
}

/** A page's drawing matrix [a b c d e f], which maps an image's unit square onto the page. */
export type DrawMatrix = readonly [number, number, number, number, number, number];

/** Whether the matrix turns an image a quarter (or three), so that it shows its height across. */
export const isQuarterTurn = ([a, , , d]: DrawMatrix): boolean => Math.abs(a) < 1e-6 && Math.abs(d) < 1e-6;

/**
 * The pixels as the matrix shows them on the page, when it lays the image square to the page's
 * edges (turned a quarter, half or three quarters, or mirrored); otherwise as they are stored.
 * Row 0 of an image lies at the top of its unit square, and the page's y axis points up.
 */
export function pixelsAsDrawn(image: Pixels, [a, b, c, d]: DrawMatrix): Pixels {
  const { width: w, height: h, data } = image;
  const level = Math.abs(b) < 1e-6 && Math.abs(c) < 1e-6;
  const quarter = isQuarterTurn([a, b, c, d, 0, 0]);
  if ((!level && !quarter) || (level && a > 0 && d > 0)) return image;
  const [width, height] = level ? [w, h] : [h, w];
  const out = new Uint8ClampedArray(data.length);
  for (let y = 0; y < height; y += 1)
    for (let x = 0; x < width; x += 1) {
      // The stored column and row that the page shows at (x, y), counted from its top left.
      const [column, row] = level ? [a > 0 ? x : w - 1 - x, d > 0 ? y : h - 1 - y] : [b > 0 ? height - 1 - y : y, c > 0 ? width - 1 - x : x];
      const from = (row * w + column) * 4;
      out.set(data.subarray(from, from + 4), (y * width + x) * 4);
    }
  return { data: out, width, height };
}

export async function pixelsToPng(
  width: number,
  height: number,
  pixels: unknown,
  kind?: number,
  encode = encodePng,
  drawn?: DrawMatrix,
): Promise<Uint8Array> {
  const rgba = pixelsToRgba(width, height, pixels, kind);
  const png = await encode(drawn ? pixelsAsDrawn(rgba, drawn) : rgba);
  const whole =
    png.length >= 20 &&
    SIGNATURE.every((b, i) => png[i] === b) &&
    String.fromCharCode(png[png.length - 8]!, png[png.length - 7]!, png[png.length - 6]!, png[png.length - 5]!) === 'IEND';
  if (!whole) throw new Error('The PNG encoder returned incomplete PNG data');
  return png;
}
