// The size a picture declares in its header, read from its first bytes without decoding it:
// PNG, JPEG, GIF, WebP, BMP, TIFF, ICO/CUR, PSD, QOI, PCX, the ISO media pictures (AVIF,
// HEIC) and the frames of Matroska, WebM and AVI movies. The format is told by the bytes, never
// by a file name. The native side's reader (src/pixel_budget) knows the same formats.

export interface PictureSize {
  width: number;
  height: number;
}

/** The larger of two sizes by their pixels; the one kept so far on a tie or when none was found. */
export const largerPicture = (best: PictureSize | undefined, found: PictureSize | undefined): PictureSize | undefined =>
  found && (!best || found.width * found.height > best.width * best.height) ? found : best;

function u16be(b: Uint8Array, at: number): number {
  return (b[at]! << 8) | b[at + 1]!;
}

function u16le(b: Uint8Array, at: number): number {
  return b[at]! | (b[at + 1]! << 8);
}

function u32be(b: Uint8Array, at: number): number {
  return ((b[at]! << 24) | (b[at + 1]! << 16) | (b[at + 2]! << 8) | b[at + 3]!) >>> 0;
}

function u32le(b: Uint8Array, at: number): number {
  return (b[at]! | (b[at + 1]! << 8) | (b[at + 2]! << 16) | (b[at + 3]! << 24)) >>> 0;
}

function ascii(b: Uint8Array, at: number, text: string): boolean {
  if (at + text.length > b.length) return false;
  for (let i = 0; i < text.length; i += 1) if (b[at + i] !== text.charCodeAt(i)) return false;
  return true;
}

const sized = (width: number, height: number): PictureSize | undefined => (width > 0 && height > 0 ? { width, height } : undefined);

function png(b: Uint8Array): PictureSize | undefined {
  if (b.length < 24 || !ascii(b, 12, 'IHDR')) return undefined;
  return sized(u32be(b, 16), u32be(b, 20));
}

// Every start-of-frame marker except DHT (C4), JPG (C8) and DAC (CC).
const JPEG_FRAMES = new Set([0xc0, 0xc1, 0xc2, 0xc3, 0xc5, 0xc6, 0xc7, 0xc9, 0xca, 0xcb, 0xcd, 0xce, 0xcf]);

function jpeg(b: Uint8Array): PictureSize | undefined {
  let at = 2;
  while (at + 4 <= b.length) {
    if (b[at] !== 0xff) return undefined;
    const marker = b[at + 1]!;
    // Fill bytes and the markers that carry no length.
    if (marker === 0xff) {
      at += 1;
      continue;
    }
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
      at += 2;
      continue;
    }
    if (marker === 0xd9 || marker === 0xda) return undefined;
    const length = u16be(b, at + 2);
    if (length < 2) return undefined;
    if (JPEG_FRAMES.has(marker)) return at + 9 <= b.length ? sized(u16be(b, at + 7), u16be(b, at + 5)) : undefined;
    at += 2 + length;
  }
  return undefined;
}

function webp(b: Uint8Array): PictureSize | undefined {
  if (ascii(b, 12, 'VP8X') && b.length >= 30) {
    const w = (b[24]! | (b[25]! << 8) | (b[26]! << 16)) + 1;
    const h = (b[27]! | (b[28]! << 8) | (b[29]! << 16)) + 1;
    return sized(w, h);
  }
  if (ascii(b, 12, 'VP8L') && b.length >= 25 && b[20] === 0x2f) {
    const bits = u32le(b, 21);
    return sized((bits & 0x3fff) + 1, ((bits >>> 14) & 0x3fff) + 1);
  }
  if (ascii(b, 12, 'VP8 ') && b.length >= 30 && b[23] === 0x9d && b[24] === 0x01 && b[25] === 0x2a) {
    return sized(u16le(b, 26) & 0x3fff, u16le(b, 28) & 0x3fff);
  }
  return undefined;
}

function bmp(b: Uint8Array): PictureSize | undefined {
  if (b.length < 26) return undefined;
  const header = u32le(b, 14);
  if (header === 12) return sized(u16le(b, 18), u16le(b, 20));
  // A negative height stores the rows from the top.
  const height = u32le(b, 22) | 0;
  return sized(u32le(b, 18) | 0, Math.abs(height));
}

function tiff(b: Uint8Array): PictureSize | undefined {
  const little = b[0] === 0x49;
  const u16 = (at: number) => (little ? u16le(b, at) : u16be(b, at));
  const u32 = (at: number) => (little ? u32le(b, at) : u32be(b, at));
  if (b.length < 8 || u16(2) !== 42) return undefined;
  const directory = u32(4);
  if (directory + 2 > b.length) return undefined;
  let width = 0;
  let height = 0;
  const count = u16(directory);
  for (let i = 0; i < count; i += 1) {
    const entry = directory + 2 + i * 12;
    if (entry + 12 > b.length) break;
    const tag = u16(entry);
    if (tag !== 256 && tag !== 257) continue;
    const type = u16(entry + 2);
    const value = type === 3 ? u16(entry + 8) : type === 4 ? u32(entry + 8) : 0;
    if (tag === 256) width = value;
    else height = value;
  }
  return sized(width, height);
}

