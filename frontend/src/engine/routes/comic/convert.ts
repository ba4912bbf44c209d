// Comic conversions in the web view: comic to PDF, PDF to comic, comic to comic and comic to
// page images. ZIP comics and plain TAR comics are read in place; RAR comics, compressed TAR
// comics and TAR files the strict reader cannot take go to the bounded archive worker.
import { textKey } from '../../../i18n/translate';
import { fileStem } from '../../../paths/paths';
import { insideShell } from '../../../shell/invoke';
import { EngineError } from '../../errors';
import { throwIfConversionCancelled, yieldConversionTurn } from '../../jobRunner';
import { removeOwnedTempFile, sourceBytes, writeOwnedTempFile } from '../../tempFiles';
import { type FileResult, type LogCallback, type RouteContext } from '../../types';
import { openPdfDocument, withPage } from '../../pdf/pdfjs';
import { assertPdfPicturesWithinBudget } from '../../pdf/pdfPictures';
import { extractWithArchiveWorker, INVALID_ENTRIES, LibarchiveWorkerError, type ArchiveWorkerOptions } from './archiveWorker';
import { inflateWithin } from '../../bytes';
import { jpegOrientation } from '../../pictures/imageTypes';
import { decodeWithWebView } from '../../pictures/pagePictures';
import { assertPictureWithinBudget } from '../../pictures/pixelBudget';
import { assertSoundPng } from '../../pictures/pngCheck';
import { EXIF_TURNS, sideways, turnedDrawing, turnsPlainly } from '../../pictures/turnedDrawing';
import {
  archiveName,
  isPageEntry,
  MAX_EXPANDED_BYTES,
  naturalCompare,
  NO_IMAGES,
  PAGE_DAMAGED,
  pageOf,
  readZipPages,
  TOO_LARGE,
  type ComicPage,
} from '../../comicPages';
import { matchesRecord, rarFileRecords, withDistinctRar4Names } from './rarChecksums';
import { CbtArchiveCompatibilityError, readStrictTar, writeTar } from './tar';

export const NO_PAGE_CANVAS = textKey('Could not create a canvas for comic page {page}');
export const NO_PDF_CANVAS = textKey('Could not create a canvas for PDF page rendering');
export const PDF_PAGE_NOT_ENCODED = textKey('Could not encode PDF page {page}');
export const UNSUPPORTED_COMIC_OUTPUT = textKey('Unsupported output comic format: {format}');
export const UNSUPPORTED_IMAGE_OUTPUT = textKey('Unsupported comic image output format: {format}');
export const NO_CONVERSION_CANVAS = textKey('Could not create a canvas for comic page conversion');
export const NOT_ENCODED = textKey('Could not encode {type}');
export const REPEATED_PAGE = textKey('This RAR archive holds {name} more than once in a row, and its copies cannot be read as pages of their own.');

// gzip, bzip2, xz, Zstandard, compress, lzip
const COMPRESSED: readonly number[][] = [
  [0x1f, 0x8b],
  [0x42, 0x5a, 0x68],
  [0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00],
  [0x28, 0xb5, 0x2f, 0xfd],
  [0x1f, 0x9d],
  [0x4c, 0x5a, 0x49, 0x50],
];

export function isCompressed(bytes: Uint8Array): boolean {
  return COMPRESSED.some((sig) => sig.every((b, i) => bytes[i] === b));
}

const isGzip = (bytes: Uint8Array) => bytes[0] === 0x1f && bytes[1] === 0x8b;

// The TAR inside a gzip CBT: the pages' limit plus room for the headers of every entry.
export const MAX_CBT_TAR_BYTES = MAX_EXPANDED_BYTES + 64 * 1024 * 1024;

/** A gzip CBT's TAR, unpacked here and counted as it comes, so no header's size is believed. */
function gunzipCbt(bytes: Uint8Array, name: string): Uint8Array {
  let tar: Uint8Array | null;
  try {
    tar = inflateWithin(bytes, MAX_CBT_TAR_BYTES);
  } catch {
    throw new EngineError(PAGE_DAMAGED, { name });
  }
  if (tar === null) throw new EngineError(TOO_LARGE, { limit: MAX_CBT_TAR_BYTES });
  return tar;
}

