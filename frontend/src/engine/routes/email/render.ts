// Drawing a message: its sanitised HTML in an off-screen frame that may run no script and
// reach no network, then painted to a canvas. The PDF is made from that canvas, cut into A4
// pages, so the message never leaves the frame for the program's own page.
import { textKey } from '../../../i18n/translate';
import { httpFetch } from '../../../shell/components';
import { insideShell } from '../../../shell/invoke';
import { EngineError, failureText } from '../../errors';
import { currentConversionSignal, throwIfConversionCancelled, yieldConversionTurn } from '../../jobRunner';
import type { LogCallback } from '../../types';
import { pictureSize } from '../../pictures/pictureSize';
import { overPixelBudget, PIXEL_BUDGET } from '../../pictures/pixelBudget';

export const NO_RENDER_DOCUMENT = textKey('Failed to create isolated email render document');

export interface EmailRenderOptions {
  downloadImages: boolean;
  width: number;
  scale: number;
}

export const FRAME_POLICY = "default-src 'none'; img-src data: blob:; style-src 'unsafe-inline'";

const IMAGE_STYLE =
  '*{color:#000000 !important;background-color:transparent !important;border-color:#808080 !important}' +
  'html,body{margin:0;width:WIDTHpx}body{box-sizing:border-box;font-family:Arial,sans-serif;background:#ffffff !important;padding:20px;overflow-wrap:anywhere}' +
  'img{max-width:100%;height:auto}';
const PDF_STYLE = 'body{font-family:Arial,sans-serif;background:#ffffff;margin:0;padding:20px;overflow-wrap:anywhere}img{max-width:100%;height:auto}';

// A downloaded picture larger than this is left out rather than held in memory.
const MAX_IMAGE_BYTES = 20 * 1024 * 1024;

function base64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

/** Web pictures the sanitiser set aside, fetched through the shell when the user asked for them. */
export async function downloadExternalImages(body: HTMLElement, options: EmailRenderOptions, log: LogCallback): Promise<void> {
  const images = [...body.querySelectorAll('img[data-remote-src]')] as HTMLImageElement[];
  if (!insideShell() || !options.downloadImages) {
    for (const image of images) image.removeAttribute('data-remote-src');
    return;
  }
  log('Downloading external images through the application HTTP component...');
  log(`Found ${images.length} external images to download`);
  for (const [i, image] of images.entries()) {
    await yieldConversionTurn();
    const url = image.getAttribute('data-remote-src')!;
    image.removeAttribute('data-remote-src');
    log(`Fetching image ${i + 1}/${images.length}: ${url.slice(0, 80)}...`);
    try {
      const signal = currentConversionSignal();
      const response = await httpFetch(url, signal ? { signal } : {});
      if (response.status < 200 || response.status >= 300) {
        log(`Failed to fetch image ${i + 1}: HTTP ${response.status}`);
        continue;
      }
      const bytes = await response.bytes();
      log(`Downloaded ${bytes.length} bytes`);
      const type =
        response.headers
          .find(([k]) => k.toLowerCase() === 'content-type')?.[1]
          .split(';')[0]
          ?.trim() ?? '';
      if (bytes.length > MAX_IMAGE_BYTES || !/^image\/[\w.+-]+$/.test(type)) {
        log(`Failed to load image ${i + 1}: not an image of at most ${MAX_IMAGE_BYTES} bytes`);
        continue;
      }
      const size = pictureSize(bytes);
      if (size && overPixelBudget(size)) {
        log(`Failed to load image ${i + 1}: ${size.width} × ${size.height} pixels, more than the ${PIXEL_BUDGET}-pixel limit`);
        continue;
      }
      image.src = `data:${type};base64,${base64(bytes)}`;
      log(`Image ${i + 1} replaced in DOM`);
    } catch (error) {
      throwIfConversionCancelled();
      log(`Failed to load image ${i + 1}: ${failureText(error)}`);
    }
  }
  log('Finished downloading images');
  await Promise.all(
    [...body.querySelectorAll('img')].map(
      (img) =>
        new Promise<void>((resolve) => {
          if (img.complete) return resolve();
          const done = () => resolve();
          img.addEventListener('load', done, { once: true });
          img.addEventListener('error', done, { once: true });
          setTimeout(done, 1000);
        }),
    ),
  );
  log('All images loaded and ready');
}

