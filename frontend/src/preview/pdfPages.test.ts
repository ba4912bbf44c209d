import { PDFDocument } from 'pdf-lib';
import { describe, expect, test } from 'vitest';
import { NO_PAGES, PAGE_COUNT_RANGE, PagePdfCache, pageCacheBounds, pageOnlyPdf, type PageOnlyPdf } from './pdfPages';

const MiB = 1024 * 1024;

async function pdfOf(pages: number): Promise<Uint8Array> {
  const document = await PDFDocument.create();
  for (let i = 0; i < pages; i += 1) document.addPage([100 + i, 100]);
  return document.save({ addDefaultPage: false });
}

describe('page-only PDFs', () => {
  test.each([
    [5, 1, 1],
    [5, 3, 3],
    [2, 3, 2],
  ])('of %d pages, the first %d give %d', async (sourcePages, asked, copied) => {
    const made = await pageOnlyPdf(await pdfOf(sourcePages), asked);
    expect(made).toMatchObject({ pages: copied, sourcePages });
    const reread = await PDFDocument.load(made.bytes);
    // The pages are the first ones, in order (their widths tell them apart).
    expect(reread.getPages().map((p) => p.getWidth())).toEqual(Array.from({ length: copied }, (_, i) => 100 + i));
  });

  test.each([
    [0, PAGE_COUNT_RANGE],
    [4, PAGE_COUNT_RANGE],
    [1.5, PAGE_COUNT_RANGE],
  ])('%d pages are refused', async (pages, message) => {
    await expect(pageOnlyPdf(await pdfOf(2), pages)).rejects.toThrow(message);
  });

  test('a PDF without pages has nothing to preview', async () => {
    await expect(pageOnlyPdf(await pdfOf(0), 1)).rejects.toThrow(NO_PAGES);
  });
});

describe('the page-only PDF cache', () => {
  const pdf = (bytes: number): PageOnlyPdf => ({ bytes: new Uint8Array(bytes), pages: 1, sourcePages: 1 });

  test.each([
    [100 * MiB, 16 * MiB],
    [40 * MiB, 10 * MiB],
    [3, 0],
  ])('under a limit of %d bytes holds %d bytes', (limit, bytes) => {
    expect(pageCacheBounds(limit)).toEqual({ sources: 4, bytes });
  });

  test('at most four sources, the oldest used going first', () => {
    const cache = new PagePdfCache<string>();
    for (const source of ['a', 'b', 'c', 'd']) cache.put(source, 1, pdf(10), 100 * MiB);
    expect(cache.get('a', 1)).toBeDefined();
    cache.put('e', 1, pdf(10), 100 * MiB);
    expect(['a', 'b', 'c', 'd', 'e'].filter((s) => cache.has(s))).toEqual(['a', 'c', 'd', 'e']);
  });

  test('at most a quarter of the limit in all; a PDF past it alone is not kept', () => {
    const limit = 40 * MiB;
    const cache = new PagePdfCache<string>();
    cache.put('a', 1, pdf(4 * MiB), limit);
    cache.put('a', 3, pdf(4 * MiB), limit);
    cache.put('b', 1, pdf(4 * MiB), limit);
    expect(cache.has('a')).toBe(false);
    expect(cache.bytes()).toBe(4 * MiB);
    cache.put('c', 1, pdf(11 * MiB), limit);
    expect(cache.has('c')).toBe(false);
    expect(cache.bytes()).toBe(4 * MiB);
  });
});
