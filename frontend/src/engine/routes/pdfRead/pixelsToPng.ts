// Pixels of an embedded PDF image as a PNG file: pdf.js's 1-bit gray, RGB, RGBA or 8-bit gray
// samples, expanded to RGBA and encoded by the PNG codec, whose answer is checked for a whole file.
import { encodePng, type Pixels } from '../../codecs/jsquash';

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

export async function pixelsToPng(width: number, height: number, pixels: unknown, kind?: number, encode = encodePng): Promise<Uint8Array> {
  const png = await encode(pixelsToRgba(width, height, pixels, kind));
  const whole =
    png.length >= 20 &&
    SIGNATURE.every((b, i) => png[i] === b) &&
    String.fromCharCode(png[png.length - 8]!, png[png.length - 7]!, png[png.length - 6]!, png[png.length - 5]!) === 'IEND';
  if (!whole) throw new Error('The PNG encoder returned incomplete PNG data');
  return png;
}
