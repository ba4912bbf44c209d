// Comic pages: the image entries of an archive in reading order. Entry names are data, never
// paths: only the last component names a page, and nothing is written where an entry says.
import { textKey } from '../../../i18n/translate';
import { extensionOf } from '../../../paths/paths';
import { EngineError } from '../../errors';
import { throwIfConversionCancelled, yieldConversionTurn } from '../../jobRunner';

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

export const NO_IMAGES = textKey('No images found in comic archive');
export const TOO_MANY_ENTRIES = textKey('The archive contains too many entries ({count} > {limit})');
export const TOO_LARGE = textKey('The archive exceeds the expanded size limit ({limit} bytes)');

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

interface ZipEntryLike {
  name: string;
  dir: boolean;
  _data?: { uncompressedSize?: number };
  async(type: 'uint8array', progress?: () => void): Promise<Uint8Array>;
}

/** The pages of a ZIP comic; the entry count and expanded size are checked before any is read. */
export async function readZipPages(bytes: Uint8Array): Promise<ComicPage[]> {
  const { default: JSZip } = await import('jszip');
  const zip = await JSZip.loadAsync(bytes);
  const entries = Object.values(zip.files) as unknown as ZipEntryLike[];
  if (entries.length > MAX_ENTRIES) throw new EngineError(TOO_MANY_ENTRIES, { count: entries.length, limit: MAX_ENTRIES });
  const pages = entries.filter((e) => !e.dir && isPageEntry(e.name)).sort((a, b) => naturalCompare(a.name, b.name));
  let expanded = 0;
  for (const entry of pages) {
    expanded += entry._data?.uncompressedSize ?? 0;
    if (expanded > MAX_EXPANDED_BYTES) throw new EngineError(TOO_LARGE, { limit: MAX_EXPANDED_BYTES });
  }
  const out: ComicPage[] = [];
  let read = 0;
  for (const entry of pages) {
    await yieldConversionTurn();
    const data = await entry.async('uint8array', () => throwIfConversionCancelled());
    // The directory's sizes could lie; what was really unpacked counts too.
    read += data.length;
    if (read > MAX_EXPANDED_BYTES) throw new EngineError(TOO_LARGE, { limit: MAX_EXPANDED_BYTES });
    out.push(pageOf(entry.name, data));
  }
  return out;
}

const pad4 = (n: number) => String(n).padStart(4, '0');

/** Page names inside a written archive: its number in four digits and its extension. */
export const archiveName = (page: ComicPage, index: number) => `${pad4(index + 1)}.${page.ext}`;
