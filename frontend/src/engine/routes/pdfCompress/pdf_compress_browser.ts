// The PDF compressor that runs inside the conversion worker: images downsampled to what their
// page needs at the level's DPI, JPEG images re-encoded, Flate images stored as Deflate or JPEG
// by size, every other stream deflated at level 9, saved with object streams.
//
// Images are handled one after another and their pixels dropped before the next, so the
// worker holds the document plus one decoded image at a time. Inflating is bounded: a stream
// that would expand past what its image (or the stream cap) allows is left alone, so a small
// hostile file cannot make the worker allocate gigabytes.
import { deflate } from 'pako';
import { inflateWithin } from '../../bytes';

export { inflateWithin };
import { PDFArray, PDFDict, PDFDocument, PDFName, PDFNumber, PDFRawStream, PDFRef, PDFStream, type PDFObject } from 'pdf-lib';
import { decodeJpeg, encodeJpeg, preloadJpegCodecs, resizePixels } from '../../codecs/jsquash';
import type { Pixels } from '../../codecs/pixels';

export interface LevelSettings {
  targetPageDPI: number | null;
  jpegQuality: number | null;
  downsampleFlate: boolean;
  dualCompress: boolean;
  recompressStreams: boolean;
}

const level = (targetPageDPI: number | null, jpegQuality: number | null, downsampleFlate: boolean, dualCompress: boolean): LevelSettings => ({
  targetPageDPI,
  jpegQuality,
  downsampleFlate,
  dualCompress,
  recompressStreams: true,
});

export const compressionLevels: Readonly<Record<number, LevelSettings>> = {
  1: level(null, null, false, false),
  2: level(200, 85, true, false),
  3: level(150, 60, true, false),
  4: level(100, 40, true, true),
  5: level(75, 30, true, true),
  6: level(50, 20, true, true),
  7: level(35, 15, true, true),
  8: level(25, 10, true, true),
  9: level(20, 8, true, true),
};

export const compressionLevelNames: Readonly<Record<number, { name: string; description: string }>> = {
  0: { name: 'No Compression', description: 'Original file unchanged' },
  1: { name: 'Lossless', description: 'Recompress streams, no quality loss' },
  2: { name: 'Light', description: 'Minimal compression, excellent quality' },
  3: { name: 'Moderate', description: 'Balanced compression and quality (recommended)' },
  4: { name: 'Aggressive', description: 'Strong compression, good quality' },
  5: { name: 'Maximum', description: 'Maximum compression, acceptable quality' },
  6: { name: 'Extreme', description: 'Extreme compression, screen viewing only' },
  7: { name: 'Ultra', description: 'Ultra compression, mobile viewing' },
  8: { name: 'Insane', description: 'Insane compression, thumbnail quality' },
  9: { name: 'Nuclear', description: 'Nuclear compression, barely readable' },
};

export const ENCRYPTED_PDF = 'Encrypted PDFs cannot be compressed';
export const PAGE_TREE_LOOP = 'The PDF page tree is damaged: it refers back to itself';

/** Decoded images above this many pixels are left as they are (about 160 MB of RGBA). */
export const MAX_IMAGE_PIXELS = 40_000_000;
/** A non-image stream that inflates past this is left as it is. */
export const MAX_STREAM_BYTES = 256 * 1024 * 1024;

type Log = (line: string) => void;

const deflate9 = (bytes: Uint8Array) => deflate(bytes, { level: 9 });

function lookup(document: PDFDocument, value: PDFObject | undefined): PDFObject | undefined {
  return value instanceof PDFRef ? document.context.lookup(value) : value;
}

function numberOf(document: PDFDocument, dict: PDFDict, key: string): number | undefined {
  const value = lookup(document, dict.get(PDFName.of(key)));
  return value instanceof PDFNumber ? value.asNumber() : undefined;
}

