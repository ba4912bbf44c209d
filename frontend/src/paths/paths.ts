// Names and paths as this program sees them: POSIX paths, where "/" is the only separator and
// every other character, "\" included, belongs to a name. One rule for where a name's extension
// starts, so the format the planner reads, the stem an output is named after and the type a
// file record carries never disagree about the same name.

/** The last component of a path; trailing "/" are ignored ("/a/b/" → "b", "/" → ""). */
export function baseName(path: string): string {
  const trimmed = path.replace(/\/+$/, '');
  return trimmed.slice(trimmed.lastIndexOf('/') + 1);
}

/** The folder that holds a path: "/" for a top-level entry, for "/" itself and for a bare name. */
export function parentFolder(path: string): string {
  const trimmed = path.replace(/\/+$/, '');
  const at = trimmed.lastIndexOf('/');
  return at <= 0 ? '/' : trimmed.slice(0, at);
}

/** A name inside a folder; the folder's trailing "/" are not doubled. */
export function joinPath(folder: string, name: string): string {
  return `${folder.replace(/\/+$/, '')}/${name}`;
}

/**
 * A path split at the dot that starts the extension of its last component: the last "." that is
 * not the component's first character. `stem + suffix` is the path again; `suffix` is the dot
 * and the extension ("." alone for "archive.", "" when there is no such dot: "README",
 * ".bashrc", "/a.d/README").
 */
export function splitName(path: string): { stem: string; suffix: string } {
  const start = path.lastIndexOf('/') + 1;
  const dot = path.lastIndexOf('.');
  if (dot <= start) return { stem: path, suffix: '' };
  return { stem: path.slice(0, dot), suffix: path.slice(dot) };
}

/** The path without its extension and its dot ("photo.tar.gz" → "photo.tar"). */
export function fileStem(path: string): string {
  return splitName(path).stem;
}

/** The extension of a path's last component in lower case, without the dot; "" when it has none. */
export function extensionOf(path: string): Lowercase<string> {
  return splitName(path).suffix.slice(1).toLowerCase() as Lowercase<string>;
}
