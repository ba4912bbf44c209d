// The routes' work that the conversion worker runs off the window's thread, registered for it
// here as the routes are for the dispatcher.
import type { Operations } from '../worker/workerOperations';

/** The modules load only when their operation arrives. */
export const lazyOperations: Operations = {
  async compressPdf(bytes, level, log) {
    const { compressPdfBrowser } = await import('./pdfCompress/pdf_compress_browser');
    return compressPdfBrowser(bytes, level, log);
  },
  async pdfMarkdown(bytes) {
    const { pdfMarkdownText } = await import('./pdfRead/pdf2mdText');
    return pdfMarkdownText(bytes);
  },
};
