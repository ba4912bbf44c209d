import { afconvertFormats, iconutilFormats, libreOfficeFormats, magickFormats, transparencyAwareFormats } from '../catalogue/formats';
import { directSourcesOf, fromToMappings, matrixTargets } from '../catalogue/matrix';
import type { ConversionMatrix, ConversionStep, FormatId } from '../catalogue/types';
import * as kinds from '../planner/formatKinds';
import { findConversionPath } from '../planner/pathSearch';
import { toolsObtainable } from './toolAvailability';
import type { ConversionRequirement, RouteTool, ToolRequirement } from './toolIds';

function pairKey(from: FormatId, to: FormatId): string {
  return `${from}>${to}`;
}

function pairSet(list: readonly ConversionStep[]): ReadonlySet<string> {
  return new Set(list.map((pair) => pairKey(pair.from, pair.to)));
}

const iconutilPairs = pairSet(iconutilFormats);
const afconvertPairs = pairSet(afconvertFormats);
const transparencyAwarePairs = pairSet(transparencyAwareFormats);
const magickPairs = pairSet(magickFormats);
const libreOfficePairs = pairSet(libreOfficeFormats);

// Which tool family a step belongs to follows the category of its target in the catalogue's
// matrix, whatever matrix a path was searched in.
const audioTargets: ReadonlySet<FormatId> = new Set(matrixTargets.audio);
const videoTargets: ReadonlySet<FormatId> = new Set(matrixTargets.video);
const imageTargets: ReadonlySet<FormatId> = new Set(matrixTargets.image);
const docTargets: ReadonlySet<FormatId> = new Set(matrixTargets.doc);

// The page reads these out of a PDF itself (text layer, rendered pages).
const pdfPageTargets: ReadonlySet<FormatId> = new Set(['md', 'markdown', 'txt', 'plain', 'pdf', 'docx']);
// ImageMagick reads these for PDF pages; the page's own PDF writer takes the other images.
const imagesNeedingMagickForPdf: ReadonlySet<FormatId> = new Set(['heic', 'tga', 'tiff']);
const emailTargets: ReadonlySet<FormatId> = new Set(['pdf', 'html', 'png', 'jpeg', 'jpg', 'txt', 'plain']);
// The native side traces and renders vector graphics itself.
const vectorFormats: ReadonlySet<FormatId> = new Set(['svg', 'svgz']);
const vectorPeers: ReadonlySet<FormatId> = new Set(['svg', 'svgz', 'jpg', 'jpeg', 'png', 'webp']);
const tracedRasters: ReadonlySet<FormatId> = new Set(['jpg', 'jpeg', 'png', 'webp']);

function requirement(tools: readonly RouteTool[], soft: readonly RouteTool[] = []): ToolRequirement {
  return Object.freeze({ tools: Object.freeze([...tools]), soft: Object.freeze([...soft]) });
}

const NOTHING = requirement([]);

function comicStep(from: FormatId, to: FormatId): ToolRequirement | null {
  const fromComic = kinds.comic.has(from);
  const toComic = kinds.comic.has(to);
  const handled = (fromComic && to === 'pdf') || (from === 'pdf' && toComic) || (fromComic && toComic) || (fromComic && kinds.image.has(to));
  return handled ? NOTHING : null;
}

function mediaStep(from: FormatId, to: FormatId): ToolRequirement {
  const key = pairKey(from, to);
  if (iconutilPairs.has(key)) return requirement(['iconutil']);
  if (afconvertPairs.has(key)) return requirement(['afconvert']);
  if (transparencyAwarePairs.has(key)) return requirement(['ffmpeg'], ['magick']);
  if (magickPairs.has(key) || from === 'heic') return requirement(['magick']);
  return requirement(['ffmpeg']);
}

function documentStep(from: FormatId, to: FormatId): ToolRequirement {
  if (libreOfficePairs.has(pairKey(from, to))) return requirement(['libreoffice']);
  return to === 'pdf' ? requirement(['pandoc', 'tex']) : requirement(['pandoc']);
}

