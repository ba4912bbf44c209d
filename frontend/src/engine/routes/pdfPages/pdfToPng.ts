// PDF pages as PNG files, rendered by pdf.js on a canvas inside the web view (this platform has
// no native page renderer). pdf.js is loaded on first use, so the first paint stays small.
import { textKey } from '../../../i18n/translate';
import { fileStem } from '../../../paths/paths';
import { fs } from '../../../shell/components';
import { insideShell } from '../../../shell/invoke';
import { EngineError, failureText, isCancellation } from '../../errors';
import { throwIfConversionCancelled, yieldConversionTurn } from '../../jobRunner';
import { assertFileWithinMemoryLimit } from '../../memoryGuard';
import { removeOwnedTempFile, sourceBytes, writeOwnedTempFile } from '../../tempFiles';
import { type EngineFile, type FileResult, type LogCallback } from '../../types';
import { loadPdfJs } from '../../pdf/pdfjs';
import { assertPdfPicturesWithinBudget } from '../../pdf/pdfPictures';
import { PIXEL_BUDGET } from '../../pictures/pixelBudget';
import { BAD_PAGE } from './renderOptions';

export const PNG_FAILED = textKey('PDF to PNG conversion failed: {message}');
export const BAD_SCALE = textKey('Invalid PDF render resolution');
export const NO_SUCH_PAGE = textKey('PDF page {page} does not exist; document has {count} pages');
export const TOO_MANY_PAGES = textKey('The PDF has {count} pages; at most {limit} pages are turned into pictures at once');
export const NO_CANVAS = textKey('Could not create a canvas for PDF page rendering');
export const PAGE_TOO_LARGE = textKey('PDF page is too large to render safely');
export const NOT_ENCODED = textKey('Canvas could not encode PDF page {page} as PNG');

/**
 * The most pages one run turns into pictures: a long book has some hundreds, and each page is a
 * picture of its own to draw and keep (a document of 10,000 empty pages took 15 minutes for half
 * of them). A larger document is refused before its first page is drawn; one chosen page of it
 * still converts.
 */
export const MAX_PICTURE_PAGES = 1000;

export interface PageRenderOptions {
  scale?: number;
  page?: number;
  transparent?: boolean;
}

async function canvasPng(canvas: HTMLCanvasElement, page: number): Promise<Uint8Array> {
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new EngineError(NOT_ENCODED, { page });
  return new Uint8Array(await blob.arrayBuffer());
}

/**
 * Renders the chosen page (else every page) into converter-owned PNG files named "<stem>.png"
 * for one page and "<stem>-page-<p>.png" for several. The caller owns the files it gets.
 */
export async function pdfToPng(file: EngineFile, log: LogCallback, options: PageRenderOptions = {}): Promise<FileResult[]> {
  const scale = options.scale ?? 2;
  const made: FileResult[] = [];
  try {
    if (!Number.isFinite(scale) || scale < 0.25 || scale > 600 / 72) throw new EngineError(BAD_SCALE);
    if (options.page !== undefined && (!Number.isSafeInteger(options.page) || options.page < 1)) throw new EngineError(BAD_PAGE);
    log('Starting PDF to PNG conversion...');
    const { path } = file;
    // The native page renderer (render_pdf_pages) only answers that it is not available on
    // this platform, so pages are always rendered here.
    let bytes: Uint8Array;
    if (insideShell() && path) {
      log(`Reading PDF from: ${path}`);
      await assertFileWithinMemoryLimit(file);
      bytes = await fs.readFile(path);
    } else bytes = await sourceBytes(file);
    await assertPdfPicturesWithinBudget(bytes, file.name);
    log('Loading PDF document...');
    const library = await loadPdfJs();
    const task = library.getDocument({ data: bytes.slice(), isEvalSupported: false, maxImageSize: PIXEL_BUDGET });
    const document = await task.promise;
    try {
      const count = document.numPages;
      if (options.page !== undefined && options.page > count) throw new EngineError(NO_SUCH_PAGE, { page: options.page, count });
      if (options.page === undefined && count > MAX_PICTURE_PAGES) throw new EngineError(TOO_MANY_PAGES, { count, limit: MAX_PICTURE_PAGES });
      log(`PDF loaded successfully. Converting ${count} pages to PNG...`);
      const canvas = globalThis.document?.createElement('canvas');
      const context = canvas?.getContext('2d');
      if (!canvas || !context) throw new EngineError(NO_CANVAS);
      const pages = options.page !== undefined ? [options.page] : Array.from({ length: count }, (_, i) => i + 1);
      const single = pages.length === 1;
      const stem = fileStem(file.name);
      if (single) log('Converting single page to PNG...');
      try {
        for (const number of pages) {
          await yieldConversionTurn();
          if (!single) log(`Converting page ${number}/${count} to PNG...`);
          const page = await document.getPage(number);
          try {
            throwIfConversionCancelled();
            const viewport = page.getViewport({ scale });
            canvas.width = Math.max(1, Math.ceil(viewport.width - 0.0000001));
            canvas.height = Math.max(1, Math.ceil(viewport.height - 0.0000001));
            if (canvas.width * canvas.height > PIXEL_BUDGET) throw new EngineError(PAGE_TOO_LARGE);
            context.clearRect(0, 0, canvas.width, canvas.height);
            await page.render({ canvasContext: context, viewport, background: options.transparent ? 'rgba(0, 0, 0, 0)' : 'rgb(255, 255, 255)' })
              .promise;
          } finally {
            page.cleanup();
          }
          const png = await canvasPng(canvas, number);
          throwIfConversionCancelled();
          const saved = await writeOwnedTempFile(png, 'png');
          made.push({ tempFilePath: saved, filename: single ? `${stem}.png` : `${stem}-page-${number}.png` });
          log(`Created temporary output file: ${saved}`);
          if (!single) log(`Page ${number} converted successfully`);
        }
      } finally {
        canvas.width = 0;
        canvas.height = 0;
      }
      log(
        single
          ? 'Single page PDF to PNG conversion completed successfully!'
          : `Multi-page PDF to PNG conversion completed! Generated ${made.length} PNG files`,
      );
      return made;
    } finally {
      await document.destroy().catch(() => undefined);
    }
  } catch (error) {
    for (const page of made) await removeOwnedTempFile(page.tempFilePath).catch(() => undefined);
    if (isCancellation(error)) throw error;
    const message = failureText(error);
    log(`Error converting PDF to PNG: ${message}`);
    throw new EngineError(PNG_FAILED, { message });
  }
}