export const mediaTypes: Readonly<Record<string, string>> = { cbz: 'application/vnd.comicbook+zip', cbt: 'application/x-cbt' };

async function readSource(context: RouteContext, log: LogCallback): Promise<Uint8Array> {
  const { path } = context.file;
  if (insideShell() && path) log(`Reading comic from: ${path}`);
  else log('Reading comic from the selected file');
  return sourceBytes(context.file);
}

/**
 * The image entries the archive worker answered, in reading order. Entry names are data: only
 * the last component of a name makes the page's name, and the path only orders the pages. The
 * worker does not check a RAR entry's CRC-32, so each page is checked here against its header.
 */
export async function readArchiveWorkerPages(bytes: Uint8Array, options: ArchiveWorkerOptions = {}): Promise<ComicPage[]> {
  const renamed = withDistinctRar4Names(bytes);
  const entries = await extractWithArchiveWorker(new Blob([(renamed ?? bytes).slice()]), options);
  const records = rarFileRecords(bytes);
  const files = entries.filter((entry) => entry?.type === 'FILE');
  // Entries the worker answered as one: a repeated name it was not given changed.
  const merged = records.find((record, i) => i > 0 && record.name === records[i - 1]!.name && isPageEntry(record.name));
  if (merged && files.length < records.length) throw new EngineError(REPEATED_PAGE, { name: merged.name });
  // Where names were changed for the worker, the pages take the archive's own.
  const named = renamed && records.length === files.length ? records : undefined;
  const found: { order: string; page: ComicPage }[] = [];
  for (const [index, entry] of files.entries()) {
    if (typeof entry.fileName !== 'string') continue;
    const order = named ? named[index]!.name : typeof entry.path === 'string' ? entry.path : entry.fileName;
    const fileName = named ? (order.split('/').pop() ?? '') : entry.fileName;
    if (!isPageEntry(order) || !isPageEntry(fileName)) continue;
    if (!(entry.fileData instanceof Uint8Array)) throw new LibarchiveWorkerError(INVALID_ENTRIES);
    // The worker reads sizes in 32 bits: a page of 4 GiB comes back empty.
    if (entry.fileData.length === 0) throw new EngineError(PAGE_DAMAGED, { name: fileName });
    if (!matchesRecord(records, files.length, index, order, entry.fileData)) throw new EngineError(PAGE_DAMAGED, { name: fileName });
    found.push({ order, page: pageOf(fileName, entry.fileData) });
  }
  found.sort((a, b) => naturalCompare(a.order, b.order));
  const pages: ComicPage[] = [];
  for (const { page } of found) {
    await yieldConversionTurn();
    pages.push(page);
  }
  return pages;
}

/** The pages of a comic source, in reading order. */
export async function readComicPages(context: RouteContext, options: ArchiveWorkerOptions = {}): Promise<ComicPage[]> {
  const log = context.onLog;
  const ext = context.file.format;
  log(`Extracting images from ${ext.toUpperCase()} archive...`);
  const bytes = await readSource(context, log);
  const viaWorker = () => readArchiveWorkerPages(bytes, { log, ...options });
  let pages: ComicPage[];
  if (ext === 'cbz') pages = await readZipPages(bytes);
  else if (ext === 'cbt' && isGzip(bytes)) {
    log('Reading gzip CBT pages with the in-process TAR parser...');
    try {
      pages = readStrictTar(gunzipCbt(bytes, context.file.name), context.file.name);
    } catch (error) {
      if (!(error instanceof CbtArchiveCompatibilityError)) throw error;
      log(`This CBT needs compatibility decoding (${error.message}); trying the bounded archive worker...`);
      pages = await viaWorker();
    }
  } else if (ext === 'cbt' && isCompressed(bytes)) {
    log('Reading compressed CBT pages with the bounded archive worker...');
    pages = await viaWorker();
  } else if (ext === 'cbt') {
    log('Reading CBT pages with the in-process TAR parser...');
    try {
      pages = readStrictTar(bytes, context.file.name);
    } catch (error) {
      if (!(error instanceof CbtArchiveCompatibilityError)) throw error;
      log(`This CBT needs compatibility decoding (${error.message}); trying the bounded archive worker...`);
      pages = await viaWorker();
    }
  } else pages = await viaWorker();
  if (pages.length === 0) throw new EngineError(NO_IMAGES);
  log(`Found ${pages.length} pages`);
  return pages;
}

