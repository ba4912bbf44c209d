// The cover of a comic for the preview: its first image page in natural name order and the
// number of pages, read within a small limit. The TAR reader here only walks the headers to
// the first page; the strict reader of the conversion checks far more than a preview needs.
import { textKey } from '../../i18n/translate';
import { extensionOf } from '../../paths/paths';
import { INCOMPLETE_ARCHIVE, isPageEntry, naturalCompare, readZipEntries, readZipEntryWithin, type ZipEntryLike } from '../../engine/comicPages';
import { fail, PreviewError, UNREADABLE } from './rules';

export const COMIC_OVER_LIMIT = textKey('Comic preview exceeds the memory limit.');
export const COMIC_NO_PAGES = textKey('This comic contains no supported page images.');
export const COMIC_PAGE_OVER_LIMIT = textKey('Comic page exceeds the preview memory limit.');
export const COMIC_BAD_ENTRY = textKey('Unsupported comic archive entry.');
export const COMIC_INCOMPLETE = INCOMPLETE_ARCHIVE;

export const MAX_COMIC_PREVIEW_BYTES = 16 * 1024 * 1024;
const PAGE_TYPES: ReadonlySet<string> = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'avif', 'bmp']);
const BLOCK = 512;

export interface TarEntry {
  name: string;
  /** Offset of the data in the archive. */
  at: number;
  size: number;
  isFile: boolean;
}

const names = new TextDecoder();

/**
 * The headers of a TAR archive as a run of 512-byte blocks: the name up to its first NUL (an
 * empty name ends the run), the octal size at 124, the type flag at 156, the data from the next
 * block, padded to whole blocks.
 */
export function readTarHeaders(bytes: Uint8Array): TarEntry[] {
  const out: TarEntry[] = [];
  for (let at = 0; at + BLOCK <= bytes.length;) {
    const nameEnd = bytes.subarray(at, at + 100).indexOf(0);
    const name = names.decode(bytes.subarray(at, nameEnd < 0 ? at + 100 : at + nameEnd));
    if (name === '') break;
    const field = String.fromCharCode(...bytes.subarray(at + 124, at + 136))
      .replace(/\0/g, '')
      .trim();
    if (!/^[0-7]+$/.test(field)) fail(COMIC_BAD_ENTRY);
    const size = Number.parseInt(field, 8);
    const type = bytes[at + 156];
    const data = at + BLOCK;
    if (data + size > bytes.length) fail(COMIC_INCOMPLETE);
    out.push({ name, at: data, size, isFile: type === 0 || type === 0x30 });
    at = data + Math.ceil(size / BLOCK) * BLOCK;
  }
  return out;
}

const isPreviewPage = (name: string) => isPageEntry(name) && PAGE_TYPES.has(extensionOf(name));

/** The page blob's type from its name: image/<extension>, with jpg as jpeg. */
export function pageType(name: string): string {
  const ext = extensionOf(name);
  return `image/${ext === 'jpg' ? 'jpeg' : ext}`;
}

export interface ComicCover {
  page: Blob;
  name: string;
  pages: number;
}

function firstOf<T extends { name: string }>(entries: T[]): T {
  const pages = entries.filter((e) => isPreviewPage(e.name)).sort((a, b) => naturalCompare(a.name, b.name));
  return pages[0] ?? fail(COMIC_NO_PAGES);
}

/** The first page of a CBZ or CBT comic and its page count; `limit` bounds archive and page. */
export async function comicPreview(blob: Blob, format: string, limit: number): Promise<ComicCover> {
  const bound = Math.min(limit, MAX_COMIC_PREVIEW_BYTES);
  if (blob.size > bound) fail(COMIC_OVER_LIMIT);
  const bytes = new Uint8Array(await blob.arrayBuffer());
  if (format.toLowerCase() === 'cbt') {
    const files = readTarHeaders(bytes).filter((e) => e.isFile);
    const first = firstOf(files);
    if (first.size > bound) fail(COMIC_PAGE_OVER_LIMIT);
    const page = new Blob([bytes.slice(first.at, first.at + first.size)], { type: pageType(first.name) });
    return { page, name: first.name, pages: files.filter((e) => isPreviewPage(e.name)).length };
  }
  let entries: ZipEntryLike[];
  try {
    entries = await readZipEntries(bytes);
  } catch {
    return fail(UNREADABLE);
  }
  const files = entries.filter((e) => !e.dir);
  const first = firstOf(files);
  if ((first._data?.uncompressedSize ?? 0) > bound) fail(COMIC_PAGE_OVER_LIMIT);
  // The directory's size could lie; what is unpacked counts, and unpacking stops at the bound.
  const data = readZipEntryWithin(first, bound, () => new PreviewError(COMIC_INCOMPLETE)) ?? fail(COMIC_PAGE_OVER_LIMIT);
  return {
    page: new Blob([data as Uint8Array<ArrayBuffer>], { type: pageType(first.name) }),
    name: first.name,
    pages: files.filter((e) => isPreviewPage(e.name)).length,
  };
}
