// The images Pandoc extracts from a document become "sidecar" files with stable names beside
// the document, and the document's references are rewritten to those names.
import type { TargetFormat } from '../../../catalogue/targetFormat';
import { textKey } from '../../../i18n/translate';
import { extensionOf, fileStem } from '../../../paths/paths';
import { fs } from '../../../shell/components';
import { EngineError, failureText } from '../../errors';
import { removeOwnedTempFile, writeOwnedTempFile } from '../../tempFiles';
import type { FileResult, LogCallback } from '../../types';
import { base64Of } from '../../pictures/pagePictures';

export const SIDECAR_NOT_UTF8 = textKey('Pandoc sidecar output was not valid UTF-8 text');
export const RETAINED_MEDIA_FOLDER = textKey('Pandoc output retained a reference to its temporary media directory');

export const BUNDLE_KIND = 'pandoc-resource-bundle';

const mediaTypes: Readonly<Record<string, string>> = {
  avif: 'image/avif',
  bmp: 'image/bmp',
  emf: 'image/emf',
  gif: 'image/gif',
  jpeg: 'image/jpeg',
  jpg: 'image/jpeg',
  pdf: 'application/pdf',
  png: 'image/png',
  svg: 'image/svg+xml',
  tif: 'image/tiff',
  tiff: 'image/tiff',
  webp: 'image/webp',
  wmf: 'image/wmf',
};

export function sidecarMediaType(extension: string): string {
  return mediaTypes[extension.toLowerCase()] ?? 'application/octet-stream';
}

/** A name part that any file system takes: ASCII letters, digits, ".", "_" and "-" only. */
export function safeNamePart(text: string, fallback: string): string {
  const safe = text
    .normalize('NFKD')
    .replace(/[^A-Za-z0-9._-]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 100);
  return safe === '' ? fallback : safe;
}

export interface MediaFile {
  absolutePath: string;
  relativePath: string;
}

async function listMedia(folder: string): Promise<MediaFile[]> {
  const found: MediaFile[] = [];
  const visit = async (dir: string, prefix: string) => {
    let entries;
    try {
      entries = await fs.readDir(dir);
    } catch (error) {
      if (prefix === '' && !(await fs.exists(folder).catch(() => false))) return;
      throw error;
    }
    for (const entry of entries) {
      const relative = prefix ? `${prefix}/${entry.name}` : entry.name;
      if (entry.isDirectory) await visit(`${dir}/${entry.name}`, relative);
      else if (entry.isFile) found.push({ absolutePath: `${dir}/${entry.name}`, relativePath: relative });
    }
  };
  await visit(folder, '');
  return found.sort((a, b) => a.relativePath.localeCompare(b.relativePath, 'en'));
}

/** Stable sidecar names, in the order of the (sorted) media files. */
export function sidecarNames(stem: string, media: readonly MediaFile[]): string[] {
  const document = safeNamePart(stem, 'document');
  const used = new Set<string>();
  return media.map(({ relativePath }) => {
    const part = safeNamePart(
      fileStem(relativePath)
        .replace(/^media\//, '')
        .replaceAll('/', '-'),
      'resource',
    );
    const raw = extensionOf(relativePath);
    const ext = /^[a-z0-9]{1,12}$/.test(raw) ? raw : 'bin';
    let name = `${document}-media-${part}.${ext}`;
    for (let n = 2; used.has(name.toLowerCase()); n += 1) name = `${document}-media-${part}-${n}.${ext}`;
    used.add(name.toLowerCase());
    return name;
  });
}

/** Every way a document may spell the path of one media file. */
function referenceForms(folder: string, file: MediaFile): string[] {
  const absolute = `${folder}/${file.relativePath}`;
  const slash = absolute.replaceAll('\\', '/');
  const backslash = absolute.replaceAll('/', '\\');
  const rel = file.relativePath;
  const relSlash = rel.replaceAll('\\', '/');
  const forms = [absolute, slash, backslash, encodeURI(absolute), encodeURI(slash), encodeURI(backslash)];
  forms.push(`file://${slash.startsWith('/') ? slash : `/${slash}`}`);
  forms.push(rel, relSlash, rel.replaceAll('/', '\\'), `./${relSlash}`, `${folder.replaceAll('\\', '/')}/${relSlash}`);
  return [...new Set(forms)];
}

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

interface Replacement {
  /** What the full path of a media file (by its index) becomes. */
  value: (index: number) => string;
  /** What a path without its extension becomes; such forms stay when absent. */
  bare?: (index: number) => string;
  format: string;
}

/**
 * Replaces the references to the media files in one pass, longest first, so that "media/image1"
 * never rewrites part of "media/image10.png". Fails when the text still names the media folder.
 */
function replaceReferences(
  text: string,
  mediaFolder: string,
  media: readonly MediaFile[],
  how: Replacement,
): { rewritten: string; counts: number[] } {
  const replacement = new Map<string, { index: number; value: string }>();
  const add = (key: string, index: number, value: string) => {
    if (key !== '' && !replacement.has(key)) replacement.set(key, { index, value });
  };
  media.forEach((file, index) => {
    const forms = referenceForms(mediaFolder, file);
    for (const form of forms) add(form, index, how.value(index));
    if (!how.bare) return;
    const bareName = how.bare(index);
    for (const form of forms) {
      const bare = fileStem(form);
      if (bare === form) continue;
      add(bare, index, bareName);
      if (how.format === 'asciidoc' || how.format === 'asciidoctor') add(bare.replaceAll('_', '++_++'), index, bareName);
    }
  });
  const counts = new Array<number>(media.length).fill(0);
  const keys = [...replacement.keys()].sort((a, b) => b.length - a.length);
  const rewritten = text.replace(new RegExp(keys.map(escape).join('|'), 'g'), (match) => {
    const hit = replacement.get(match)!;
    counts[hit.index]! += 1;
    return hit.value;
  });

  const folderSlash = mediaFolder.replaceAll('\\', '/');
  const folderName = folderSlash.slice(folderSlash.lastIndexOf('/') + 1);
  const retained = [mediaFolder, folderSlash, encodeURI(mediaFolder), encodeURI(folderSlash)];
  if (folderName.includes('pandoc-media-anchor')) retained.push(folderName);
  if (retained.some((form) => rewritten.includes(form))) throw new EngineError(RETAINED_MEDIA_FOLDER);
  return { rewritten, counts };
}

async function readUtf8(path: string): Promise<string> {
  const bytes = await fs.readFile(path);
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    throw new EngineError(SIDECAR_NOT_UTF8);
  }
}

