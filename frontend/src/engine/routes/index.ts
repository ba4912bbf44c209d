// The tool routes built so far beside FFmpeg: ImageMagick, Pandoc (with LaTeX for PDF),
// LibreOffice and PDF pages as images. Registering makes them reachable from the dispatcher.
import { registerBundleCheck, registerRoute } from '../routeTable';
import { comicRoute } from './comic/route';
import { libreofficeRoute } from './libreoffice/route';
import { magickRoute } from './magick/route';
import { expectsPandocBundle } from './pandoc/bundle';
import { pandocRoute } from './pandoc/route';
import { pdfImageRoute, pdfPngRoute } from './pdfPages/route';
import { vectorRoute } from './vector/route';

export function registerToolRoutes(): () => void {
  const removers = [
    registerRoute('magick', magickRoute),
    registerRoute('pandoc', pandocRoute),
    registerRoute('pandoc-pdf', pandocRoute),
    registerRoute('libreoffice', libreofficeRoute),
    registerRoute('pdf-png', pdfPngRoute),
    registerRoute('pdf-image', pdfImageRoute),
    registerRoute('comic', comicRoute),
    registerRoute('vector', vectorRoute),
  ];
  registerBundleCheck(expectsPandocBundle);
  return () => removers.forEach((remove) => remove());
}

export { magickLocal } from './magick/route';
export { buildMagickCommandArgs } from './magick/args';
export { pandocLocal } from './pandoc/route';
export { libreofficeLocal } from './libreoffice/route';
export { convertVectorImage } from './vector/route';
export { savePandocBundle, pandocBundleDescriptor, isBundleDescriptor, expectsPandocBundle, type BundleDescriptor } from './pandoc/bundle';
