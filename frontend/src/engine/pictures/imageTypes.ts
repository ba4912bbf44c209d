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

/**
 * The orientation tag of the first picture of TIFF-structured bytes starting at `start` (a TIFF
 * file, or the block inside a JPEG's EXIF segment), read no further than `end`; 1 when it has
 * none or cannot be read.
 */
export function tiffOrientation(bytes: Uint8Array, start = 0, end = bytes.length): number {
  end = Math.min(end, bytes.length);
  if (start + 8 > end) return 1;
  const order = bytes[start];
  if ((order !== 0x49 && order !== 0x4d) || bytes[start + 1] !== order) return 1;
  const little = order === 0x49;
  const u16 = (o: number) => (little ? bytes[o]! | (bytes[o + 1]! << 8) : (bytes[o]! << 8) | bytes[o + 1]!);
  const u32 = (o: number) => (little ? u16(o) | (u16(o + 2) << 16) : (u16(o) << 16) | u16(o + 2)) >>> 0;
  if (u16(start + 2) !== 42) return 1;
  const ifd = start + u32(start + 4);
  if (ifd + 2 > end) return 1;
  const count = u16(ifd);
  for (let i = 0; i < count; i += 1) {
    const entry = ifd + 2 + i * 12;
    if (entry + 12 > end) return 1;
    // A SHORT as the tag is meant to be, or any other whole-number type writers use (BYTE,
    // LONG, their signed kinds): each sits in the entry itself.
    if (u16(entry) === 0x0112) {
      const type = u16(entry + 2);
      const value =
        type === 1 || type === 6 ? bytes[entry + 8]! : type === 3 || type === 8 ? u16(entry + 8) : type === 4 || type === 9 ? u32(entry + 8) : 0;
      return value >= 1 && value <= 8 ? value : 1;
    }
  }
  return 1;
}

/** The orientation a JPEG's EXIF block asks for (1 when it has none or cannot be read). */
export function jpegOrientation(bytes: Uint8Array): number {
  if (bytes[0] !== 0xff || bytes[1] !== 0xd8) return 1;
  let at = 2;
  while (at + 4 <= bytes.length && bytes[at] === 0xff) {
    const marker = bytes[at + 1]!;
    const length = (bytes[at + 2]! << 8) | bytes[at + 3]!;
    if (marker === 0xda || length < 2) break;
    if (marker === 0xe1 && length >= 16 && String.fromCharCode(...bytes.subarray(at + 4, at + 8)) === 'Exif') {
      return tiffOrientation(bytes, at + 10, at + 2 + length);
    }
    at += 2 + length;
  }
  return 1;
}
