// The tool routes built so far beside FFmpeg: ImageMagick, Pandoc (with LaTeX for PDF),
// LibreOffice and PDF pages as images. Registering makes them reachable from the dispatcher.
import { registerBundleRoute, registerRoute } from '../routeTable';
import { readingCmykAsPng } from './cmykPng';
import { comicRoute } from './comic/route';
import { libreofficeRoute } from './libreoffice/route';
import { magickRoute } from './magick/route';
import { expectsPandocBundle, savePandocOutputs } from './pandoc/bundle';
import { pandocRoute } from './pandoc/route';
import { pdfImageRoute, pdfPngRoute } from './pdfPages/route';
import { vectorRoute } from './vector/route';

export function registerToolRoutes(): () => void {
  const removers = [
    registerRoute('magick', magickRoute),
    registerRoute('pandoc', pandocRoute),
    registerRoute('pandoc-pdf', pandocRoute),
    registerRoute('libreoffice', readingCmykAsPng(libreofficeRoute, 'LibreOffice')),
    registerRoute('pdf-png', pdfPngRoute),
    registerRoute('pdf-image', pdfImageRoute),
    registerRoute('comic', comicRoute),
    registerRoute('vector', vectorRoute),
  ];
  registerBundleRoute({ expects: expectsPandocBundle, save: savePandocOutputs });
  return () => removers.forEach((remove) => remove());
}
