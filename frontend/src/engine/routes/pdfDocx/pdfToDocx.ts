// PDF to an editable Word document inside the web view: every page read into a page model, the
// document's flow rebuilt from them, fonts matched to what this machine has, and the package
// written. A PDF that cannot be read ends with one sentence and leaves no file behind.
import { textKey } from '../../../i18n/translate';
import { fileStem } from '../../../paths/paths';
import { EngineError, failureText, isCancellation } from '../../errors';
import { throwIfConversionCancelled, yieldConversionTurn } from '../../jobRunner';
import { writeOwnedTempFile } from '../../tempFiles';
import type { EngineFile, FileResult, LogCallback } from '../../types';
import { loadPdfJs, openPdfDocument, withPage, type PdfDocument, type PdfJs } from '../../pdf/pdfjs';
import { readPdfBytes } from '../../pdf/readPdfBytes';
import { assertPdfPicturesWithinBudget } from '../../pdf/pdfPictures';
import { assertPdfStreamsWithinLimit } from '../../pdf/streamBudget';
import { buildDocumentModel } from './layout';
import type { PageModel } from './model';
import { canvasRegionRenderer, type RegionRenderer } from './pdfDocxFigures';
import { canvasFontDetector, createFontResolver, resolveLayoutFonts, type FontMapper } from './pdfDocxFonts';
import { pdfLibActualTextReader } from './pageContent';
import { readPageModel, type ReadOptions } from './readPage';
import { writeDocx } from './writeDocx';

export const DOCX_FAILED = textKey('PDF to Word conversion failed: {message}');
export const PDF_TO_DOCX_DOCUMENT_OPTIONS = { isOffscreenCanvasSupported: false, fontExtraProperties: true };

export interface PdfToDocxOptions {
  log: LogCallback;
  checkpoint?: () => Promise<void>;
  withPage?: typeof withPage;
  encodeImage?: ReadOptions['encodeImage'];
  resolveFont?: FontMapper;
  renderRegion?: RegionRenderer;
}

/** The Word document's bytes for an open PDF. */
export async function pdfDocumentToDocx(document: PdfDocument, pdfjs: PdfJs, options: PdfToDocxOptions): Promise<Uint8Array> {
  const { log } = options;
  const checkpoint = options.checkpoint ?? (async () => {});
  const visit = options.withPage ?? withPage;
  const pages: PageModel[] = [];
  const readActualText = pdfLibActualTextReader(() => document.getData());
  for (let p = 1; p <= document.numPages; p += 1) {
    await checkpoint();
    log(`Reading page ${p} of ${document.numPages}...`);
    const read = { encodeImage: options.encodeImage, renderRegion: options.renderRegion, readActualText, pageIndex: p - 1 };
    pages.push(await visit(document, p, (page) => readPageModel(page, pdfjs, read)));
  }
  await checkpoint();
  log('Rebuilding paragraphs, lists and tables...');
  let model = buildDocumentModel(pages);
  if (options.resolveFont) model = resolveLayoutFonts(model, options.resolveFont);
  const { info } = await document.getMetadata().catch(() => ({ info: {} as Record<string, unknown> }));
  const field = (key: string) => {
    const value = (info as Record<string, unknown> | undefined)?.[key];
    return typeof value === 'string' ? value : undefined;
  };
  await checkpoint();
  log('Writing the Word document...');
  return writeDocx(model, { title: field('Title'), author: field('Author'), subject: field('Subject') });
}

export async function convertPdfToDocx(file: EngineFile, log: LogCallback): Promise<FileResult> {
  try {
    log('Starting PDF to Word conversion...');
    const detector = canvasFontDetector();
    const resolveFont = detector ? createFontResolver(detector) : undefined;
    const renderRegion = canvasRegionRenderer();
    const bytes = await readPdfBytes(file);
    await assertPdfStreamsWithinLimit(bytes);
    await assertPdfPicturesWithinBudget(bytes, file.name);
    const pdfjs = await loadPdfJs();
    const docx = await openPdfDocument(
      bytes.slice(),
      (document) => pdfDocumentToDocx(document, pdfjs, { log, checkpoint: yieldConversionTurn, withPage, resolveFont, renderRegion }),
      PDF_TO_DOCX_DOCUMENT_OPTIONS,
    );
    throwIfConversionCancelled();
    const tempFilePath = await writeOwnedTempFile(docx, 'docx');
    log('PDF to Word conversion completed successfully!');
    return { tempFilePath, filename: `${fileStem(file.name)}.docx` };
  } catch (error) {
    if (isCancellation(error)) throw error;
    const message = failureText(error);
    log(`Error converting PDF to Word: ${message}`);
    throw new EngineError(DOCX_FAILED, { message });
  }
}
