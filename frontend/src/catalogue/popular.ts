import type { FormatCategory } from './category';
import type { FormatId } from './types';
import { words } from './words';

// Popular targets feed only the "Recommended" ranking of the format picker and the popular
// entries of the file manager menu.

export const popularTargetsByCategory: Readonly<Record<FormatCategory, readonly FormatId[]>> = Object.freeze({
  image: words('jpg png webp avif pdf tiff gif ico'),
  video: words('mp4 mov webm gif mkv mp3 m4a avi'),
  audio: words('mp3 m4a wav flac aac ogg opus'),
  document: words('pdf docx txt md html epub odt rtf'),
  spreadsheet: words('xlsx csv ods pdf tsv'),
  presentation: words('pdf pptx png jpg'),
  email: words('pdf html txt png jpg'),
  comic: words('pdf cbz png jpg cbt'),
  subtitle: words('srt vtt ass ssa sbv txt docx pdf'),
});

const jpgTargets = words('webp png avif pdf tiff gif ico');

/** Per-source lists that replace the category list for these sources. */
export const popularTargetsByFormat: Readonly<Record<FormatId, readonly FormatId[]>> = Object.freeze({
  jpg: jpgTargets,
  jpeg: jpgTargets,
  gif: words('mp4 webm mov webp png jpg pdf'),
  svg: words('png pdf webp jpg svgz ico'),
  svgz: words('svg png pdf webp jpg ico'),
  ico: words('png webp jpg icns tiff'),
  icns: words('png ico webp jpg tiff'),
  aac: words('m4a mp3 wav flac ogg opus'),
  pdf: words('docx txt png md jpg pptx odt epub'),
  docx: words('pdf odt txt md html rtf epub'),
  odt: words('docx pdf txt md html rtf epub'),
  rtf: words('docx pdf txt odt md html'),
  cbr: words('cbz pdf png jpg cbt'),
  cbt: words('cbz pdf png jpg'),
});

/** Ids that count as the same format when the ranking compares a target with a source. */
export const formatAliases: Readonly<Record<FormatId, FormatId>> = Object.freeze({ jpeg: 'jpg', aif: 'aiff' });

export function canonicalFormat(format: FormatId): FormatId {
  return formatAliases[format] ?? format;
}
