// File records the windows convert from: a page file that holds the bytes of a file, or one that only
// stands for a file on disk when the selection's in-memory budget cannot take it. Either way a
// record made from a path keeps that path: it is the one value a selection's source travels as.
import { fs } from '../shell/components';
import { insideShell } from '../shell/invoke';
import { getDefaultMaxInMemoryFileSizeMB } from '../shell/memoryLimit';
import { readStoredSetting } from '../shell/preferences';
import { textKey } from '../i18n/translate';
import { EngineError } from '../engine/errors';
import { baseName, extensionOf, splitName } from '../paths/paths';
import type { FormatId } from '../catalogue/types';
import { fileFormat } from '../planner/fileFormat';

const MIB = 1024 * 1024;

export const FOLDERS_NOT_ADDED = textKey('Folders cannot be added; drop or choose the files themselves.');
export const SIZE_UNKNOWN = textKey('Could not determine file size. The file was not loaded into memory.');
export const OVER_MEMORY_LIMIT = textKey(
  'This operation needs to load the file into memory, but it exceeds the {limit} MB limit in Settings. Use a smaller file or adjust the memory limit.',
);

/**
 * One source of a selection: a page file (its name, its size, its bytes, which a record backed by
 * a path reads from disk when asked), its format id and, when it came from disk, its path.
 */
export type FileRecord = File & {
  /** The format id, taken from the name once, when the record is made. */
  readonly format: FormatId;
  /** The absolute path on disk; none for a file the page was handed as an object. */
  readonly originalPath?: string;
  readonly actualSize?: number | null;
  readonly pathBacked?: true;
};

/** The record of a page file, with its format id and, when known, its path on disk. */
export function sourceRecord(file: File, path?: string): FileRecord {
  if ('format' in file) return file as FileRecord;
  Object.defineProperties(file, {
    format: { value: fileFormat(file), enumerable: true },
    ...(path === undefined ? {} : { originalPath: { value: path, enumerable: true } }),
  });
  return file as FileRecord;
}

/** The paths on disk of the records that came from one, in order. */
export function sourcePaths(records: readonly FileRecord[]): string[] {
  return records.flatMap((record) => (record.originalPath === undefined ? [] : [record.originalPath]));
}

const mimeTypes: Readonly<Record<string, string>> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  bmp: 'image/bmp',
  svg: 'image/svg+xml',
  ico: 'image/x-icon',
  tif: 'image/tiff',
  tiff: 'image/tiff',
  heic: 'image/heic',
  avif: 'image/avif',
  mp3: 'audio/mpeg',
  wav: 'audio/wav',
  flac: 'audio/flac',
  ogg: 'audio/ogg',
  m4a: 'audio/mp4',
  aac: 'audio/aac',
  opus: 'audio/opus',
  wma: 'audio/x-ms-wma',
  aiff: 'audio/aiff',
  aif: 'audio/aiff',
  mp4: 'video/mp4',
  mkv: 'video/x-matroska',
  mov: 'video/quicktime',
  avi: 'video/x-msvideo',
  webm: 'video/webm',
  wmv: 'video/x-ms-wmv',
  flv: 'video/x-flv',
  m4v: 'video/x-m4v',
  mpg: 'video/mpeg',
  mpeg: 'video/mpeg',
  pdf: 'application/pdf',
  txt: 'text/plain',
  md: 'text/markdown',
  html: 'text/html',
  htm: 'text/html',
  csv: 'text/csv',
  json: 'application/json',
  xml: 'application/xml',
  rtf: 'application/rtf',
  doc: 'application/msword',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation',
  odt: 'application/vnd.oasis.opendocument.text',
  epub: 'application/epub+zip',
  zip: 'application/zip',
  eml: 'message/rfc822',
  srt: 'application/x-subrip',
  vtt: 'text/vtt',
};

export function getMimeType(name: string): string {
  const ext = extensionOf(name);
  return mimeTypes[ext] ?? `application/${ext}`;
}

let cachedDefault: number | null = null;

/** The in-memory limit in MB from the settings, or the platform default. */
export async function getMaxInMemoryFileSizeMB(): Promise<number> {
  cachedDefault ??= await getDefaultMaxInMemoryFileSizeMB();
  if (!insideShell()) return cachedDefault;
  try {
    return await readStoredSetting('max_in_memory_file_size_mb', cachedDefault);
  } catch (error) {
    console.warn('Could not load max in-memory file size from settings:', error);
    return cachedDefault;
  }
}

export async function getMaxInMemoryFileSizeBytes(): Promise<number> {
  return (await getMaxInMemoryFileSizeMB()) * MIB;
}

export function resetMemoryLimitCacheForTests(): void {
  cachedDefault = null;
}

