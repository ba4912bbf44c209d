// The images a PDF paints, read from pdf.js's operator lists page by page and kept as PNG
// files, each turned or mirrored as the page draws it. One image that cannot be read is logged
// and skipped: losing it beats losing the text of the whole document.
import { cancellationError, failureText, isCancellation } from '../errors';
import { registerConversionStopper, throwIfConversionCancelled } from '../jobRunner';
import { removeOwnedTempFile, writeOwnedTempFile } from '../tempFiles';
import type { LogCallback } from '../types';
import { loadPdfJs, openPdfDocument, withPage, type PdfPage } from './pdfjs';
import { multiply, type Matrix } from './matrix';
import { isQuarterTurn, pixelsToPng, type DrawMatrix } from './pixelsToPng';

export interface ExtractedImage {
  tempFilePath: string;
  filename: string;
  pageNumber: number;
  width: number;
  height: number;
}

const OBJECT_WAIT_MS = 30_000;

export interface ImageObject {
  width?: number;
  height?: number;
  imgWidth?: number;
  imgHeight?: number;
  kind?: number;
  data?: unknown;
  bitmap?: { width?: number; height?: number; data?: unknown };
}

function summary(image: ImageObject): string {
  const data = image.data as { length?: number } | undefined;
  return JSON.stringify(
    {
      hasData: image.data !== undefined,
      hasWidth: image.width !== undefined,
      hasHeight: image.height !== undefined,
      dataLength: data?.length,
      width: image.width,
      height: image.height,
      kind: image.kind,
      keys: Object.keys(image),
    },
    null,
    2,
  );
}

/** A page's image object once pdf.js has decoded it, within `waitMs`; cancellation ends the wait. */
export function waitForObject(page: PdfPage, id: string, waitMs = OBJECT_WAIT_MS): Promise<ImageObject> {
  const objects = id.startsWith('g_') ? page.commonObjs : page.objs;
  if (objects.has(id)) return Promise.resolve(objects.get(id) as ImageObject);
  return new Promise<ImageObject>((resolve, reject) => {
    let unregister: () => void = () => {};
    const timer = setTimeout(() => {
      unregister();
      reject(new Error(`Timeout waiting for image object ${id}`));
    }, waitMs);
    unregister = registerConversionStopper(() => {
      clearTimeout(timer);
      reject(cancellationError());
    });
    objects.get(id, (value: unknown) => {
      clearTimeout(timer);
      unregister();
      resolve(value as ImageObject);
    });
  });
}

export function imageSize(image: ImageObject): { width: number; height: number } {
  const width = image.width ?? image.imgWidth ?? image.bitmap?.width ?? 0;
  const height = image.height ?? image.imgHeight ?? image.bitmap?.height ?? 0;
  if (!Number.isSafeInteger(width) || !Number.isSafeInteger(height) || width <= 0 || height <= 0)
    throw new Error('Embedded PDF image has invalid dimensions');
  return { width, height };
}

export function imagePixels(image: ImageObject): unknown {
  const pixels = image.data ?? image.bitmap?.data;
  if (pixels === undefined) throw new Error('Embedded PDF image has no decodable pixel data');
  return pixels;
}

export function safeStem(stem: string): string {
  return stem.replace(/[^A-Za-z0-9_.-]/g, '_');
}