function filterNames(document: PDFDocument, dict: PDFDict): string[] | null {
  const filter = lookup(document, dict.get(PDFName.of('Filter')));
  if (filter === undefined) return [];
  if (filter instanceof PDFName) return [filter.decodeText()];
  if (filter instanceof PDFArray)
    return filter.asArray().map((entry) => {
      const name = lookup(document, entry);
      return name instanceof PDFName ? name.decodeText() : '?';
    });
  return null;
}

function filterText(document: PDFDocument, dict: PDFDict): string {
  const names = filterNames(document, dict);
  return names === null ? '?' : names.length === 0 ? 'none' : names.join(' ');
}

/**
 * The colour model of an image, as far as resampling and JPEG may touch it: only gray and RGB
 * samples can be interpolated or re-encoded; palette indices, Lab, CMYK, separations and the
 * rest keep their bytes (they are at most re-deflated).
 */
export type ColourModel = { kind: 'gray' | 'rgb'; name: string } | { kind: 'other'; name: string };

export function colourModel(document: PDFDocument, dict: PDFDict): ColourModel {
  const space = lookup(document, dict.get(PDFName.of('ColorSpace')));
  if (space === undefined) return { kind: 'rgb', name: 'DeviceRGB' };
  if (space instanceof PDFName) {
    const name = space.decodeText();
    if (name === 'DeviceGray' || name === 'CalGray') return { kind: 'gray', name };
    if (name === 'DeviceRGB' || name === 'CalRGB') return { kind: 'rgb', name };
    return { kind: 'other', name };
  }
  if (space instanceof PDFArray && space.size() > 0) {
    const family = lookup(document, space.get(0));
    const name = family instanceof PDFName ? family.decodeText() : '?';
    if (name === 'CalGray') return { kind: 'gray', name };
    if (name === 'CalRGB') return { kind: 'rgb', name };
    if (name === 'ICCBased') {
      const profile = lookup(document, space.get(1));
      const n = profile instanceof PDFStream ? numberOf(document, profile.dict, 'N') : undefined;
      if (n === 1) return { kind: 'gray', name };
      if (n === 3) return { kind: 'rgb', name };
    }
    return { kind: 'other', name };
  }
  return { kind: 'other', name: '?' };
}

const isImage = (document: PDFDocument, dict: PDFDict) => {
  const subtype = lookup(document, dict.get(PDFName.of('Subtype')));
  return subtype instanceof PDFName && subtype.decodeText() === 'Image';
};

/** The size of the first page (in page order) that lists each image among its XObjects. */
function imagePageSizes(document: PDFDocument): {
  byImage: Map<string, { width: number; height: number }>;
  fallback: { width: number; height: number };
} {
  const byImage = new Map<string, { width: number; height: number }>();
  const pages = document.getPages();
  const fallback = pages.length > 0 ? pages[0]!.getSize() : { width: 595, height: 842 };
  for (const page of pages) {
    const size = page.getSize();
    const resources = page.node.Resources();
    const xobjects = resources ? lookup(document, resources.get(PDFName.of('XObject'))) : undefined;
    if (!(xobjects instanceof PDFDict)) continue;
    for (const value of xobjects.values()) {
      if (value instanceof PDFRef && !byImage.has(value.toString())) byImage.set(value.toString(), size);
    }
  }
  return { byImage, fallback };
}

/** The page size an image is judged against; images only in forms or masks use the first page. */
export function findImagePageSize(document: PDFDocument, imageReference: PDFRef): { width: number; height: number } {
  const { byImage, fallback } = imagePageSizes(document);
  return byImage.get(imageReference.toString()) ?? fallback;
}

function targetSize(width: number, height: number, page: { width: number; height: number }, dpi: number) {
  const tw = Math.round((page.width / 72) * dpi);
  const th = Math.round((page.height / 72) * dpi);
  const scale = Math.min(Math.max(tw / width, th / height), 1);
  if (scale < 1) return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)), downsample: true };
  return { width, height, downsample: false };
}

