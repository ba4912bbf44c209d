// A PNG checked before the PDF library takes it. That library's own decoder trusts the file: a
// chunk cut short sends its chunk walk past the end, where it never meets the end chunk, and
// damaged compressed pixels send its inflater round for good, freezing the page. Here the chunks
// are walked within the file, every checksum compared and the pixels inflated by a decoder that
// stops at bad data, so only a sound picture goes on.
import { Inflate } from 'pako';
import { textKey } from '../../i18n/translate';
import { crc32 } from '../bytes';
import { EngineError } from '../errors';

export const PICTURE_DAMAGED = textKey('{name} is damaged.');

const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
// Channels per colour type, and the bit depths each type allows.
const CHANNELS: Readonly<Record<number, number>> = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };
const DEPTHS: Readonly<Record<number, readonly number[]>> = { 0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16] };
// Where each of the seven interlace passes starts and how far it steps, across and down.
export const ADAM7 = [
  [0, 0, 8, 8],
  [4, 0, 8, 8],
  [0, 4, 4, 8],
  [2, 0, 4, 4],
  [0, 2, 2, 4],
  [1, 0, 2, 2],
  [0, 1, 1, 2],
] as const;

const u32 = (b: Uint8Array, at: number) => ((b[at]! << 24) | (b[at + 1]! << 16) | (b[at + 2]! << 8) | b[at + 3]!) >>> 0;

/** The bytes the filtered rows of a width × height picture take, one filter byte a row. */
export function filteredSize(width: number, height: number, bitsPerPixel: number, interlaced: boolean): number {
  const rows = (w: number, h: number) => (w === 0 || h === 0 ? 0 : h * (1 + Math.ceil((w * bitsPerPixel) / 8)));
  if (!interlaced) return rows(width, height);
  return ADAM7.reduce((sum, [x, y, dx, dy]) => sum + rows(Math.ceil((width - x) / dx), Math.ceil((height - y) / dy)), 0);
}

/** Whether the zlib stream ends soundly having made at least `wanted` bytes (and not wildly more). */
function inflatesTo(stream: Uint8Array, wanted: number): boolean {
  // Encoders write exactly the rows; room past them is for the odd writer that pads, not for a bomb.
  const limit = wanted * 2 + 65536;
  const inflater = new Inflate();
  let total = 0;
  inflater.onData = (chunk: Uint8Array) => {
    total += chunk.length;
    if (total > limit) throw new RangeError('inflate limit');
  };
  try {
    inflater.push(stream);
  } catch {
    return false;
  }
  const ended = (inflater as Inflate & { ended?: boolean }).ended === true;
  return !inflater.err && ended && total >= wanted;
}

export interface PngFacts {
  /** The file carries an animation (an acTL chunk): its frames are not checked here. */
  animated: boolean;
}

/**
 * Fails with "<name> is damaged." unless `bytes` is a whole PNG: the signature, a valid header
 * first, every chunk inside the file with its checksum right, the end chunk, and image data that
 * inflates to every row the header declares. Check the pixel budget first: the rows are counted,
 * never kept, but counting a huge picture takes time.
 */
export function assertSoundPng(bytes: Uint8Array, name: string): PngFacts {
  const damaged = () => new EngineError(PICTURE_DAMAGED, { name });
  if (bytes.length < SIGNATURE.length || SIGNATURE.some((b, i) => bytes[i] !== b)) throw damaged();
  let at = SIGNATURE.length;
  let header: { width: number; height: number; bitsPerPixel: number; interlaced: boolean } | undefined;
  const data: Uint8Array[] = [];
  let dataBytes = 0;
  let animated = false;
  for (;;) {
    if (at + 12 > bytes.length) throw damaged();
    const length = u32(bytes, at);
    const end = at + 12 + length;
    if (length > 0x7fffffff || end > bytes.length) throw damaged();
    const typed = bytes.subarray(at + 4, at + 8 + length);
    if ((crc32(typed) ^ 0xffffffff) >>> 0 !== u32(bytes, at + 8 + length)) throw damaged();
    const type = String.fromCharCode(...typed.subarray(0, 4));
    const body = typed.subarray(4);
    if (header === undefined) {
      if (type !== 'IHDR' || length !== 13) throw damaged();
      const [width, height] = [u32(body, 0), u32(body, 4)];
      const [depth, colour, compression, filter, interlace] = [body[8]!, body[9]!, body[10]!, body[11]!, body[12]!];
      const channels = CHANNELS[colour];
      if (width === 0 || height === 0 || width > 0x7fffffff || height > 0x7fffffff) throw damaged();
      if (channels === undefined || !DEPTHS[colour]!.includes(depth) || compression !== 0 || filter !== 0 || interlace > 1) throw damaged();
      header = { width, height, bitsPerPixel: channels * depth, interlaced: interlace === 1 };
    } else if (type === 'IDAT') {
      data.push(body);
      dataBytes += body.length;
    } else if (type === 'acTL') animated = true;
    else if (type === 'IEND') break;
    at = end;
  }
  if (!header || data.length === 0) throw damaged();
  const stream = new Uint8Array(dataBytes);
  let offset = 0;
  for (const part of data) {
    stream.set(part, offset);
    offset += part.length;
  }
  if (!inflatesTo(stream, filteredSize(header.width, header.height, header.bitsPerPixel, header.interlaced))) throw damaged();
  return { animated };
}
