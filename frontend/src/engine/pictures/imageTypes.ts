// The media type of an image by its extension, for the converters that build PDF or HTML.
import { extensionOf } from '../../paths/paths';

const types: Readonly<Record<string, string>> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  jfif: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  bmp: 'image/bmp',
  svg: 'image/svg+xml',
  svgz: 'image/svg+xml',
  avif: 'image/avif',
  ico: 'image/vnd.microsoft.icon',
  tif: 'image/tiff',
  tiff: 'image/tiff',
  heic: 'image/heic',
  heif: 'image/heif',
};

/** The file's own type, else the one its extension names, else "image/<extension>". */
export function imageTypeOf(name: string, ownType?: string): string {
  if (ownType) return ownType;
  const ext = extensionOf(name);
  return types[ext] ?? `image/${ext}`;
}

// The orientation tag's entry in the first picture's directory of TIFF-structured bytes at
// `start`, read no further than `end`: where it sits, its type and its value (0 when its type is
// no whole number); null when there is none or it cannot be read.
function orientationEntry(bytes: Uint8Array, start: number, end: number): { at: number; little: boolean; type: number; value: number } | null {
  end = Math.min(end, bytes.length);
  if (start + 8 > end) return null;
  const order = bytes[start];
  if ((order !== 0x49 && order !== 0x4d) || bytes[start + 1] !== order) return null;
  const little = order === 0x49;
  const u16 = (o: number) => (little ? bytes[o]! | (bytes[o + 1]! << 8) : (bytes[o]! << 8) | bytes[o + 1]!);
  const u32 = (o: number) => (little ? u16(o) | (u16(o + 2) << 16) : (u16(o) << 16) | u16(o + 2)) >>> 0;
  if (u16(start + 2) !== 42) return null;
  const ifd = start + u32(start + 4);
  if (ifd + 2 > end) return null;
  const count = u16(ifd);
  for (let i = 0; i < count; i += 1) {
    const at = ifd + 2 + i * 12;
    if (at + 12 > end) return null;
    // A SHORT as the tag is meant to be, or any other whole-number type writers use (BYTE,
    // LONG, their signed kinds): each sits in the entry itself.
    if (u16(at) === 0x0112) {
      const type = u16(at + 2);
      const value = type === 1 || type === 6 ? bytes[at + 8]! : type === 3 || type === 8 ? u16(at + 8) : type === 4 || type === 9 ? u32(at + 8) : 0;
      return { at, little, type, value };
    }
  }
  return null;
}

/**
 * The orientation tag of the first picture of TIFF-structured bytes starting at `start` (a TIFF
 * file, or the block inside a JPEG's EXIF segment), read no further than `end`; 1 when it has
 * none or cannot be read.
 */
export function tiffOrientation(bytes: Uint8Array, start = 0, end = bytes.length): number {
  const value = orientationEntry(bytes, start, end)?.value ?? 1;
  return value >= 1 && value <= 8 ? value : 1;
}

// Where a JPEG's EXIF block (the TIFF structure inside its APP1 segment) starts and ends.
function exifBlock(bytes: Uint8Array): { start: number; end: number } | null {
  if (bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  let at = 2;
  while (at + 4 <= bytes.length && bytes[at] === 0xff) {
    const marker = bytes[at + 1]!;
    const length = (bytes[at + 2]! << 8) | bytes[at + 3]!;
    if (marker === 0xda || length < 2) break;
    if (marker === 0xe1 && length >= 16 && String.fromCharCode(...bytes.subarray(at + 4, at + 8)) === 'Exif')
      return { start: at + 10, end: at + 2 + length };
    at += 2 + length;
  }
  return null;
}

/** The orientation a JPEG's EXIF block asks for (1 when it has none or cannot be read). */
export function jpegOrientation(bytes: Uint8Array): number {
  const block = exifBlock(bytes);
  return block ? tiffOrientation(bytes, block.start, block.end) : 1;
}

/**
 * The JPEG with its orientation tag stored as a SHORT, the one type the web view reads: a photo
 * whose tag another whole-number type holds (a signed long, as some cameras write it) was drawn
 * as stored. The same bytes when the tag is a SHORT already, absent or out of range.
 */
export function withShortOrientation(bytes: Uint8Array): Uint8Array {
  const block = exifBlock(bytes);
  const entry = block && orientationEntry(bytes, block.start, block.end);
  if (!entry || entry.type === 3 || entry.value < 1 || entry.value > 8) return bytes;
  const out = bytes.slice();
  const put16 = (o: number, n: number) => out.set(entry.little ? [n & 0xff, n >> 8] : [n >> 8, n & 0xff], o);
  put16(entry.at + 2, 3);
  put16(entry.at + 8, entry.value);
  put16(entry.at + 10, 0);
  return out;
}