function replaceStream(document: PDFDocument, ref: PDFRef, dict: PDFDict, contents: Uint8Array): void {
  dict.set(PDFName.of('Length'), PDFNumber.of(contents.length));
  document.context.assign(ref, PDFRawStream.of(dict, contents));
}

function toRgba(samples: Uint8Array, width: number, height: number, channels: 1 | 3): Pixels {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let i = 0, o = 0; o < data.length; o += 4, i += channels) {
    data[o] = samples[i]!;
    data[o + 1] = samples[i + (channels === 3 ? 1 : 0)]!;
    data[o + 2] = samples[i + (channels === 3 ? 2 : 0)]!;
    data[o + 3] = 255;
  }
  return { data, width, height };
}

function fromRgba(image: Pixels, channels: 1 | 3): Uint8Array {
  const out = new Uint8Array(image.width * image.height * channels);
  for (let i = 0, o = 0; o < out.length; i += 4, o += channels) {
    out[o] = image.data[i]!;
    if (channels === 3) {
      out[o + 1] = image.data[i + 1]!;
      out[o + 2] = image.data[i + 2]!;
    }
  }
  return out;
}

export interface ImageCounters {
  imagesProcessed: number;
  imagesSkipped: number;
  dualCompressed: number;
}

type Outcome = 'processed' | 'skipped' | 'dual';

async function compressJpeg(
  document: PDFDocument,
  ref: PDFRef,
  stream: PDFRawStream,
  size: { width: number; height: number; downsample: boolean },
  settings: LevelSettings,
): Promise<Outcome> {
  const { dict } = stream;
  const width = numberOf(document, dict, 'Width') ?? 0;
  const height = numberOf(document, dict, 'Height') ?? 0;
  // Decoding yields RGB; a gray, CMYK or other JPEG would no longer match its colour space.
  if (colourModel(document, dict).kind !== 'rgb') return 'skipped';
  if (width * height > MAX_IMAGE_PIXELS) return 'skipped';
  const decoded = await decodeJpeg(stream.contents);
  if (decoded.width !== width || decoded.height !== height) return 'skipped';
  const pixels = size.downsample ? await resizePixels(decoded, size.width, size.height) : decoded;
  const jpeg = await encodeJpeg(pixels, settings.jpegQuality ?? 75);
  let outcome: Outcome = 'processed';
  let stored = jpeg;
  if (settings.dualCompress) {
    const both = deflate9(jpeg);
    if (both.length < jpeg.length) {
      stored = both;
      outcome = 'dual';
    }
  }
  dict.set(
    PDFName.of('Filter'),
    outcome === 'dual' ? document.context.obj([PDFName.of('FlateDecode'), PDFName.of('DCTDecode')]) : PDFName.of('DCTDecode'),
  );
  if (size.downsample) {
    dict.set(PDFName.of('Width'), PDFNumber.of(size.width));
    dict.set(PDFName.of('Height'), PDFNumber.of(size.height));
  }
  replaceStream(document, ref, dict, stored);
  return outcome;
}