// The largest picture of an icon: a directory entry's own bytes say 0 for 256, and a PNG
// entry carries its real size in its own header.
function icon(b: Uint8Array): PictureSize | undefined {
  const count = u16le(b, 4);
  let best: PictureSize | undefined;
  for (let i = 0; i < count; i += 1) {
    const entry = 6 + i * 16;
    if (entry + 16 > b.length) break;
    const offset = u32le(b, entry + 12);
    const inner = offset + 24 <= b.length && ascii(b, offset + 1, 'PNG') ? png(b.subarray(offset)) : undefined;
    const size = inner ?? { width: b[entry] || 256, height: b[entry + 1] || 256 };
    best = largerPicture(best, size);
  }
  return best;
}

// ISO media pictures: every item's "ispe" property in meta/iprp/ipco; the largest is the
// picture as shown (a grid's own ispe covers its tiles).
function isoMedia(b: Uint8Array): PictureSize | undefined {
  let best: PictureSize | undefined;
  const walk = (start: number, end: number, depth: number) => {
    let at = start;
    while (at + 8 <= end && depth < 4) {
      let size = u32be(b, at);
      let header = 8;
      if (size === 1 && at + 16 <= end) {
        size = u32be(b, at + 8) * 2 ** 32 + u32be(b, at + 12);
        header = 16;
      } else if (size === 0) size = end - at;
      if (size < header || at + size > end) size = end - at;
      const type = String.fromCharCode(b[at + 4]!, b[at + 5]!, b[at + 6]!, b[at + 7]!);
      const body = at + header;
      if (type === 'meta') walk(body + 4, at + size, depth + 1);
      else if (type === 'iprp' || type === 'ipco') walk(body, at + size, depth + 1);
      else if (type === 'ispe' && body + 12 <= at + size) {
        const found = sized(u32be(b, body + 4), u32be(b, body + 8));
        best = largerPicture(best, found);
      }
      if (size <= 0) break;
      at += size;
    }
  };
  walk(0, b.length, 0);
  return best;
}

// Where a movie's header must begin: a Matroska file's tracks or an AVI's stream headers lie in
// front of its media, so nothing past this prefix is looked at.
const MOVIE_PREFIX = 1 << 20;
// Bounds on the walks over elements and chunks, so that a file of empty ones ends them.
const MAX_STEPS = 4096;
const MAX_DEPTH = 8;

const EBML = { segment: 0x18538067, tracks: 0x1654ae6b, trackEntry: 0xae, video: 0xe0, pixelWidth: 0xb0, pixelHeight: 0xba, cluster: 0x1f43b675 };

// Matroska and WebM: EBML elements, the Segment holding Tracks, each TrackEntry's Video element
// its PixelWidth and PixelHeight. The walk ends at the first Cluster (the media) or the prefix.
function matroska(b: Uint8Array): PictureSize | undefined {
  const limit = Math.min(b.length, MOVIE_PREFIX);
  let best: PictureSize | undefined;
  let steps = 0;
  // A variable-length number of 1 to 8 bytes; an ID keeps its length marker, a size does not
  // (Infinity when all its value bits are set: "unknown").
  const vint = (at: number, keepMarker: boolean, most: number): [number, number] | undefined => {
    const first = b[at];
    if (first === undefined || first === 0) return undefined;
    let length = 1;
    while (!(first & (0x80 >> (length - 1)))) length += 1;
    if (length > most || at + length > limit) return undefined;
    const mask = 0xff >> length;
    let value = keepMarker ? first : first & mask;
    let allOnes = (first & mask) === mask;
    for (let i = 1; i < length; i += 1) {
      value = value * 256 + b[at + i]!;
      allOnes &&= b[at + i] === 0xff;
    }
    return [!keepMarker && allOnes ? Infinity : value, length];
  };
  const unsigned = (at: number, size: number): number | undefined => {
    if (size < 1 || size > 8 || at + size > limit) return undefined;
    let value = 0;
    for (let i = 0; i < size; i += 1) value = value * 256 + b[at + i]!;
    return value <= 0xffffffff ? value : undefined;
  };
  // False once the walk is to stop: the media begins, or the bytes end or make no sense.
  const walk = (start: number, end: number, depth: number, parent: number): boolean => {
    let at = start;
    let width: number | undefined;
    let height: number | undefined;
    let goOn = true;
    while (at < end && steps++ < MAX_STEPS) {
      const id = vint(at, true, 4);
      const size = id && vint(at + id[1], false, 8);
      if (!id || !size) break;
      const body = at + id[1] + size[1];
      // An element claiming more than its parent holds is read only as far as its parent goes.
      const unknown = size[0] > end - Math.min(end, body);
      const elementEnd = unknown ? end : body + size[0];
      const type = id[0];
      const container = type === EBML.segment || type === EBML.tracks || type === EBML.trackEntry || type === EBML.video;
      if (type === EBML.cluster) {
        goOn = false;
        break;
      }
      if (container && depth < MAX_DEPTH) {
        if (!walk(body, elementEnd, depth + 1, type)) {
          goOn = false;
          break;
        }
      } else if (parent === EBML.video && !unknown && type === EBML.pixelWidth) width = unsigned(body, size[0]);
      else if (parent === EBML.video && !unknown && type === EBML.pixelHeight) height = unsigned(body, size[0]);
      else if (unknown) {
        // Where an element of unknown size ends cannot be told without reading it.
        goOn = false;
        break;
      }
      at = elementEnd;
    }
    best = largerPicture(best, width !== undefined && height !== undefined ? sized(width, height) : undefined);
    return goOn && steps < MAX_STEPS;
  };
  walk(0, limit, 0, 0);
  return best;
}