/** The pages as a CBZ or CBT archive, named 0001.<ext> onwards. */
export async function writeComicArchive(pages: readonly ComicPage[], format: string): Promise<Uint8Array> {
  if (format === 'cbt') return writeTar(pages.map((p, i) => ({ name: archiveName(p, i), data: p.data })));
  if (format !== 'cbz') throw new EngineError(UNSUPPORTED_COMIC_OUTPUT, { format });
  const { default: JSZip } = await import('jszip');
  const zip = new JSZip();
  for (const [i, page] of pages.entries()) {
    await yieldConversionTurn();
    zip.file(archiveName(page, i), page.data);
  }
  return zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE', compressionOptions: { level: 6 } }, () => throwIfConversionCancelled());
}

async function saved(bytes: Uint8Array, extension: string, filename: string): Promise<FileResult> {
  throwIfConversionCancelled();
  return { tempFilePath: await writeOwnedTempFile(bytes, extension), filename };
}

const mime = (ext: string) => (ext === 'jpg' || ext === 'jpeg' ? 'image/jpeg' : ext === 'tif' || ext === 'tiff' ? 'image/tiff' : `image/${ext}`);

/** A page decoded by the web view and drawn on a fresh canvas (white first when asked). */
async function pageCanvas(page: ComicPage, white: boolean, failure: () => EngineError): Promise<HTMLCanvasElement> {
  const bitmap = await createImageBitmap(new Blob([page.data.slice()], { type: mime(page.ext) }));
  try {
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const context = canvas.getContext('2d');
    if (!context) throw failure();
    if (white) {
      context.fillStyle = '#ffffff';
      context.fillRect(0, 0, canvas.width, canvas.height);
    }
    context.drawImage(bitmap, 0, 0);
    return canvas;
  } finally {
    bitmap.close();
  }
}

async function encode(canvas: HTMLCanvasElement, type: string, quality?: number): Promise<Uint8Array | null> {
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, type, quality));
  canvas.width = 0;
  canvas.height = 0;
  return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
}

export async function comicToPdf(context: RouteContext): Promise<FileResult> {
  const log = context.onLog;
  log('Starting Comic to PDF conversion...');
  const pages = await readComicPages(context);
  const { PDFDocument, degrees } = await import('pdf-lib');
  const pdf = await PDFDocument.create();
  for (const [i, page] of pages.entries()) {
    await yieldConversionTurn();
    log(`Embedding page ${i + 1}/${pages.length}...`);
    let image;
    // The PDF library decodes a PNG page whole, and every reader of the PDF decodes each page.
    assertPictureWithinBudget(page.data, context.file.name, true);
    // A photo's page is shown the way its EXIF orientation turns it; a mirrored one is drawn
    // upright by the web view. The PDF library's decoder never returns from some damaged PNGs:
    // each is checked whole first. An animated one is drawn by the web view, as other formats are.
    const jpeg = page.ext === 'jpg' || page.ext === 'jpeg';
    const orientation = jpeg ? jpegOrientation(page.data) : 1;
    if (jpeg && turnsPlainly(orientation)) image = await pdf.embedJpg(page.data);
    else if (jpeg) image = await pdf.embedPng(await decodeWithWebView(page.data, 'image/jpeg'));
    else if (page.ext === 'png' && !assertSoundPng(page.data, page.name).animated) image = await pdf.embedPng(page.data);
    else {
      const failure = () => new EngineError(NO_PAGE_CANVAS, { page: i + 1 });
      const png = await encode(await pageCanvas(page, false, failure), 'image/png');
      if (!png) throw failure();
      image = await pdf.embedPng(png);
    }
    const turn = jpeg ? (EXIF_TURNS[orientation] ?? 0) : 0;
    const shown = sideways(turn) ? { width: image.height, height: image.width } : { width: image.width, height: image.height };
    pdf.addPage([shown.width, shown.height]).drawImage(image, { ...turnedDrawing(turn, { x: 0, y: 0, ...shown }), rotate: degrees(turn) });
  }
  log('Saving PDF...');
  const bytes = await pdf.save();
  log(`Comic to PDF conversion complete! ${pages.length} pages`);
  return saved(bytes, 'pdf', `${fileStem(context.file.name)}.pdf`);
}

