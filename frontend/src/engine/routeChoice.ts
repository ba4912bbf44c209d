// Which converter does one step, and which steps a whole conversion takes: pure decisions over
// the catalogue, kept apart from running them so they can be checked as tables.
import {
  afconvertFormats,
  comicFormats,
  docFormats,
  emailFormats,
  iconutilFormats,
  imageFormats,
  libreOfficeFormats,
  magickFormats,
  subtitleFormats,
  transparencyAwareFormats,
  videoFormats,
  audioFormats,
} from '../catalogue/formats';
import { matrixTargets } from '../catalogue/matrix';
import { targetFormat, type TargetFormat } from '../catalogue/targetFormat';
import type { ConversionPath, ConversionStep, FormatId } from '../catalogue/types';
import { findConversionPath } from '../planner/pathSearch';
import { isLosslessPassThrough } from '../tools/passThrough';
import type { RouteId } from './routeTable';

const set = (list: readonly string[]) => new Set<FormatId>(list);
const pairSet = (pairs: readonly ConversionStep[]) => new Set(pairs.map((p) => `${p.from}>${p.to}`));

export const kinds = {
  audio: set(audioFormats),
  video: set(videoFormats),
  image: set(imageFormats),
  doc: set(docFormats),
  comic: set(comicFormats),
  email: set(emailFormats),
  subtitle: set(subtitleFormats),
};

export const pairs = {
  magick: pairSet(magickFormats),
  libreOffice: pairSet(libreOfficeFormats),
  transparency: pairSet(transparencyAwareFormats),
  iconutil: pairSet(iconutilFormats),
  afconvert: pairSet(afconvertFormats),
};

const mediaTargets = {
  audio: new Set<FormatId>(matrixTargets.audio),
  video: new Set<FormatId>(matrixTargets.video),
  image: new Set<FormatId>(matrixTargets.image),
};
const documentTargets = new Set<FormatId>(matrixTargets.doc);

const emailTargets = new Set(['pdf', 'html', 'png', 'jpeg', 'jpg', 'txt', 'plain']);
const vectorSources = new Set(['svg', 'svgz']);
const vectorTargetsOfSvg = new Set(['svg', 'svgz', 'jpg', 'jpeg', 'png', 'webp']);
const rasterForVector = new Set(['jpg', 'jpeg', 'png', 'webp']);

export const has = (pairsOf: Set<string>, from: FormatId, to: FormatId) => pairsOf.has(`${from}>${to}`);

export function isVectorPair(s: FormatId, t: FormatId): boolean {
  return (vectorSources.has(s) && vectorTargetsOfSvg.has(t)) || (rasterForVector.has(s) && vectorSources.has(t));
}

// Flags whose effect only FFmpeg can apply; a route that would ignore them gets an FFmpeg
// step of the same format in front.
const preStepFlags = new Set(['vf', 'pix_fmt', 'r', 's', 'c:v', 'b:v', 'q:v', 'aspect', 'an', 'ss', 't', 'frames:v']);

function needsPreStep(args: readonly string[]): boolean {
  return args.some((arg) => arg.startsWith('-') && preStepFlags.has(arg.slice(1)));
}

/** The whole number after "-compressionLevel"; 0 when absent or without a value. */
export function compressionLevel(args: readonly string[], absent = 0): number {
  const at = args.indexOf('-compressionLevel');
  if (at < 0) return absent;
  const value = Number.parseInt(args[at + 1] ?? '', 10);
  return Number.isFinite(value) ? value : 0;
}

function keepsFilters(step: ConversionStep): boolean {
  const { from, to } = step;
  const { image, video, audio } = kinds;
  if (image.has(from) && (to === 'pdf' || to === 'html')) return false;
  return (
    (image.has(from) && image.has(to)) ||
    (video.has(from) && (video.has(to) || image.has(to) || audio.has(to))) ||
    (audio.has(from) && (audio.has(to) || video.has(to)))
  );
}

export type Plan = { kind: 'none' } | { kind: 'single'; step: ConversionStep } | { kind: 'path'; path: ConversionPath; logs: string[] };

/** The steps of one file's conversion, with the FFmpeg pre-step and the PDF compression step. */
export function planConversion(s: FormatId, t: TargetFormat, args: readonly string[]): Plan {
  const logs: string[] = [];
  let path: ConversionStep[] | null = findConversionPath(s, t)?.slice() ?? null;
  if (path && path.length > 0 && needsPreStep(args)) {
    const first = path[0]!;
    if (!keepsFilters(first) && (kinds.image.has(s) || kinds.video.has(s))) {
      path.unshift({ from: s, to: targetFormat(s) });
      logs.push(`Added FFmpeg preprocessing step (${s} → ${s}) to apply filters/parameters`);
    }
  }
  const level = compressionLevel(args);
  if (t === 'pdf' && s !== 'pdf' && level > 0) {
    path = path && path.length > 0 ? path : [{ from: s, to: 'pdf' }];
    path.push({ from: 'pdf', to: 'pdf' });
    logs.push(`PDF compression enabled (level ${level}) - adding compression step`);
  }
  if (!path || path.length === 0) return { kind: 'none' };
  if (path.length === 1) return { kind: 'single', step: path[0]! };
  return { kind: 'path', path, logs };
}

export type StepRoute = RouteId | 'lossless-copy' | 'transparency' | 'libreoffice' | 'none';

/**
 * The converter of one step. `s` is the source format after the text-to-Markdown renaming
 * (the caller passes "md" for a "txt" source).
 */
export function chooseRoute(s: FormatId, t: TargetFormat, args: readonly string[]): StepRoute {
  if ((s === t && s === 'eps') || isLosslessPassThrough(s, t, args)) return 'lossless-copy';
  if (kinds.subtitle.has(s)) return 'subtitle';
  if (s === 'md' && t === 'pdf') return 'pandoc-pdf';
  if (s === 'pdf') {
    if (t === 'png') return 'pdf-png';
    if (t === 'md' || t === 'markdown') return 'pdf-markdown';
    if (t === 'txt' || t === 'plain') return 'pdf-text';
    if (t === 'docx') return 'pdf-docx';
    if (t === 'pdf') return 'pdf-compress';
    if (kinds.image.has(t) && !kinds.comic.has(t)) return 'pdf-image';
  }
  if (kinds.image.has(s) && t === 'pdf') return 'image-pdf';
  if (kinds.image.has(s) && t === 'html') return 'image-html';
  if (kinds.comic.has(s) || kinds.comic.has(t)) return 'comic';
  if (kinds.email.has(s) && (emailTargets.has(t) || (s === 'msg' && t === 'eml') || (s === 'eml' && t === 'msg'))) return 'email';
  if (isVectorPair(s, t)) return 'vector';
  const mediaTarget = mediaTargets.audio.has(t) || mediaTargets.video.has(t) || (mediaTargets.image.has(t) && !kinds.doc.has(s));
  if (mediaTarget) {
    if (has(pairs.iconutil, s, t)) return 'icns';
    if (has(pairs.afconvert, s, t)) return 'sd2';
    if (has(pairs.transparency, s, t)) return 'transparency';
    if (has(pairs.magick, s, t) || s === 'heic') return 'magick';
    return 'ffmpeg';
  }
  if (documentTargets.has(t)) return has(pairs.libreOffice, s, t) ? 'libreoffice' : 'pandoc';
  return 'none';
}
