import type { FormatId } from '../catalogue/types';

/** The part of a file record the planner reads. */
export interface NamedFile {
  readonly name?: string | null;
}

/** The format of a file by its name: after the last dot, lower-cased; the whole name without one. */
export function fileFormat(file: NamedFile): FormatId {
  const name = file.name ?? '';
  return name.slice(name.lastIndexOf('.') + 1).toLowerCase();
}

/** The distinct formats of the files, sorted: the sources a conversion is planned for. */
export function distinctFormats(files: readonly NamedFile[]): FormatId[] {
  return [...new Set(files.map(fileFormat))].sort();
}