// AVI: the RIFF list "hdrl" with the main header (avih) and a list "strl" for each stream, whose
// stream header (strh) says "vids" for video and whose format (strf) is then a
// BITMAPINFOHEADER. The largest video stream's size; the main header's when no stream says one.
function avi(b: Uint8Array): PictureSize | undefined {
  const limit = Math.min(b.length, MOVIE_PREFIX);
  let main: PictureSize | undefined;
  let streams: PictureSize | undefined;
  let video = false;
  let steps = 0;
  const walk = (start: number, end: number, depth: number) => {
    let at = start;
    while (at + 8 <= end && steps++ < MAX_STEPS) {
      const size = u32le(b, at + 4);
      const body = at + 8;
      const chunkEnd = Math.min(end, body + size);
      if (ascii(b, at, 'LIST')) {
        if (body + 4 > end || ascii(b, body, 'movi')) return; // the media: every header came before it
        if (depth < 2 && (ascii(b, body, 'hdrl') || ascii(b, body, 'strl'))) {
          video = false;
          walk(body + 4, chunkEnd, depth + 1);
        }
      } else if (ascii(b, at, 'avih') && body + 40 <= end) {
        main = largerPicture(main, sized(u32le(b, body + 32), u32le(b, body + 36)));
      } else if (ascii(b, at, 'strh')) {
        video = ascii(b, body, 'vids');
      } else if (ascii(b, at, 'strf') && video && body + 12 <= end) {
        // A negative height stores the rows from the top.
        const width = u32le(b, body + 4) | 0;
        const height = u32le(b, body + 8) | 0;
        streams = largerPicture(streams, height !== -(2 ** 31) ? sized(width, Math.abs(height)) : undefined);
      }
      at = body + size + (size & 1); // chunks are padded to an even length
    }
  };
  walk(12, limit, 0);
  return streams ?? main;
}

/**
 * The width and height the picture in `bytes` declares, or undefined when the bytes are not a
 * picture this reader knows or its header lies beyond them. `bytes` may be the file's first
 * part only: the size sits near the start of every format (a JPEG's after its metadata
 * segments).
 */
export function pictureSize(bytes: Uint8Array): PictureSize | undefined {
  const b = bytes;
  if (b.length < 8) return undefined;
  if (b[0] === 0x89 && ascii(b, 1, 'PNG\r\n\x1a\n')) return png(b);
  if (b[0] === 0xff && b[1] === 0xd8) return jpeg(b);
  if (ascii(b, 0, 'GIF87a') || ascii(b, 0, 'GIF89a')) return b.length >= 10 ? sized(u16le(b, 6), u16le(b, 8)) : undefined;
  if (ascii(b, 0, 'RIFF') && ascii(b, 8, 'WEBP')) return webp(b);
  if (ascii(b, 0, 'RIFF') && ascii(b, 8, 'AVI ')) return avi(b);
  if (b[0] === 0x1a && b[1] === 0x45 && b[2] === 0xdf && b[3] === 0xa3) return matroska(b);
  if (ascii(b, 0, 'BM')) return bmp(b);
  if (ascii(b, 0, 'II*\0') || ascii(b, 0, 'MM\0*')) return tiff(b);
  if (b[0] === 0 && b[1] === 0 && (b[2] === 1 || b[2] === 2) && b[3] === 0 && u16le(b, 4) > 0) return icon(b);
  if (ascii(b, 0, '8BPS') && b.length >= 22) return sized(u32be(b, 18), u32be(b, 14));
  if (ascii(b, 0, 'qoif') && b.length >= 12) return sized(u32be(b, 4), u32be(b, 8));
  if (ascii(b, 4, 'ftyp')) return isoMedia(b);
  if (b[0] === 0x0a && b[1]! <= 5 && b[2]! <= 1 && b.length >= 12) {
    return sized(u16le(b, 8) - u16le(b, 4) + 1, u16le(b, 10) - u16le(b, 6) + 1);
  }
  return undefined;
}