/** Runs `draw` on the body of a sandboxed, network-less frame holding the message. */
async function inFrame<T>(
  html: string,
  style: string,
  options: EmailRenderOptions,
  log: LogCallback,
  draw: (body: HTMLElement) => Promise<T>,
): Promise<T> {
  const frame = document.createElement('iframe');
  // The frame's policy allows no script (default-src 'none' covers inline code and handlers)
  // and no network; the painter needs to read and copy the frame, so it is not sandboxed.
  frame.setAttribute('aria-hidden', 'true');
  frame.style.cssText = `position:fixed;left:-9999px;top:0;width:${options.width}px;height:1000px;border:0`;
  document.body.appendChild(frame);
  try {
    const doc = frame.contentDocument;
    if (!doc) throw new EngineError(NO_RENDER_DOCUMENT);
    doc.open();
    doc.write(
      `<!DOCTYPE html><html><head><meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="${FRAME_POLICY}">` +
        `<style>${style}</style></head><body>${html}</body></html>`,
    );
    doc.close();
    await yieldConversionTurn();
    await downloadExternalImages(doc.body, options, log);
    await new Promise((resolve) => setTimeout(resolve, 100));
    throwIfConversionCancelled();
    return await draw(doc.body);
  } finally {
    frame.remove();
  }
}

async function paint(body: HTMLElement, options: EmailRenderOptions): Promise<HTMLCanvasElement> {
  const { default: html2canvas } = await import('html2canvas-pro');
  return html2canvas(body, {
    backgroundColor: '#ffffff',
    scale: options.scale,
    width: options.width,
    windowWidth: options.width,
    logging: false,
    // The painter loads the pictures the styles name by itself, in this page, where the frame's
    // policy does not reach: without CORS and taint it draws only data and blob pictures (the
    // downloaded ones are data by now), so a web address the sanitiser missed is not fetched.
    useCORS: false,
    allowTaint: false,
    foreignObjectRendering: false,
  });
}

export function renderEmailToCanvas(html: string, options: EmailRenderOptions, log: LogCallback): Promise<HTMLCanvasElement> {
  return inFrame(html, IMAGE_STYLE.replace('WIDTH', String(options.width)), options, log, (body) => {
    log('Rendering to canvas...');
    return paint(body, options);
  });
}

export function canvasBlob(canvas: HTMLCanvasElement, type: string, quality?: number): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, type, quality));
}

const A4 = { width: 595.28, height: 841.89 };
const MARGIN = (10 / 25.4) * 72; // 10 mm in points

/** The canvas cut into A4 portrait pages with 10 mm margins, each page a JPEG of quality 0.98. */
async function canvasToPdf(canvas: HTMLCanvasElement, title: string): Promise<Uint8Array> {
  const { PDFDocument } = await import('pdf-lib');
  const pdf = await PDFDocument.create();
  pdf.setTitle(title);
  pdf.setCreator('Vextrel');
  const contentWidth = A4.width - 2 * MARGIN;
  const contentHeight = A4.height - 2 * MARGIN;
  const pixelsPerPoint = canvas.width / contentWidth;
  const sliceHeight = Math.max(1, Math.floor(contentHeight * pixelsPerPoint));
  const slice = document.createElement('canvas');
  try {
    for (let top = 0; top < canvas.height; top += sliceHeight) {
      await yieldConversionTurn();
      const height = Math.min(sliceHeight, canvas.height - top);
      slice.width = canvas.width;
      slice.height = height;
      const context = slice.getContext('2d');
      if (!context) throw new EngineError(NO_RENDER_DOCUMENT);
      context.fillStyle = '#ffffff';
      context.fillRect(0, 0, slice.width, height);
      context.drawImage(canvas, 0, top, canvas.width, height, 0, 0, canvas.width, height);
      const blob = await canvasBlob(slice, 'image/jpeg', 0.98);
      if (!blob) throw new EngineError(NO_RENDER_DOCUMENT);
      const image = await pdf.embedJpg(new Uint8Array(await blob.arrayBuffer()));
      const page = pdf.addPage([A4.width, A4.height]);
      const drawn = height / pixelsPerPoint;
      page.drawImage(image, { x: MARGIN, y: A4.height - MARGIN - drawn, width: contentWidth, height: drawn });
    }
  } finally {
    slice.width = 0;
    slice.height = 0;
  }
  return pdf.save();
}

export function renderEmailToPdf(html: string, title: string, options: EmailRenderOptions, log: LogCallback): Promise<Uint8Array> {
  return inFrame(html, PDF_STYLE, options, log, async (body) => {
    log('Converting to PDF...');
    const canvas = await paint(body, options);
    try {
      return await canvasToPdf(canvas, title);
    } finally {
      canvas.width = 0;
      canvas.height = 0;
    }
  });
}