export function requireMemoryBudget(size: unknown, limitBytes: number): void {
  if (typeof size !== 'number' || !Number.isFinite(size) || size < 0) throw new EngineError(SIZE_UNKNOWN);
  if (size > limitBytes) throw new EngineError(OVER_MEMORY_LIMIT, { limit: Math.round(limitBytes / MIB) });
}

/** Reads a whole file, but only when it fits the in-memory limit of the settings. */
export async function readFileWithinMemoryLimit(path: string): Promise<Uint8Array> {
  let size: number | undefined;
  try {
    size = (await fs.stat(path)).size;
  } catch {
    size = undefined;
  }
  requireMemoryBudget(size, await getMaxInMemoryFileSizeBytes());
  return fs.readFile(path);
}

function pathBackedRecord(path: string, size: number | null): FileRecord {
  const name = baseName(path);
  const file = new File([], name, { type: getMimeType(name), lastModified: Date.now() });
  const read = async () => {
    const bytes = await readFileWithinMemoryLimit(path);
    return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
  };
  Object.defineProperties(file, {
    size: { value: size, enumerable: true },
    actualSize: { value: size, enumerable: true },
    pathBacked: { value: true, enumerable: true },
    arrayBuffer: { value: read },
    text: { value: async () => new TextDecoder().decode(await read()) },
  });
  return sourceRecord(file, path);
}

/** One record for a path: in memory when its size in MB fits `budgetMb`, else backed by the path. */
export async function pathToFile(path: string, budgetMb: number): Promise<FileRecord> {
  return (await buildRecord(path, budgetMb, (await statPath(path))?.size ?? null)).record;
}

/** What the file system says of a path; null (logged) when it cannot say. */
async function statPath(path: string): Promise<{ size: number; folder: boolean } | null> {
  try {
    const info = await fs.stat(path);
    return { size: info.size, folder: info.isDirectory };
  } catch (error) {
    console.warn(`Could not read the size of ${path}:`, error);
    return null;
  }
}

// The size the decision was made on comes back with the record: it is what the budget spends.
async function buildRecord(path: string, budgetMb: number, size: number | null): Promise<{ record: FileRecord; size: number | null }> {
  if (size !== null && Number.isFinite(budgetMb) && budgetMb > 0 && size / MIB <= budgetMb) {
    try {
      const bytes = await fs.readFile(path);
      const name = baseName(path);
      const file = new File([bytes as BlobPart], name, { type: getMimeType(name), lastModified: Date.now() });
      return { record: sourceRecord(file, path), size };
    } catch (error) {
      console.warn(`Could not read ${path} into memory:`, error);
    }
  }
  return { record: pathBackedRecord(path, size), size };
}

/**
 * Records in path order; earlier files spend the shared budget first. A folder among the paths
 * is no file to convert: the whole list is refused with `FOLDERS_NOT_ADDED` before any file is read.
 */
export async function pathsToFiles(paths: readonly string[], budgetMb: number): Promise<FileRecord[]> {
  let budget = Number.isFinite(budgetMb) ? Math.max(0, budgetMb) : 0;
  const sizes: (number | null)[] = [];
  for (const path of paths) {
    const info = await statPath(path);
    if (info?.folder) throw new EngineError(FOLDERS_NOT_ADDED);
    sizes.push(info?.size ?? null);
  }
  const records: FileRecord[] = [];
  for (const [i, path] of paths.entries()) {
    const { record, size } = await buildRecord(path, budget, sizes[i] ?? null);
    if (!record.pathBacked) budget = Math.max(0, budget - (size ?? record.size) / MIB);
    records.push(record);
  }
  return records;
}

/** Whether a failure is the refusal of a list that held a folder. */
export function isFolderRefusal(error: unknown): boolean {
  return error instanceof EngineError && error.source === FOLDERS_NOT_ADDED;
}

const UNITS = ['B', 'KB', 'MB', 'GB'];

export function formatFileSize(bytes: number | null | undefined): string {
  const value = typeof bytes === 'number' && Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  if (value === 0) return '0 B';
  const i = Math.min(UNITS.length - 1, Math.max(0, Math.floor(Math.log(value) / Math.log(1024))));
  return `${Number((value / 1024 ** i).toFixed(2))} ${UNITS[i]}`;
}

const SHORT_NAME = 20;

/** A name for the batch list: long names keep their extension. */
export function shortenName(name: string): string {
  if (name.length <= SHORT_NAME) return name;
  const { suffix } = splitName(name);
  if (!suffix) return `${name.slice(0, SHORT_NAME - 3)}...`;
  const ext = suffix.slice(1);
  const keep = Math.max(1, SHORT_NAME - ext.length - 4);
  return `${name.slice(0, keep)}....${ext}`;
}
