// The first pages of a PDF as a PDF of their own, which is what a document preview converts,
// and a small cache of those for records the page holds.
import { textKey } from '../i18n/translate';

export const PAGE_COUNT_RANGE = textKey('A document preview must contain between one and three pages.');
export const NO_PAGES = textKey('This PDF has no pages to preview.');

const MiB = 1024 * 1024;

export interface PageOnlyPdf {
  bytes: Uint8Array;
  /** Pages copied: the ones asked for, or fewer when the PDF has fewer. */
  pages: number;
  /** Pages of the whole source. */
  sourcePages: number;
}

/** A new PDF holding the first `pages` (1 to 3) pages of `source`. */
export async function pageOnlyPdf(source: Uint8Array, pages: number): Promise<PageOnlyPdf> {
  if (!Number.isInteger(pages) || pages < 1 || pages > 3) throw new Error(PAGE_COUNT_RANGE);
  const { PDFDocument } = await import('pdf-lib');
  const document = await PDFDocument.load(source, { ignoreEncryption: true, updateMetadata: false });
  const sourcePages = document.getPageCount();
  if (sourcePages === 0) throw new Error(NO_PAGES);
  const count = Math.min(pages, sourcePages);
  const out = await PDFDocument.create({ updateMetadata: false });
  const copied = await out.copyPages(
    document,
    Array.from({ length: count }, (_, i) => i),
  );
  for (const page of copied) out.addPage(page);
  return { bytes: await out.save(), pages: count, sourcePages };
}

/** The cache's bounds: at most 4 sources, and min(16 MiB, a quarter of the in-memory limit) bytes in all. */
export function pageCacheBounds(limitBytes: number): { sources: number; bytes: number } {
  return { sources: 4, bytes: Math.max(0, Math.min(16 * MiB, Math.floor(limitBytes / 4))) };
}

/** Page-only PDFs per source and page count; the oldest source goes first when a bound is passed. */
export class PagePdfCache<K> {
  private readonly entries = new Map<K, Map<number, PageOnlyPdf>>();

  get(source: K, pages: number): PageOnlyPdf | undefined {
    const perSource = this.entries.get(source);
    const found = perSource?.get(pages);
    if (perSource && found) {
      // Used again: it becomes the newest.
      this.entries.delete(source);
      this.entries.set(source, perSource);
    }
    return found;
  }

  put(source: K, pages: number, pdf: PageOnlyPdf, limitBytes: number): void {
    const bounds = pageCacheBounds(limitBytes);
    if (pdf.bytes.byteLength > bounds.bytes) return;
    const perSource = this.entries.get(source) ?? new Map<number, PageOnlyPdf>();
    perSource.set(pages, pdf);
    this.entries.delete(source);
    this.entries.set(source, perSource);
    while (this.entries.size > bounds.sources || this.bytes() > bounds.bytes) {
      const oldest = this.entries.keys().next().value as K;
      this.entries.delete(oldest);
    }
  }

  bytes(): number {
    let total = 0;
    for (const perSource of this.entries.values()) for (const pdf of perSource.values()) total += pdf.bytes.byteLength;
    return total;
  }

  has(source: K): boolean {
    return this.entries.has(source);
  }
}
