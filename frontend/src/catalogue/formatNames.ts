// How a format is named on screen and in the file managers' menus: its id upper-cased, split
// at the first "_" into a main and a small part.
import type { FormatId } from './types';

export function displayName(format: FormatId): { main: string; minor: string } {
  const upper = format.toUpperCase();
  const at = upper.indexOf('_');
  return at < 0 ? { main: upper, minor: '' } : { main: upper.slice(0, at), minor: upper.slice(at + 1) };
}

/** The one-line form: "JATS ARCHIVING". */
export function displayText(format: FormatId): string {
  const { main, minor } = displayName(format);
  return minor ? `${main} ${minor}` : main;
}