/**
 * The tools one direct conversion needs, or null when no tool can do it. The rules are tried
 * in order; the first that applies decides.
 */
export function stepTools(fromFormat: FormatId, toFormat: FormatId): ToolRequirement | null {
  let from = fromFormat.toLowerCase();
  const to = toFormat.toLowerCase();
  if (from === to && from === 'eps') return NOTHING;
  if (kinds.subtitle.has(from)) return NOTHING;
  // Plain text goes through Pandoc as Markdown.
  if (from === 'txt') from = 'md';
  if (from === 'md' && to === 'pdf') return requirement(['pandoc', 'tex']);
  if (from === 'pdf') {
    if (to === 'png') return NOTHING;
    if (kinds.image.has(to)) return requirement(['magick']);
    if (pdfPageTargets.has(to)) return NOTHING;
  }
  if (kinds.image.has(from)) {
    if (to === 'pdf') return imagesNeedingMagickForPdf.has(from) ? requirement(['magick']) : NOTHING;
    if (to === 'html') return NOTHING;
  }
  if (kinds.comic.has(from) || kinds.comic.has(to)) return comicStep(from, to);
  if (kinds.email.has(from) && emailTargets.has(to)) return NOTHING;
  if ((from === 'msg' && to === 'eml') || (from === 'eml' && to === 'msg')) return NOTHING;
  if ((vectorFormats.has(from) && vectorPeers.has(to)) || (tracedRasters.has(from) && vectorFormats.has(to))) {
    return NOTHING;
  }
  if (audioTargets.has(to) || videoTargets.has(to) || (imageTargets.has(to) && !kinds.document.has(from))) {
    return mediaStep(from, to);
  }
  if (docTargets.has(to)) return documentStep(from, to);
  return null;
}

// An animated WebP reaches video only as frames that ImageMagick extracts; without it the
// conversion still runs, on the first frame.
function webpToVideo(source: FormatId, target: FormatId): boolean {
  return source === 'webp' && kinds.video.has(target) && target !== 'gif';
}

function sorted(tools: Iterable<RouteTool>): readonly RouteTool[] {
  return Object.freeze([...tools].sort());
}

/**
 * The tools a whole source-to-target conversion needs along its planned path, or null when
 * there is no path or some step of it cannot be done.
 */
export function conversionTools(source: FormatId, target: FormatId, matrix: ConversionMatrix = fromToMappings): ConversionRequirement | null {
  const from = source.toLowerCase();
  const to = target.toLowerCase();
  const path = findConversionPath(from, to, matrix, 3);
  if (!path) return null;
  const tools = new Set<RouteTool>();
  const soft = new Set<RouteTool>();
  for (const step of path) {
    const needs = stepTools(step.from, step.to);
    if (!needs) return null;
    needs.tools.forEach((tool) => tools.add(tool));
    needs.soft.forEach((tool) => soft.add(tool));
  }
  if (webpToVideo(from, to)) soft.add('magick');
  for (const tool of tools) soft.delete(tool);
  return Object.freeze({ tools: sorted(tools), soft: sorted(soft), steps: path.length });
}

/**
 * Whether a source-to-target conversion is offered on a system: not when its path needs a tool
 * the system cannot have (the macOS tools anywhere else). A conversion without a tool answer is
 * left to the path search.
 */
export function conversionOffered(source: FormatId, target: FormatId, os: string): boolean {
  const needs = conversionTools(source, target);
  return !needs || toolsObtainable(needs, os);
}

// Only these targets can be made by nothing but a tool the operating system brings.
const platformPairTargets: ReadonlySet<FormatId> = new Set([...iconutilFormats, ...afconvertFormats].map((pair) => pair.to));

/**
 * Whether any source reaches `target` on a system: some last step into it needs only tools it
 * can have. Read from the matrix's rows, so that a picker with no files expands none of it.
 */
export function targetOffered(target: FormatId, os: string): boolean {
  const to = target.toLowerCase();
  if (!platformPairTargets.has(to)) return true;
  return [...directSourcesOf(to)].some((from) => {
    const needs = stepTools(from, to);
    return !needs || toolsObtainable(needs, os);
  });
}
