// Comic pages: the image entries of an archive in reading order. Entry names are data, never
// paths: only the last component names a page, and nothing is written where an entry says.
import { textKey } from '../i18n/translate';
import { extensionOf } from '../paths/paths';
import { crc32, inflateWithin } from './bytes';
import { EngineError } from './errors';
import { throwIfConversionCancelled, yieldConversionTurn } from './jobRunner';

export interface ComicPage {
  /** The entry's last path component. */
  name: string;
  data: Uint8Array;
  /** Lower-case extension. */
  ext: string;
}

export const pageExtensions: ReadonlySet<string> = new Set(['jpg', 'jpeg', 'png', 'gif', 'bmp', 'webp', 'tif', 'tiff', 'avif']);

export const MAX_ENTRIES = 100_000;
export const MAX_EXPANDED_BYTES = 512 * 1024 * 1024;
export const MAX_PAGE_BYTES = 128 * 1024 * 1024;

export const NO_IMAGES = textKey('No images found in comic archive');
export const TOO_MANY_ENTRIES = textKey('The archive contains too many entries ({count} > {limit})');
export const TOO_LARGE = textKey('The archive exceeds the expanded size limit ({limit} bytes)');
export const PAGE_TOO_LARGE = textKey('A comic page exceeds the 128 MiB per-page limit');
export const PAGE_DAMAGED = textKey('Comic page {name} is damaged: its data does not match the archive');
export const INCOMPLETE_ARCHIVE = textKey('Incomplete comic archive.');
export const PASSWORD_PROTECTED = textKey('Password-protected comics are not supported');

const lastComponent = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? '';

/**
 * Whether an entry is a page: an image extension, and not the resource-fork shadow files a Mac
 * adds to archives ("__MACOSX/…", "._name.jpg"), which carry image names but no image.
 */
export function isPageEntry(path: string): boolean {
  const name = lastComponent(path);
  if (name.startsWith('._') || /(?:^|[\\/])__MACOSX[\\/]/.test(path)) return false;
  return pageExtensions.has(extensionOf(name));
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

/** Reading order: numbers by value, letters regardless of case and accents. */
export function naturalCompare(a: string, b: string): number {
  return collator.compare(a, b) || (a < b ? -1 : a > b ? 1 : 0);
}

export function pageOf(path: string, data: Uint8Array): ComicPage {
  const name = lastComponent(path);
  return { name, data, ext: extensionOf(name) };
}

export interface ZipEntryLike {
  name: string;
  dir: boolean;
  _data?: { uncompressedSize?: number; crc32?: number; compressedContent?: Uint8Array; compression?: { magic?: string } };
}

const STORED = '\x00\x00';
const DEFLATED = '\x08\x00';

/**
 * One ZIP entry's bytes, unpacked here rather than by the ZIP library: what is inflated is
 * counted as it comes, so a directory that understates a size cannot make more than `limit`
 * bytes, and the result must have the size and checksum the directory gives. Answers null past
 * the limit; a damaged entry fails with its name.
 */
export function readZipEntryWithin(entry: ZipEntryLike, limit: number, damaged: () => Error): Uint8Array | null {
  const data = entry._data;
  const packed = data?.compressedContent;
  if (!data || !(packed instanceof Uint8Array)) throw damaged();
  let bytes: Uint8Array | null;
  if (data.compression?.magic === STORED) bytes = packed.length > limit ? null : packed.slice();
  else if (data.compression?.magic === DEFLATED) {
    try {
      bytes = inflateWithin(packed, limit, { raw: true });
    } catch {
      throw damaged();
    }
  } else throw damaged();
  if (bytes === null) return null;
  if (data.crc32 === undefined || bytes.length !== data.uncompressedSize || (crc32(bytes) ^ 0xffffffff) >>> 0 !== data.crc32 >>> 0) throw damaged();
  return bytes;
}

/**
 * Every entry of a ZIP archive in the directory's order. The ZIP library files the entries it
 * reads by name, so of two entries with one name (archivers write them, and "a/../p.png" reads
 * as "p.png") its name map keeps only the last: each is caught here as it is filed. The
 * library's failures pass through.
 */
export async function readZipEntries(bytes: Uint8Array): Promise<ZipEntryLike[]> {
  const { default: JSZip } = await import('jszip');
  const zip = new JSZip();
  const entries: ZipEntryLike[] = [];
  zip.files = new Proxy(zip.files, {
    set(files, name, entry: ZipEntryLike) {
      entries.push(entry);
      return Reflect.set(files, name, entry);
    },
  });
  await zip.loadAsync(bytes);
  return entries;
}

/**
 * The pages of a ZIP comic. The entry count and the sizes the directory announces are checked
 * before any page is read, and each page again as it is unpacked: at most 128 MiB a page and
 * 512 MiB in all.
 */
export async function readZipPages(bytes: Uint8Array): Promise<ComicPage[]> {
  let entries: ZipEntryLike[];
  try {
    entries = await readZipEntries(bytes);
  } catch (error) {
    // The ZIP library's own texts ("Corrupted zip ?", "unexpected signature") name its insides.
    throw new EngineError(/encrypted/i.test(String(error)) ? PASSWORD_PROTECTED : INCOMPLETE_ARCHIVE);
  }
  if (entries.length > MAX_ENTRIES) throw new EngineError(TOO_MANY_ENTRIES, { count: entries.length, limit: MAX_ENTRIES });
  // A stable sort: pages of one name stay in archive order.
  const pages = entries.filter((e) => !e.dir && isPageEntry(e.name)).sort((a, b) => naturalCompare(a.name, b.name));
  let expanded = 0;
  for (const entry of pages) {
    const size = entry._data?.uncompressedSize ?? 0;
    if (size > MAX_PAGE_BYTES) throw new EngineError(PAGE_TOO_LARGE);
    expanded += size;
    if (expanded > MAX_EXPANDED_BYTES) throw new EngineError(TOO_LARGE, { limit: MAX_EXPANDED_BYTES });
  }
  const out: ComicPage[] = [];
  let read = 0;
  for (const entry of pages) {
    await yieldConversionTurn();
    throwIfConversionCancelled();
    const left = MAX_EXPANDED_BYTES - read;
    const data = readZipEntryWithin(entry, Math.min(MAX_PAGE_BYTES, left), () => new EngineError(PAGE_DAMAGED, { name: entry.name }));
    if (data === null) throw left < MAX_PAGE_BYTES ? new EngineError(TOO_LARGE, { limit: MAX_EXPANDED_BYTES }) : new EngineError(PAGE_TOO_LARGE);
    read += data.length;
    out.push(pageOf(entry.name, data));
  }
  return out;
}

const pad4 = (n: number) => String(n).padStart(4, '0');

/** Page names inside a written archive: its number in four digits and its extension. */
export const archiveName = (page: ComicPage, index: number) => `${pad4(index + 1)}.${page.ext}`;