export async function pdfToComic(context: RouteContext, format: string): Promise<FileResult> {
  const log = context.onLog;
  log(`Starting PDF to ${format.toUpperCase()} conversion...`);
  const { path } = context.file;
  log(insideShell() && path ? `Reading PDF from: ${path}` : 'Reading PDF from the selected file');
  const bytes = await sourceBytes(context.file);
  await assertPdfPicturesWithinBudget(bytes, context.file.name);
  throwIfConversionCancelled();
  const pages = await openPdfDocument(bytes, async (document) => {
    const count = document.numPages;
    log(`PDF loaded: ${count} pages`);
    const canvas = globalThis.document?.createElement('canvas');
    const context2d = canvas?.getContext('2d');
    if (!canvas || !context2d) throw new EngineError(NO_PDF_CANVAS);
    const out: ComicPage[] = [];
    try {
      for (let p = 1; p <= count; p += 1) {
        log(`Rendering page ${p}/${count}...`);
        const jpeg = await withPage(document, p, async (page) => {
          const viewport = page.getViewport({ scale: 2 });
          canvas.width = Math.max(1, Math.ceil(viewport.width));
          canvas.height = Math.max(1, Math.ceil(viewport.height));
          await page.render({ canvasContext: context2d, viewport, background: 'rgb(255, 255, 255)' }).promise;
          const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.9));
          if (!blob) throw new EngineError(PDF_PAGE_NOT_ENCODED, { page: p });
          return new Uint8Array(await blob.arrayBuffer());
        });
        out.push({ name: `${p}.jpg`, data: jpeg, ext: 'jpg' });
      }
    } finally {
      canvas.width = 0;
      canvas.height = 0;
    }
    return out;
  });
  log(`Creating ${format.toUpperCase()} archive...`);
  const archive = await writeComicArchive(pages, format);
  log(`PDF to ${format.toUpperCase()} conversion complete! ${pages.length} pages`);
  return saved(archive, format, `${fileStem(context.file.name)}.${format}`);
}

export async function comicToComic(context: RouteContext, format: string): Promise<FileResult> {
  const log = context.onLog;
  log(`Starting ${context.file.format.toUpperCase()} to ${format.toUpperCase()} conversion...`);
  const pages = await readComicPages(context);
  log(`Creating ${format.toUpperCase()} archive with ${pages.length} pages...`);
  const archive = await writeComicArchive(pages, format);
  log(`Conversion complete! ${pages.length} pages`);
  return saved(archive, format, `${fileStem(context.file.name)}.${format}`);
}

const sameKind = (a: string, b: string) => a === b || ((a === 'jpg' || a === 'jpeg') && (b === 'jpg' || b === 'jpeg'));

export async function comicToImages(context: RouteContext, format: string): Promise<FileResult[]> {
  const log = context.onLog;
  log('Extracting images from comic archive...');
  if (format !== 'jpg' && format !== 'jpeg' && format !== 'png') throw new EngineError(UNSUPPORTED_IMAGE_OUTPUT, { format });
  const pages = await readComicPages(context);
  const stem = fileStem(context.file.name);
  const made: FileResult[] = [];
  try {
    for (const [i, page] of pages.entries()) {
      await yieldConversionTurn();
      log(`Converting comic page ${i + 1}/${pages.length} from ${page.ext.toUpperCase()} to ${format.toUpperCase()}...`);
      let data = page.data;
      if (!sameKind(page.ext, format)) {
        const type = format === 'png' ? 'image/png' : 'image/jpeg';
        assertPictureWithinBudget(page.data, context.file.name, true);
        const canvas = await pageCanvas(page, type === 'image/jpeg', () => new EngineError(NO_CONVERSION_CANVAS));
        const encoded = await encode(canvas, type, type === 'image/jpeg' ? 0.92 : undefined);
        if (!encoded) throw new EngineError(NOT_ENCODED, { type });
        data = encoded;
      }
      made.push(await saved(data, format, `${stem}-page-${String(i + 1).padStart(4, '0')}.${format}`));
    }
  } catch (error) {
    for (const result of made) await removeOwnedTempFile(result.tempFilePath).catch(() => undefined);
    throw error;
  }
  log(`Extracted and converted ${made.length} images to ${format.toUpperCase()}`);
  return made;
}