export async function extractPdfImages(stem: string, log: LogCallback, bytes: Uint8Array): Promise<ExtractedImage[]> {
  log('Searching for embedded images...');
  log('Trying PDF.js for image extraction...');
  const made: ExtractedImage[] = [];
  const base = safeStem(stem);
  let counter = 1;
  const keep = async (png: Uint8Array, name: string, pageNumber: number, width: number, height: number) => {
    throwIfConversionCancelled();
    const tempFilePath = await writeOwnedTempFile(png, 'png');
    made.push({ tempFilePath, filename: name, pageNumber, width, height });
  };
  try {
    const { OPS } = await loadPdfJs();
    await openPdfDocument(
      bytes.slice(),
      async (document) => {
        for (let n = 1; n <= document.numPages; n += 1) {
          await withPage(document, n, async (page) => {
            const list = await page.getOperatorList();
            log(`Analyzing page ${n} operations...`);
            const seen = new Set<string>();
            // The drawing matrix, for the way each image is turned on the page.
            let ctm: DrawMatrix = [1, 0, 0, 1, 0, 0];
            const saved: DrawMatrix[] = [];
            const transform = (m: unknown) => {
              if (Array.isArray(m) && m.length === 6) ctm = multiply(ctm, m.map(Number) as Matrix);
            };
            for (let i = 0; i < list.fnArray.length; i += 1) {
              const op = list.fnArray[i];
              const args = list.argsArray[i] as unknown[];
              if (op === OPS.save) saved.push(ctm);
              else if (op === OPS.restore) ctm = saved.pop() ?? ctm;
              else if (op === OPS.transform) transform(args);
              else if (op === OPS.paintFormXObjectBegin) {
                saved.push(ctm);
                transform(args[0]);
              } else if (op === OPS.paintFormXObjectEnd) ctm = saved.pop() ?? ctm;
              else if (op === OPS.paintImageXObject || op === OPS.paintImageXObjectRepeat) {
                const id = String(args[0]);
                if (seen.has(id)) continue;
                seen.add(id);
                try {
                  log(`Found image XObject: ${id}`);
                  log(`Attempting to retrieve image object: ${id}`);
                  const image = await waitForObject(page, id);
                  log(`Successfully retrieved image object ${id}`);
                  log(`Image object ${id} structure: ${summary(image)}`);
                  const { width, height } = imageSize(image);
                  log(`Processing image ${id}: ${width}x${height}`);
                  const drawn = op === OPS.paintImageXObject ? ctm : undefined;
                  const png = await pixelsToPng(width, height, imagePixels(image), image.kind, undefined, drawn);
                  if (drawn && isQuarterTurn(drawn)) await keep(png, `${base}-image-${counter}.png`, n, height, width);
                  else await keep(png, `${base}-image-${counter}.png`, n, width, height);
                  log(`Extracted image ${counter} from page ${n} (${width}x${height})`);
                  counter += 1;
                } catch (error) {
                  throwIfConversionCancelled();
                  log(`Failed to process image ${id}: ${error instanceof Error ? error.message : String(error)}`);
                }
              } else if (op === OPS.paintInlineImageXObject || op === OPS.paintInlineImageXObjectGroup) {
                try {
                  log('Found inline image operation');
                  const image = (args[0] ?? {}) as ImageObject;
                  log(`Inline image data structure: ${summary(image)}`);
                  const { width, height } = imageSize(image);
                  log(`Found inline image: ${width}x${height}`);
                  const png = await pixelsToPng(width, height, imagePixels(image), image.kind, undefined, ctm);
                  if (isQuarterTurn(ctm)) await keep(png, `${base}-inline-${counter}.png`, n, height, width);
                  else await keep(png, `${base}-inline-${counter}.png`, n, width, height);
                  log(`Extracted inline image ${counter} from page ${n} (${width}x${height})`);
                  counter += 1;
                } catch (error) {
                  throwIfConversionCancelled();
                  log(`Failed to process inline image: ${error instanceof Error ? error.message : String(error)}`);
                }
              }
            }
          });
        }
      },
      { isOffscreenCanvasSupported: false },
    );
  } catch (error) {
    await removeImages(made);
    if (isCancellation(error)) throw error;
    const message = failureText(error);
    log(`PDF.js extraction failed: ${message}`);
    throw new Error(`PDF.js image extraction failed: ${message}`, { cause: error });
  }
  log(`PDF.js extraction complete: ${made.length} images found`);
  if (made.length === 0) log('No embedded images found in PDF');
  return made;
}

export async function removeImages(images: readonly { tempFilePath: string }[]): Promise<void> {
  for (const image of images) await removeOwnedTempFile(image.tempFilePath).catch(() => undefined);
}
