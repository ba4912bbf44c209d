// pdf.js for every PDF routine of the engine: loaded on first use, one shared pdf.js worker
// leased by the documents that are open and ended 30 s after its last user, and the two
// routines that open a document under the current conversion's cancellation and visit a page.
import { cancellationError } from '../errors';
import { PIXEL_BUDGET } from '../pictures/pixelBudget';
import { currentConversionSignal, registerConversionStopper, throwIfConversionCancelled, yieldConversionTurn } from '../jobRunner';

export type PdfJs = typeof import('pdfjs-dist');
export type PdfDocument = import('pdfjs-dist').PDFDocumentProxy;
export type PdfPage = import('pdfjs-dist').PDFPageProxy;

export const PDFJS_VERSION = '4.6.82';
const WORKER_IDLE_MS = 30_000;

let library: Promise<PdfJs> | null = null;

export function loadPdfJs(): Promise<PdfJs> {
  library ??= (async () => {
    const [pdfjs, worker] = await Promise.all([import('pdfjs-dist'), import('pdfjs-dist/build/pdf.worker.min.mjs?url')]);
    pdfjs.GlobalWorkerOptions.workerSrc = `${worker.default}?pdfjs=${PDFJS_VERSION}`;
    return pdfjs;
  })();
  library.catch(() => (library = null));
  return library;
}

/** Tests under Node hand in pdf.js's legacy build, whose worker runs in the same thread. */
export function setPdfJsForTests(pdfjs: PdfJs | null): void {
  library = pdfjs ? Promise.resolve(pdfjs) : null;
  releaseSharedWorker();
}

let shared: { worker: InstanceType<PdfJs['PDFWorker']>; users: number; idle: ReturnType<typeof setTimeout> | null } | null = null;

function releaseSharedWorker(): void {
  if (shared?.idle) clearTimeout(shared.idle);
  shared?.worker.destroy();
  shared = null;
}

/** A lease on the shared pdf.js worker; it ends 30 s after the last lease is released. */
export function leasePdfWorker(pdfjs: PdfJs): { worker: InstanceType<PdfJs['PDFWorker']>; release: () => void } {
  shared ??= { worker: new pdfjs.PDFWorker(), users: 0, idle: null };
  const lease = shared;
  if (lease.idle) clearTimeout(lease.idle);
  lease.idle = null;
  lease.users += 1;
  let released = false;
  return {
    worker: lease.worker,
    release: () => {
      if (released) return;
      released = true;
      lease.users -= 1;
      if (lease.users === 0 && shared === lease) {
        lease.idle = setTimeout(() => shared === lease && lease.users === 0 && releaseSharedWorker(), WORKER_IDLE_MS);
        // A lingering worker must not keep a test process alive.
        (lease.idle as { unref?: () => void }).unref?.();
      }
    },
  };
}

/**
 * Opens the bytes with pdf.js, runs `work`, and always releases the document. A cancel ends
 * the loading task at once; untrusted files never get pdf.js's eval path.
 */
export async function openPdfDocument<T>(
  bytes: Uint8Array,
  work: (document: PdfDocument) => Promise<T>,
  options: Record<string, unknown> = {},
): Promise<T> {
  await yieldConversionTurn();
  const pdfjs = await loadPdfJs();
  const lease = leasePdfWorker(pdfjs);
  let task: ReturnType<PdfJs['getDocument']>;
  try {
    throwIfConversionCancelled();
    // A picture over the pixel budget is left out of the page rather than decoded whole.
    task = pdfjs.getDocument({ data: bytes, worker: lease.worker, isEvalSupported: false, maxImageSize: PIXEL_BUDGET, ...options });
  } catch (error) {
    lease.release();
    throw error;
  }
  let destroyed: Promise<void> | null = null;
  const destroyTask = () => (destroyed ??= task.destroy().catch(() => undefined));
  let unregister: () => void = () => {};
  const cancelled = new Promise<never>((_, reject) => {
    try {
      unregister = registerConversionStopper(() => {
        reject(cancellationError());
        void destroyTask();
      });
    } catch (error) {
      reject(error);
    }
  });
  cancelled.catch(() => undefined);
  let document: PdfDocument | null = null;
  let failure: { error: unknown } | null = null;
  let cleanupFailure: { error: unknown } | null = null;
  let result: T | undefined;
  try {
    document = await Promise.race([task.promise, cancelled]);
    result = await Promise.race([work(document), cancelled]);
  } catch (error) {
    failure = { error };
  } finally {
    unregister();
    try {
      if (currentConversionSignal()?.aborted || !document) await destroyTask();
      else {
        await document.cleanup();
        await document.destroy();
      }
    } catch (error) {
      cleanupFailure = { error };
    }
    lease.release();
  }
  throwIfConversionCancelled();
  if (failure) throw failure.error;
  if (cleanupFailure) throw cleanupFailure.error;
  return result as T;
}

/** Visits one page and always cleans it up; the error of `work` wins over a clean-up error. */
export async function withPage<T>(document: PdfDocument, pageNumber: number, work: (page: PdfPage) => Promise<T>): Promise<T> {
  await yieldConversionTurn();
  const page = await document.getPage(pageNumber);
  let result: T;
  try {
    throwIfConversionCancelled();
    result = await work(page);
  } catch (error) {
    try {
      page.cleanup();
    } catch {
      // The error of `work` is the one that tells what went wrong.
    }
    throw error;
  }
  page.cleanup();
  return result;
}
