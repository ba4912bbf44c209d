// The first page of a PDF drawn for a preview. The document is opened on the engine's shared
// pdf.js worker but outside any conversion, so a preview conversion being cancelled beside it
// never cuts a poster short.
import type { SourceParts } from '../../engine/types';
import { leasePdfWorker, loadPdfJs } from '../../engine/pdf/pdfjs';
import { PIXEL_BUDGET } from '../../engine/pictures/pixelBudget';
import type { PictureSize } from '../../engine/pictures/pictureSize';
import { cappedScale, fail, PDF_NOT_RENDERED, pdfPageScale, PreviewError } from './rules';

const MiB = 1024 * 1024;

export interface PageSize {
  longSide: number;
  maxScale: number;
  capBytes: number;
}

/** A document's first page: the long side at most 720 pixels at 1.5 × at most, within 8 MiB. */
export const DOCUMENT_PAGE: PageSize = { longSide: 720, maxScale: 1.5, capBytes: 8 * MiB };
/** A record's poster: 480 pixels on the long side, within 4 MiB. */
export const POSTER_PAGE: PageSize = { longSide: 480, maxScale: Number.POSITIVE_INFINITY, capBytes: 4 * MiB };

/** Thrown when the caller gave the page up (`signal`) before it was drawn. */
export class RenderAbandoned extends Error {
  constructor() {
    super('The page render was given up.');
    this.name = 'RenderAbandoned';
  }
}

/**
 * Draws the first page into a canvas. Aborting `signal` ends the work at once (the document is
 * destroyed on the worker, a render under way is cancelled) and rejects with `RenderAbandoned`.
 */
export async function renderFirstPdfPage(bytes: Uint8Array, size: PageSize, signal?: AbortSignal): Promise<HTMLCanvasElement> {
  if (signal?.aborted) throw new RenderAbandoned();
  const pdfjs = await loadPdfJs();
  if (signal?.aborted) throw new RenderAbandoned();
  const lease = leasePdfWorker(pdfjs);
  const task = pdfjs.getDocument({ data: bytes, worker: lease.worker, isEvalSupported: false, maxImageSize: PIXEL_BUDGET });
  let rendering: { cancel(): void } | undefined;
  const abandon = () => {
    rendering?.cancel();
    void task.destroy().catch(() => undefined);
  };
  signal?.addEventListener('abort', abandon, { once: true });
  try {
    const document = await task.promise;
    const page = await document.getPage(1);
    try {
      const base = page.getViewport({ scale: 1 });
      const scale = cappedScale(base.width, base.height, pdfPageScale(base.width, base.height, size.longSide, size.maxScale), size.capBytes);
      const viewport = page.getViewport({ scale });
      const canvas = window.document.createElement('canvas');
      canvas.width = Math.ceil(viewport.width);
      canvas.height = Math.ceil(viewport.height);
      const context = canvas.getContext('2d');
      if (!context || canvas.width === 0 || canvas.height === 0) return fail(PDF_NOT_RENDERED);
      if (signal?.aborted) throw new RenderAbandoned();
      const drawing = page.render({ canvasContext: context, viewport });
      rendering = drawing;
      await drawing.promise;
      if (signal?.aborted) throw new RenderAbandoned();
      return canvas;
    } finally {
      page.cleanup();
    }
  } catch (error) {
    if (error instanceof PreviewError) throw error;
    if (signal?.aborted) throw new RenderAbandoned();
    console.warn('Could not render the first PDF page:', error);
    return fail(PDF_NOT_RENDERED);
  } finally {
    signal?.removeEventListener('abort', abandon);
    await task.destroy().catch(() => undefined);
    lease.release();
  }
}

export interface PdfPoster {
  png: Blob;
  /** The largest picture the file declares: the page is drawn without one over the pixel budget. */
  largest: PictureSize | undefined;
}

const posters = new WeakMap<object, Promise<PdfPoster>>();

/** The first page of a PDF record as a PNG, drawn once per record, and the file's largest picture. */
export function pdfPreviewPoster(file: SourceParts): Promise<PdfPoster> {
  let poster = posters.get(file);
  if (!poster) {
    poster = (async () => {
      if (!file.arrayBuffer) return fail(PDF_NOT_RENDERED);
      const bytes = new Uint8Array(await file.arrayBuffer());
      // The picture scan (and the Deflate reader under it) loads with the first PDF shown, not
      // with the window.
      const { largestPdfPicture } = await import('../../engine/pdf/pdfPictures');
      const largest = await largestPdfPicture(bytes);
      const canvas = await renderFirstPdfPage(bytes, POSTER_PAGE);
      const png = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
      return png ? { png, largest } : fail(PDF_NOT_RENDERED);
    })();
    posters.set(file, poster);
    // A failed poster may be tried again, for example after the limit in Settings changed.
    poster.catch(() => posters.delete(file));
  }
  return poster;
}

let warmed = false;

/** Loads pdf.js and the Word renderer ahead of the first document preview; the main window calls it once. */
export function warmDocumentPreviews(): void {
  if (warmed) return;
  warmed = true;
  void loadPdfJs().catch(() => undefined);
  void import('docx-preview').catch(() => undefined);
}
