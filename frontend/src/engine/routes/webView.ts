// The converters that run inside the web view with no external tool: PDF compression, PDF to
// Markdown, text and Word, images to PDF or HTML, subtitles and e-mail messages. Registering
// makes them reachable from the dispatcher.
import { registerRoute } from '../routeTable';
import { type RouteContext, type StepAnswer } from '../types';
import { isPlainCmykJpeg, throughMagickPng } from './cmykPng';

// Each converter loads with its libraries (pdf.js, pdf-lib) when it is first used.
const images = () => import('./images/imageToPdf');

// Formats the web view cannot be trusted to decode: ImageMagick makes a PNG of them first.
const viaMagick = new Set(['heic', 'tga', 'tiff']);

async function imagePdfRoute(context: RouteContext): Promise<StepAnswer> {
  const { file, onLog } = context;
  const source = file.format;
  const { imageToPdf } = await images();
  if (viaMagick.has(source)) onLog(`Preprocessing ${source.toUpperCase()} to PNG with ImageMagick for reliable PDF embedding...`);
  else if (await isPlainCmykJpeg(file)) onLog('CMYK JPEG without an Adobe marker: ImageMagick makes a PNG of it for PDF embedding...');
  else return imageToPdf(file, onLog);
  return throughMagickPng(context, (png) => imageToPdf(png, onLog));
}

export function registerWebViewRoutes(): () => void {
  const removers = [
    registerRoute('pdf-compress', async (c) => (await import('./pdfCompress/route')).pdfCompressRoute(c)),
    registerRoute('pdf-markdown', async (c) => (await import('./pdfRead/pdfToMarkdown')).pdfToMarkdown(c.file, c.onLog)),
    registerRoute('pdf-text', async (c) => (await import('./pdfRead/pdfToText')).pdfToText(c.file, c.onLog)),
    registerRoute('pdf-docx', async (c) => (await import('./pdfDocx/pdfToDocx')).convertPdfToDocx(c.file, c.onLog)),
    registerRoute('image-pdf', imagePdfRoute),
    registerRoute('image-html', async (c) => (await import('./images/imageToHtml')).imageToHtml(c.file, c.onLog)),
    registerRoute('email', async (c) => (await import('./email/route')).emailRoute(c)),
    registerRoute('subtitle', async (c) => (await import('./subtitles/route')).convertSubtitles(c)),
  ];
  return () => removers.forEach((remove) => remove());
}
