import type { FormatId } from '../catalogue/types';
import { splitName } from '../paths/paths';

/** The part of a file record the planner reads. */
export interface NamedFile {
  readonly name?: string | null;
}

/** The format of a file by its name: its extension, lower-cased; the whole name when it has none. */
export function fileFormat(file: NamedFile): FormatId {
  const name = file.name ?? '';
  const { suffix } = splitName(name);
  return (suffix ? suffix.slice(1) : name).toLowerCase();
}

/** The distinct formats of the files, sorted: the sources a conversion is planned for. */
export function distinctFormats(files: readonly NamedFile[]): FormatId[] {
  return [...new Set(files.map(fileFormat))].sort();
}
