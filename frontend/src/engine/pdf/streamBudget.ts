// A PDF's compressed streams measured before pdf.js opens the file: pdf.js inflates a stream
// whole into memory, so a few megabytes of Deflate data that expand to gigabytes would take
// the page's memory with them. Each Deflate stream is inflated once here, counted and thrown
// away, and a file with a stream past the limit is refused before anything else reads it.
import { textKey } from '../../i18n/translate';
import { inflatedLengthWithin } from '../bytes';
import { EngineError } from '../errors';
import { yieldConversionTurn } from '../jobRunner';

export const MAX_PDF_STREAM_BYTES = 256 * 1024 * 1024;
export const PDF_STREAM_TOO_LARGE = textKey('A stream in this PDF expands beyond the 256 MiB limit');

const KEYWORD = [0x73, 0x74, 0x72, 0x65, 0x61, 0x6d]; // "stream"
const DICTIONARY_WINDOW = 4096;
const latin1 = new TextDecoder('latin1');

function keywordAt(bytes: Uint8Array, at: number): boolean {
  for (let i = 0; i < KEYWORD.length; i += 1) if (bytes[at + i] !== KEYWORD[i]) return false;
  return true;
}

/** The dictionary that ends right before a stream keyword, or null if none ends there. */
function streamDictionary(bytes: Uint8Array, at: number): string | null {
  const text = latin1.decode(bytes.subarray(Math.max(0, at - DICTIONARY_WINDOW), at));
  if (!/>>\s*$/.test(text)) return null;
  return text.slice(text.lastIndexOf(' obj') + 1);
}

function filtersOf(dictionary: string): string[] {
  const filter = /\/Filter\s*(\[[^\]]*\]|\/[^\s/<>[\]()]+)/.exec(dictionary)?.[1];
  if (!filter) return [];
  return [...filter.matchAll(/\/([^\s/<>[\]()]+)/g)].map((m) => m[1]!);
}

const ENDSTREAM = new TextEncoder().encode('endstream');

/** A stream's data: its direct /Length, else up to the next "endstream". */
function streamData(bytes: Uint8Array, start: number, dictionary: string): Uint8Array {
  const length = /\/Length\s+(\d+)(?!\s+\d+\s+R)/.exec(dictionary)?.[1];
  if (length !== undefined) return bytes.subarray(start, Math.min(bytes.length, start + Number(length)));
  for (let at = bytes.indexOf(ENDSTREAM[0]!, start); at >= 0; at = bytes.indexOf(ENDSTREAM[0]!, at + 1))
    if (ENDSTREAM.every((b, i) => bytes[at + i] === b)) return bytes.subarray(start, at);
  return bytes.subarray(start);
}

/** Where a stream's data starts: after the keyword and its end of line. */
function dataStart(bytes: Uint8Array, at: number): number {
  let start = at + KEYWORD.length;
  if (bytes[start] === 0x0d) start += 1;
  if (bytes[start] === 0x0a) start += 1;
  return start;
}

const isHexDigit = (c: number) => (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x46) || (c >= 0x61 && c <= 0x66);
const isSpace = (c: number) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09 || c === 0x0c || c === 0x00;

/** ASCIIHexDecode up to its ">"; never longer than its input. */
export function decodeAsciiHex(bytes: Uint8Array): Uint8Array {
  const out = new Uint8Array(Math.ceil(bytes.length / 2));
  let length = 0;
  let high = -1;
  for (const c of bytes) {
    if (c === 0x3e) break;
    if (isSpace(c)) continue;
    if (!isHexDigit(c)) break;
    const digit = Number.parseInt(String.fromCharCode(c), 16);
    if (high < 0) high = digit;
    else {
      out[length++] = (high << 4) | digit;
      high = -1;
    }
  }
  if (high >= 0) out[length++] = high << 4;
  return out.subarray(0, length);
}

/** ASCII85Decode up to its "~>"; at most four bytes for each byte of input ("z"). */
export function decodeAscii85(bytes: Uint8Array): Uint8Array {
  const out = new Uint8Array(bytes.length * 4 + 4);
  let length = 0;
  const group: number[] = [];
  const flush = (count: number) => {
    let value = 0;
    for (let i = 0; i < 5; i += 1) value = value * 85 + (group[i] ?? 84);
    for (let i = 0; i < count; i += 1) out[length++] = (value >>> (24 - 8 * i)) & 0xff;
    group.length = 0;
  };
  for (const c of bytes) {
    if (c === 0x7e) break;
    if (isSpace(c)) continue;
    if (c === 0x7a && group.length === 0) {
      length += 4;
      continue;
    }
    if (c < 0x21 || c > 0x75) break;
    group.push(c - 0x21);
    if (group.length === 5) flush(4);
  }
  if (group.length > 1) flush(group.length - 1);
  return out.subarray(0, length);
}

const FLATE = new Set(['FlateDecode', 'Fl']);
// Text encodings that may wrap Deflate data, decoded before it is measured.
const TEXT_STAGES: Readonly<Record<string, (bytes: Uint8Array) => Uint8Array>> = {
  ASCIIHexDecode: decodeAsciiHex,
  AHx: decodeAsciiHex,
  ASCII85Decode: decodeAscii85,
  A85: decodeAscii85,
};

/** The Deflate data of a stream whose filters start with Deflate, maybe after one text encoding; null for any other. */
function deflateData(bytes: Uint8Array, at: number, dictionary: string): Uint8Array | null {
  const [first, second] = filtersOf(dictionary);
  const start = dataStart(bytes, at);
  // Deflate data ends by itself: what follows it is never read.
  if (first && FLATE.has(first)) return bytes.subarray(start);
  const stage = first ? TEXT_STAGES[first] : undefined;
  return stage && second && FLATE.has(second) ? stage(streamData(bytes, start, dictionary)) : null;
}

/** Each stream keyword of the file with the dictionary that stands right before it, in file order. */
export function* pdfStreamDictionaries(bytes: Uint8Array): Generator<{ at: number; dictionary: string }> {
  for (let at = bytes.indexOf(KEYWORD[0]!); at >= 0; at = bytes.indexOf(KEYWORD[0]!, at + 1)) {
    if (!keywordAt(bytes, at)) continue;
    const dictionary = streamDictionary(bytes, at);
    if (dictionary !== null) yield { at, dictionary };
  }
}

/** Fails when one Deflate stream of the file inflates past `limit` bytes. */
export async function assertPdfStreamsWithinLimit(bytes: Uint8Array, limit = MAX_PDF_STREAM_BYTES): Promise<void> {
  for (const { at, dictionary } of pdfStreamDictionaries(bytes)) {
    const data = deflateData(bytes, at, dictionary);
    if (!data) continue;
    await yieldConversionTurn();
    if (inflatedLengthWithin(data, limit) === null) throw new EngineError(PDF_STREAM_TOO_LARGE);
  }
}
