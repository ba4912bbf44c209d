// Documents that travel with their media files (a Pandoc document and its sidecars, Markdown
// and the images taken from a PDF): before the next step runs, the document is rewritten to
// name the temporary copies of its media, which lie beside it in the temporary folder.
import { fs } from '../shell/components';
import { textKey } from '../i18n/translate';
import { EngineError, failureText } from './errors';
import { baseName, extensionOf, fileStem } from '../paths/paths';
import { memoryResultBytes, removeOwnedTempFile, writeOwnedTempFile } from './tempFiles';
import { engineSource, isFileResult, isMemoryResult, type ConversionResult, type EngineFile, type LogCallback } from './types';

export const INVALID_BUNDLE = textKey('Invalid Pandoc output files');
export const BUNDLE_URL_UNREADABLE = textKey('Could not read Pandoc output URL ({status})');
export const BUNDLE_EMPTY = textKey('Pandoc output file {name} has no readable content');
export const ASSET_UNREADABLE = textKey('Could not read intermediate asset {name}');
export const IMAGE_WITHOUT_NAME = textKey('An extracted Markdown image is missing its filename');
export const DUPLICATE_IMAGE = textKey('Duplicate extracted Markdown image filename: {name}');
export const NO_STAGED_NAME = textKey('Could not determine the staged filename for {name}');

interface BundleMember {
  bundleKind?: unknown;
  artifactRole?: unknown;
  auxiliary?: unknown;
  role?: unknown;
  referencedBy?: unknown;
  filename: string;
}

/** A Pandoc document with its media sidecars, as the Pandoc route answers it. */
export function isPandocBundle(results: unknown): boolean {
  if (!Array.isArray(results) || results.length < 2) return false;
  const members = results as BundleMember[];
  if (!members.every((m) => m && m.bundleKind === 'pandoc-resource-bundle')) return false;
  const primaries = members.filter((m) => m.artifactRole === 'primary' && m.auxiliary === false && m.role === 'primary');
  if (primaries.length !== 1) return false;
  const primary = primaries[0]!;
  return members.every(
    (m) => m === primary || (m.artifactRole === 'auxiliary' && m.auxiliary === true && m.role === 'resource' && m.referencedBy === primary.filename),
  );
}

async function resultBytes(result: ConversionResult, unreadable: (status: number) => Error): Promise<Uint8Array> {
  if (isFileResult(result)) return fs.readFile(result.tempFilePath);
  if (isMemoryResult(result) || (result as { blob?: unknown }).blob instanceof Blob) return memoryResultBytes(result as never, unreadable);
  throw unreadable(0);
}

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** Replaces every key in one pass, longest keys first, so no replacement is replaced again. */
function replaceAll(text: string, replacements: Map<string, string>): string {
  const keys = [...replacements.keys()].filter((k) => k !== '').sort((a, b) => b.length - a.length);
  if (keys.length === 0) return text;
  return text.replace(new RegExp(keys.map(escape).join('|'), 'g'), (match) => replacements.get(match) ?? match);
}

async function removeStaged(path: string, onLog: LogCallback, done: string, warning: string): Promise<void> {
  try {
    await removeOwnedTempFile(path);
    onLog(`${done}: ${path}`);
  } catch (error) {
    onLog(`${warning} ${path}: ${failureText(error)}`);
  }
}

export interface StagedBundle {
  file: EngineFile;
  primary: ConversionResult;
  auxiliaries: ConversionResult[];
}

export async function stagePandocBundle<T>(results: unknown, continuation: (staged: StagedBundle) => Promise<T>, onLog: LogCallback): Promise<T> {
  if (!isPandocBundle(results)) throw new EngineError(INVALID_BUNDLE);
  const members = results as ConversionResult[];
  const primary = members.find((m) => (m as BundleMember).artifactRole === 'primary')!;
  const auxiliaries = members.filter((m) => m !== primary);
  if (!auxiliaries.every(isFileResult)) throw new EngineError(INVALID_BUNDLE);
  const bytes = await resultBytes(primary, (status) => new EngineError(BUNDLE_URL_UNREADABLE, { status }));
  if (bytes.length === 0) throw new EngineError(BUNDLE_EMPTY, { name: primary.filename });
  let text: string;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    throw new EngineError(BUNDLE_EMPTY, { name: primary.filename });
  }
  const replacements = new Map<string, string>();
  for (const sidecar of auxiliaries) {
    const temp = baseName((sidecar as { tempFilePath: string }).tempFilePath);
    replacements.set(sidecar.filename, temp);
    if (fileStem(sidecar.filename) !== sidecar.filename) replacements.set(fileStem(sidecar.filename), fileStem(temp));
  }
  const staged = await writeOwnedTempFile(new TextEncoder().encode(replaceAll(text, replacements)), extensionOf(primary.filename) || 'txt');
  onLog(`Staged Pandoc document: ${staged}`);
  try {
    return await continuation({ file: engineSource({ name: primary.filename, path: staged, withMedia: true }), primary, auxiliaries });
  } finally {
    await removeStaged(staged, onLog, 'Cleaned up staged Pandoc document', 'Warning: Could not clean up staged Pandoc document');
  }
}

export interface StagedMarkdown {
  file: EngineFile;
  artifacts: string[];
}

/** Markdown image links to `name` (as given or URI-encoded, optionally after "./"). */
function imageLink(name: string): RegExp {
  const forms = [...new Set([name, encodeURI(name)])].map(escape).join('|');
  return new RegExp(`(!\\[[^\\]]*\\]\\(\\s*)(?:\\./)?(?:${forms})(?=[\\s)])`, 'g');
}

export async function withMarkdownResources<T>(
  markdown: ConversionResult,
  images: ConversionResult[],
  continuation: (staged: StagedMarkdown) => Promise<T>,
  onLog: LogCallback,
): Promise<T> {
  const staged: string[] = [];
  try {
    const bytes = await resultBytes(markdown, () => new EngineError(ASSET_UNREADABLE, { name: markdown.filename })).catch((error) => {
      throw error instanceof EngineError ? error : new EngineError(ASSET_UNREADABLE, { name: markdown.filename });
    });
    let text = new TextDecoder('utf-8').decode(bytes);
    const seen = new Set<string>();
    for (const image of images) {
      const name = image.filename;
      if (!name) throw new EngineError(IMAGE_WITHOUT_NAME);
      if (seen.has(name)) throw new EngineError(DUPLICATE_IMAGE, { name });
      seen.add(name);
      const imageBytes = await resultBytes(image, () => new EngineError(ASSET_UNREADABLE, { name }));
      const extension = /^[a-z0-9]{1,12}$/.test(extensionOf(name)) ? extensionOf(name) : 'bin';
      const path = await writeOwnedTempFile(imageBytes, extension);
      staged.push(path);
      const stagedName = baseName(path);
      if (!stagedName) throw new EngineError(NO_STAGED_NAME, { name });
      onLog(`Materialized Markdown image resource: ${path}`);
      text = text.replace(imageLink(name), `$1./${stagedName}`);
    }
    const document = await writeOwnedTempFile(new TextEncoder().encode(text), extensionOf(markdown.filename) || 'md');
    staged.push(document);
    onLog(`Prepared Markdown document: ${document}`);
    const file = engineSource({ name: markdown.filename, path: document, withMedia: images.length > 0 });
    return await continuation({ file, artifacts: [...staged] });
  } finally {
    for (const path of staged)
      await removeStaged(path, onLog, 'Cleaned up Markdown resource file', 'Warning: Could not clean up Markdown resource file');
  }
}
