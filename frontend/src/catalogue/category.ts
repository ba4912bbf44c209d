import { audioFormats, comicFormats, emailFormats, imageFormats, subtitleFormats, videoFormats } from './formats';
import type { FormatId } from './types';

export type FormatCategory = 'spreadsheet' | 'presentation' | 'subtitle' | 'email' | 'comic' | 'video' | 'audio' | 'image' | 'document';

const spreadsheetFormats: ReadonlySet<FormatId> = new Set(['xlsx', 'ods', 'csv', 'tsv']);

// Formats that stand in two lists take the first kind in this order, so "gif" and "rm" are
// videos; whatever is in no list counts as a document.
const kindsInOrder: ReadonlyArray<readonly [FormatCategory, ReadonlySet<FormatId>]> = [
  ['subtitle', new Set(subtitleFormats)],
  ['email', new Set(emailFormats)],
  ['comic', new Set(comicFormats)],
  ['video', new Set(videoFormats)],
  ['audio', new Set(audioFormats)],
  ['image', new Set(imageFormats)],
];

/** The one kind a format is shown and ranked as. */
export function formatCategory(format: FormatId): FormatCategory {
  if (spreadsheetFormats.has(format)) return 'spreadsheet';
  if (format === 'pptx') return 'presentation';
  for (const [category, formats] of kindsInOrder) {
    if (formats.has(format)) return category;
  }
  return 'document';
}