async function compressFlate(
  document: PDFDocument,
  ref: PDFRef,
  stream: PDFRawStream,
  size: { width: number; height: number; downsample: boolean },
  settings: LevelSettings,
): Promise<Outcome> {
  const { dict } = stream;
  const width = numberOf(document, dict, 'Width') ?? 0;
  const height = numberOf(document, dict, 'Height') ?? 0;
  const model = colourModel(document, dict);
  let channels = model.kind === 'gray' ? 1 : 3;
  const bits = numberOf(document, dict, 'BitsPerComponent') ?? 8;
  let predictor = 1;
  const parms = lookup(document, dict.get(PDFName.of('DecodeParms')));
  if (parms instanceof PDFDict) {
    predictor = numberOf(document, parms, 'Predictor') ?? 1;
    channels = numberOf(document, parms, 'Colors') ?? channels;
  }
  if (!(width > 0 && height > 0 && Number.isSafeInteger(width * height))) return 'skipped';
  // The largest a valid image of this size inflates to (a predictor adds a byte per row).
  const rowBytes = Math.ceil((width * Math.max(channels, 1) * Math.max(bits, 1)) / 8) + 1;
  const inflated = inflateWithin(stream.contents, Math.min(rowBytes * height + 1024, MAX_STREAM_BYTES));
  if (!inflated) return 'skipped';
  const expected = (width * height * channels * bits) / 8;
  const samples =
    model.kind !== 'other' && predictor === 1 && (channels === 1 || channels === 3) && (bits === 8 || bits === 16) && inflated.length === expected;
  if (!samples || width * height > MAX_IMAGE_PIXELS) {
    const again = deflate9(inflated);
    if (again.length >= stream.contents.length) return 'skipped';
    replaceStream(document, ref, dict, again);
    return 'processed';
  }
  const cs = channels as 1 | 3;
  let pixels: Uint8Array = inflated;
  if (bits === 16) {
    pixels = new Uint8Array(inflated.length / 2);
    for (let i = 0; i < pixels.length; i += 1) pixels[i] = inflated[i * 2]!;
  }
  let outWidth = width;
  let outHeight = height;
  if (settings.downsampleFlate && size.downsample) {
    const resized = await resizePixels(toRgba(pixels, width, height, cs), size.width, size.height);
    pixels = fromRgba(resized, cs);
    outWidth = size.width;
    outHeight = size.height;
  }
  const flate = deflate9(pixels);
  let jpeg: Uint8Array | null = null;
  if (cs === 3 && settings.jpegQuality !== null) {
    try {
      jpeg = await encodeJpeg(toRgba(pixels, outWidth, outHeight, 3), settings.jpegQuality);
    } catch {
      jpeg = null;
    }
  }
  const stored = stream.contents.length;
  const changed = outWidth !== width || outHeight !== height || bits !== 8;
  if (!changed && flate.length >= stored && (!jpeg || jpeg.length >= stored)) return 'skipped';
  const useJpeg = jpeg !== null && jpeg.length < 0.9 * flate.length;
  dict.set(PDFName.of('Filter'), PDFName.of(useJpeg ? 'DCTDecode' : 'FlateDecode'));
  dict.set(PDFName.of('Width'), PDFNumber.of(outWidth));
  dict.set(PDFName.of('Height'), PDFNumber.of(outHeight));
  dict.set(PDFName.of('BitsPerComponent'), PDFNumber.of(8));
  dict.delete(PDFName.of('DecodeParms'));
  replaceStream(document, ref, dict, useJpeg ? jpeg! : flate);
  return 'processed';
}

function imageStreams(document: PDFDocument): [PDFRef, PDFRawStream][] {
  return document.context
    .enumerateIndirectObjects()
    .filter((entry): entry is [PDFRef, PDFRawStream] => entry[1] instanceof PDFRawStream && isImage(document, entry[1].dict));
}

