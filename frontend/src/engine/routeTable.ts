// The converters the dispatcher can reach. Each route registers itself here when its module
// is built; a route that is not there yet answers one sentence that names it, so a pair the
// program will support never reads as unsupported.
import type { TargetFormat } from '../catalogue/targetFormat';
import type { FormatId } from '../catalogue/types';
import { textKey } from '../i18n/translate';
import { EngineError } from './errors';
import type { BundleOutput, EngineFile, Route, SavedOutputs } from './types';

export const routeNames = {
  ffmpeg: 'FFmpeg',
  magick: 'ImageMagick',
  pandoc: 'Pandoc',
  'pandoc-pdf': 'Pandoc with LaTeX',
  libreoffice: 'LibreOffice',
  subtitle: 'subtitle',
  'pdf-png': 'PDF page rendering',
  'pdf-image': 'PDF page rendering',
  'pdf-markdown': 'PDF to Markdown',
  'pdf-text': 'PDF to text',
  'pdf-docx': 'PDF to DOCX',
  'pdf-compress': 'PDF compression',
  'image-pdf': 'image to PDF',
  'image-html': 'image to HTML',
  comic: 'comic archive',
  email: 'e-mail message',
  vector: 'vector graphics',
  icns: 'ICNS',
  sd2: 'Sound Designer II',
} as const;

export type RouteId = keyof typeof routeNames;

export const MISSING_ROUTE = textKey('The {route} converter is not part of this version yet, so {from} cannot be converted to {to}.');

/** The route whose documents come with their media files: which conversions answer one, and how one is saved. */
export interface BundleRoute {
  expects(file: EngineFile, target: TargetFormat): boolean;
  save(output: BundleOutput, folder: string): Promise<SavedOutputs>;
}

const routes = new Map<RouteId, Route>();
let bundleRoute: BundleRoute | null = null;

/** Makes a converter reachable; answers the function that takes it out again (tests). */
export function registerRoute(id: RouteId, route: Route): () => void {
  routes.set(id, route);
  return () => {
    if (routes.get(id) === route) routes.delete(id);
  };
}

export function hasRoute(id: RouteId): boolean {
  return routes.has(id);
}

export function routeFor(id: RouteId, from: FormatId, to: FormatId): Route {
  const route = routes.get(id);
  if (!route) throw new EngineError(MISSING_ROUTE, { route: routeNames[id], from, to });
  return route;
}

/** The Pandoc route says which conversions answer a document with media sidecars, and saves one. */
export function registerBundleRoute(route: BundleRoute): void {
  bundleRoute = route;
}

export function registeredBundleRoute(): BundleRoute | null {
  return bundleRoute;
}

export function expectsBundle(file: EngineFile, target: TargetFormat): boolean {
  return bundleRoute ? bundleRoute.expects(file, target) : false;
}