/**
 * Puts the media Pandoc extracted into its HTML output as data URLs, for documents whose other
 * resources stay links: the pictures travel inside the one file.
 */
export async function embedPandocMedia(outputPath: string, mediaFolder: string, onLog: LogCallback): Promise<number> {
  const media = await listMedia(mediaFolder);
  if (media.length === 0) return 0;
  const text = await readUtf8(outputPath);
  const urls: string[] = [];
  for (const file of media)
    urls.push(`data:${sidecarMediaType(extensionOf(file.relativePath))};base64,${await base64Of(await fs.readFile(file.absolutePath))}`);
  const { rewritten, counts } = replaceReferences(text, mediaFolder, media, { value: (index) => urls[index]!, format: 'html' });
  const replacementCount = counts.reduce((a, b) => a + b, 0);
  if (replacementCount > 0) {
    await fs.writeFile(outputPath, new TextEncoder().encode(rewritten));
    onLog(`Embedded ${replacementCount} Pandoc media reference(s) as data URLs`);
  }
  return replacementCount;
}

export interface SidecarOutcome {
  mediaFileCount: number;
  replacementCount: number;
  auxiliaryArtifacts: FileResult[];
}

/**
 * Rewrites the references of Pandoc's output to stable sidecar names and writes each
 * referenced media file to a converter-owned file. The references of all files are replaced in
 * one pass, longest first, so that "media/image1" never rewrites part of "media/image10.png".
 */
export async function createPandocSidecars(
  outputPath: string,
  mediaFolder: string,
  stem: string,
  onLog: LogCallback,
  options: { primaryFilename: string; selectedFormat: TargetFormat },
): Promise<SidecarOutcome> {
  const media = await listMedia(mediaFolder);
  if (media.length === 0) return { mediaFileCount: 0, replacementCount: 0, auxiliaryArtifacts: [] };
  const names = sidecarNames(stem, media);
  const format = options.selectedFormat;
  const text = await readUtf8(outputPath);
  const nameOf = (index: number) => (format === 'org' ? `./${names[index]}` : names[index]!);
  const { rewritten, counts } = replaceReferences(text, mediaFolder, media, { value: nameOf, bare: (index) => fileStem(nameOf(index)), format });
  const replacementCount = counts.reduce((a, b) => a + b, 0);

  const sidecars: FileResult[] = [];
  try {
    for (const [index, file] of media.entries()) {
      if (counts[index] === 0) continue;
      const name = names[index]!;
      const path = await writeOwnedTempFile(await fs.readFile(file.absolutePath), extensionOf(name));
      sidecars.push({
        tempFilePath: path,
        filename: name,
        bundleKind: BUNDLE_KIND,
        artifactRole: 'auxiliary',
        auxiliary: true,
        role: 'resource',
        referencedBy: options.primaryFilename,
        mediaType: sidecarMediaType(extensionOf(name)),
        sourceRelativePath: file.relativePath,
      });
      onLog(`Created Pandoc media sidecar: ${name}`);
    }
    if (replacementCount > 0) {
      await fs.writeFile(outputPath, new TextEncoder().encode(rewritten));
      onLog(`Rewrote ${replacementCount} Pandoc media reference(s) to stable relative filenames`);
    }
  } catch (error) {
    for (const sidecar of sidecars) {
      try {
        await removeOwnedTempFile(sidecar.tempFilePath);
        onLog(`Cleaned up incomplete Pandoc media output: ${sidecar.tempFilePath}`);
      } catch (cleanup) {
        onLog(`Warning: Could not clean up incomplete Pandoc media output ${sidecar.tempFilePath}: ${failureText(cleanup)}`);
      }
    }
    throw error;
  }
  return { mediaFileCount: media.length, replacementCount, auxiliaryArtifacts: sidecars };
}