export async function compressImages(document: PDFDocument, settings: LevelSettings, log: Log): Promise<ImageCounters> {
  const counters: ImageCounters = { imagesProcessed: 0, imagesSkipped: 0, dualCompressed: 0 };
  const images = imageStreams(document);
  log(`Found ${images.length} images to process`);
  const pages = imagePageSizes(document);
  const dpi = settings.targetPageDPI ?? 0;
  let index = 0;
  for (const [ref, stream] of images) {
    index += 1;
    const prefix = `[${index}/${images.length}]`;
    try {
      const width = numberOf(document, stream.dict, 'Width') ?? 0;
      const height = numberOf(document, stream.dict, 'Height') ?? 0;
      const filter = filterText(document, stream.dict);
      const page = pages.byImage.get(ref.toString()) ?? pages.fallback;
      const size = targetSize(width, height, page, dpi);
      let outcome: Outcome;
      if (filter.includes('DCTDecode')) {
        log(`${prefix} Processing JPEG (${width}x${height})`);
        outcome = await compressJpeg(document, ref, stream, size, settings);
      } else if (filter.includes('FlateDecode')) {
        log(`${prefix} Processing Flate (${width}x${height})`);
        try {
          outcome = await compressFlate(document, ref, stream, size, settings);
        } catch {
          outcome = 'skipped';
        }
      } else outcome = 'skipped';
      if (outcome === 'skipped') counters.imagesSkipped += 1;
      else {
        counters.imagesProcessed += 1;
        if (outcome === 'dual') counters.dualCompressed += 1;
      }
    } catch (error) {
      log(`Error processing image ${index}: ${error instanceof Error ? error.message : String(error)}`);
      counters.imagesSkipped += 1;
    }
  }
  return counters;
}

export function recompressOtherStreams(document: PDFDocument): { streamsProcessed: number } {
  let streamsProcessed = 0;
  for (const [ref, object] of document.context.enumerateIndirectObjects()) {
    if (!(object instanceof PDFRawStream) || isImage(document, object.dict)) continue;
    const filters = filterNames(document, object.dict);
    if (filters === null || filters.includes('DCTDecode')) continue;
    try {
      let plain: Uint8Array | null;
      if (filters.length === 0) plain = object.contents;
      else if (filters.length === 1 && filters[0] === 'FlateDecode') plain = inflateWithin(object.contents, MAX_STREAM_BYTES);
      else continue;
      if (!plain) continue;
      const packed = deflate9(plain);
      if (packed.length >= object.contents.length) continue;
      object.dict.set(PDFName.of('Filter'), PDFName.of('FlateDecode'));
      replaceStream(document, ref, object.dict, packed);
      streamsProcessed += 1;
    } catch {
      // Data that does not inflate stays exactly as it was.
    }
  }
  return { streamsProcessed };
}

/** Compresses a PDF at a level from 1 to 9 and answers the saved bytes. */
export async function compressPdfBrowser(bytes: Uint8Array | ArrayBuffer, levelNumber: number = 3, log: Log = () => {}): Promise<Uint8Array> {
  const settings = compressionLevels[levelNumber];
  if (!settings) throw new Error(`Invalid compression level: ${levelNumber}`);
  if (settings.targetPageDPI !== null) await preloadJpegCodecs();
  log('Loading PDF...');
  const document = await PDFDocument.load(bytes, { ignoreEncryption: true, updateMetadata: false });
  // Deflating ciphertext and repacking its objects would answer a broken file as a success.
  if (document.isEncrypted) throw new Error(ENCRYPTED_PDF);
  let pageCount: number;
  try {
    pageCount = document.getPages().length;
  } catch (error) {
    // Walking a page tree that contains itself never ends; the reader gives up deep in its stack.
    if (error instanceof RangeError) throw new Error(PAGE_TREE_LOOP, { cause: error });
    throw error;
  }
  log(`Pages: ${pageCount}`);
  log('');
  if (settings.targetPageDPI !== null) {
    log('Compressing images...');
    const counters = await compressImages(document, settings, log);
    log(`Images processed: ${counters.imagesProcessed}`);
    if (counters.dualCompressed > 0) log(`Dual compressed: ${counters.dualCompressed}`);
    log(`Images skipped: ${counters.imagesSkipped}`);
    log('');
  } else {
    log('Skipping image compression (lossless mode)');
    log('');
  }
  if (settings.recompressStreams) {
    log('Recompressing content streams...');
    const { streamsProcessed } = recompressOtherStreams(document);
    log(`Streams recompressed: ${streamsProcessed}`);
    log('');
  }
  log('Saving PDF...');
  return document.save({ useObjectStreams: true, addDefaultPage: false, objectsPerTick: Infinity });
}
