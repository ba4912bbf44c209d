// A PDF's compressed streams measured before pdf.js opens the file: pdf.js inflates a stream
// whole into memory, so a few megabytes of Deflate data that expand to gigabytes would take
// the page's memory with them. Each Deflate stream is inflated once here, counted and thrown
// away, and a file with a stream past the limit is refused before anything else reads it.
import { textKey } from '../../../i18n/translate';
import { inflatedLengthWithin } from '../../bytes';
import { EngineError } from '../../errors';
import { yieldConversionTurn } from '../../jobRunner';

export const MAX_PDF_STREAM_BYTES = 256 * 1024 * 1024;
export const PDF_STREAM_TOO_LARGE = textKey('A stream in this PDF expands beyond the 256 MiB limit');

const KEYWORD = [0x73, 0x74, 0x72, 0x65, 0x61, 0x6d]; // "stream"
const DICTIONARY_WINDOW = 4096;
const latin1 = new TextDecoder('latin1');

function keywordAt(bytes: Uint8Array, at: number): boolean {
  for (let i = 0; i < KEYWORD.length; i += 1) if (bytes[at + i] !== KEYWORD[i]) return false;
  return true;
}

/** The filter names of the dictionary that ends right before a stream keyword, or null if none ends there. */
export function streamFilters(bytes: Uint8Array, at: number): string[] | null {
  const text = latin1.decode(bytes.subarray(Math.max(0, at - DICTIONARY_WINDOW), at));
  if (!/>>\s*$/.test(text)) return null;
  const dictionary = text.slice(text.lastIndexOf(' obj') + 1);
  const filter = /\/Filter\s*(\[[^\]]*\]|\/[^\s/<>[\]()]+)/.exec(dictionary)?.[1];
  if (!filter) return [];
  return [...filter.matchAll(/\/([^\s/<>[\]()]+)/g)].map((m) => m[1]!);
}

/** Where a stream's data starts: after the keyword and its end of line. */
function dataStart(bytes: Uint8Array, at: number): number {
  let start = at + KEYWORD.length;
  if (bytes[start] === 0x0d) start += 1;
  if (bytes[start] === 0x0a) start += 1;
  return start;
}

/** Fails when one Deflate stream of the file inflates past `limit` bytes. */
export async function assertPdfStreamsWithinLimit(bytes: Uint8Array, limit = MAX_PDF_STREAM_BYTES): Promise<void> {
  for (let at = bytes.indexOf(KEYWORD[0]!); at >= 0; at = bytes.indexOf(KEYWORD[0]!, at + 1)) {
    if (!keywordAt(bytes, at)) continue;
    const filters = streamFilters(bytes, at);
    const first = filters?.[0];
    if (first !== 'FlateDecode' && first !== 'Fl') continue;
    await yieldConversionTurn();
    if (inflatedLengthWithin(bytes.subarray(dataStart(bytes, at)), limit) === null) throw new EngineError(PDF_STREAM_TOO_LARGE);
  }
}
