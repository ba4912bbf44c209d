// PDF pages as images: PNG pages straight from the renderer, other formats through ImageMagick
// page by page.
import { failureText } from '../../errors';
import { yieldConversionTurn } from '../../jobRunner';
import { routeFor } from '../../routeTable';
import { removeOwnedTempFile } from '../../tempFiles';
import { engineSource, type FileResult, type LogCallback, type RouteContext, type StepAnswer } from '../../types';
import { pdfToPng } from './pdfToPng';
import { pdfRenderOptions } from './renderOptions';

async function removePages(pages: readonly FileResult[], protectedPaths: ReadonlySet<string>, log: LogCallback): Promise<void> {
  for (const page of pages) {
    if (protectedPaths.has(page.tempFilePath)) continue;
    await removeOwnedTempFile(page.tempFilePath).catch((error) =>
      log(`Warning: Could not clean up PDF page ${page.tempFilePath}: ${failureText(error)}`),
    );
  }
}

/** PDF to PNG: every page (or the chosen one) at 144 DPI unless "-density" says otherwise. */
export async function pdfPngRoute(context: RouteContext): Promise<StepAnswer> {
  const { renderOptions } = pdfRenderOptions(context.args, 144);
  const pages = await pdfToPng(context.file, context.onLog, renderOptions);
  if (pages.length > 1) context.onLog(`Multi-page PDF converted to ${pages.length} PNG files`);
  return pages.length === 1 ? pages[0]! : pages;
}

/** PDF to another image format: PNG pages at 300 DPI by default, each converted by ImageMagick. */
export async function pdfImageRoute(context: RouteContext): Promise<StepAnswer> {
  const { file, onLog, target } = context;
  const { renderOptions, imageArgs } = pdfRenderOptions(context.args, 300);
  const transparent = imageArgs.includes('-alpha') || imageArgs.includes('-background');
  const pages = await pdfToPng(file, onLog, { ...renderOptions, transparent });
  const protectedPaths = new Set(file.path ? [file.path] : []);
  const converted: FileResult[] = [];
  let succeeded = false;
  try {
    const magick = routeFor('magick', 'png', target);
    for (const [index, page] of pages.entries()) {
      if (index > 0) await yieldConversionTurn();
      const made = await magick({
        ...context,
        file: engineSource({ name: page.filename, path: page.tempFilePath }),
        args: [...imageArgs],
      });
      // ImageMagick answers one file on disk.
      converted.push(made as FileResult);
    }
    succeeded = true;
    return converted.length === 1 ? converted[0]! : converted;
  } finally {
    await removePages(pages, protectedPaths, onLog);
    if (!succeeded) await removePages(converted, protectedPaths, onLog);
  }
}
