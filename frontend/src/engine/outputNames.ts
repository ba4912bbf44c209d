import type { FormatId } from '../catalogue/types';

/** The name up to its last dot (the whole name when it has none). */
export function fileStem(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

/** The output name of a conversion: the source stem and the target; every EPUB flavour is ".epub". */
export function outputFilenameFor(name: string, target: FormatId): string {
  const lower = target.toLowerCase();
  return `${fileStem(name)}.${lower.startsWith('epub') ? 'epub' : lower}`;
}

/** The last dot-part of a name, lower-cased; empty when there is none. */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

/** The last component of a POSIX path. */
export function baseName(path: string): string {
  const trimmed = path.replace(/\/+$/, '');
  return trimmed.slice(trimmed.lastIndexOf('/') + 1);
}

/** The n-th alternative of a name: "photo.jpg" → "photo (1).jpg"; n = 0 is the name itself. */
export function numberedName(name: string, n: number): string {
  if (n === 0) return name;
  const dot = name.lastIndexOf('.');
  return dot > 0 ? `${name.slice(0, dot)} (${n})${name.slice(dot)}` : `${name} (${n})`;
}
