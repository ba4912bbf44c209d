// Putting results where the user asked, and the copy that keeps a source unchanged.
import type { FormatId } from '../catalogue/types';
import { fs } from '../shell/components';
import { callCommand } from '../shell/commands';
import { textKey } from '../i18n/translate';
import { baseName, extensionOf, fileStem, joinPath, parentFolder } from '../paths/paths';
import { EngineError, failureText } from './errors';
import { invokeForConversion, throwIfConversionCancelled } from './jobRunner';
import { numberedName } from './outputNames';
import { memoryResultBytes, removeOwnedTempFile, sourceBytes, writeOwnedTempFile } from './tempFiles';
import {
  filePathOf,
  isFileResult,
  isMemoryResult,
  type ConversionResult,
  type EngineFile,
  type FileResult,
  type LogCallback,
  type StepAnswer,
} from './types';

// Bounded, so a folder that answers "exists" for everything cannot loop forever.
const FREE_NAME_TRIES = 10000;

export const NOTHING_TO_SAVE = textKey('Conversion did not return a file to save');
export const NO_FREE_NAME = textKey('Could not find a free file name for {name} in {folder}');
export const COPY_ONTO_ITSELF = textKey('The lossless copy output must be different from its input');

// Destinations promised to a commit that has not landed yet: two files of one batch that
// would get the same name must not both see it free.
const reserved = new Set<string>();

async function pathTaken(path: string): Promise<boolean> {
  if (reserved.has(path)) return true;
  try {
    return await fs.exists(path);
  } catch {
    // A path whose existence cannot be told is not safe to write over.
    return true;
  }
}

/** A name in `folder` that holds no file yet and is no protected path, reserved for one commit. */
async function freeDestination(folder: string, name: string, protectedPaths: ReadonlySet<string>): Promise<string> {
  for (let n = 0; n <= FREE_NAME_TRIES; n += 1) {
    const path = joinPath(folder, numberedName(name, n));
    if (protectedPaths.has(path) || reserved.has(path) || (await pathTaken(path))) continue;
    // Another commit may have taken the name while this one waited for the file system; the
    // check and the reservation happen without a wait in between.
    if (reserved.has(path)) continue;
    reserved.add(path);
    return path;
  }
  throw new EngineError(NO_FREE_NAME, { name, folder });
}

async function isFolder(path: string): Promise<boolean> {
  try {
    return (await fs.stat(path)).isDirectory;
  } catch {
    return false;
  }
}

export interface CommitOptions {
  /** Paths never written over, the sources of the batch above all. */
  protectedPaths?: Iterable<string>;
}

/**
 * Moves the results to the output: into a folder, beside a chosen file when there are several,
 * or onto the chosen file. Inside a folder an existing file is never replaced: the result takes
 * the first free "name (n).ext" beside it. A chosen single file is replaced only when it is not
 * a protected path, because the save dialog already asked the user.
 */
export async function commitResultsToOutput(results: StepAnswer, outputPath: string, options: CommitOptions = {}): Promise<StepAnswer> {
  const list = Array.isArray(results) ? results : [results];
  const protectedPaths = new Set(options.protectedPaths ?? []);
  const folderMode = await isFolder(outputPath);
  const committed: FileResult[] = [];
  for (const result of list) {
    throwIfConversionCancelled();
    if (!isFileResult(result) && !isMemoryResult(result)) throw new EngineError(NOTHING_TO_SAVE);
    const savedName = baseName(result.filename || outputPath);
    let destination: string;
    if (folderMode) destination = await freeDestination(outputPath, savedName, protectedPaths);
    else if (list.length > 1) destination = await freeDestination(parentFolder(outputPath), savedName, protectedPaths);
    else if (protectedPaths.has(outputPath)) destination = await freeDestination(parentFolder(outputPath), savedName, protectedPaths);
    else destination = outputPath;
    let staged: string | undefined;
    try {
      let source: string;
      if (isFileResult(result)) source = result.tempFilePath;
      else {
        const bytes = await memoryResultBytes(result, (status) => new Error(`Could not read conversion output (${status})`));
        staged = await writeOwnedTempFile(bytes, extensionOf(savedName) || 'bin');
        source = staged;
      }
      await invokeForConversion('commit_conversion_output', { source, destination });
    } finally {
      reserved.delete(destination);
      if (staged) await removeOwnedTempFile(staged).catch((error) => console.warn(`Could not remove ${staged}:`, error));
    }
    const { url: _url, blob: _blob, ...rest } = result as ConversionResult & { url?: string; blob?: Blob };
    committed.push({ ...rest, tempFilePath: destination, filename: baseName(destination) });
  }
  return Array.isArray(results) ? committed : committed[0]!;
}

/** A copy of the source under the target's extension, made without re-encoding anything. */
export async function losslessCopy(file: EngineFile, target: FormatId, onLog: LogCallback, originalFilePath?: string): Promise<FileResult> {
  const filename = `${fileStem(file.name)}.${target.toLowerCase()}`;
  const sourcePath = originalFilePath || file.path || file.originalPath;
  let created: string | undefined;
  try {
    created = sourcePath
      ? await writeOwnedTempFile(new Uint8Array(), target.toLowerCase())
      : await writeOwnedTempFile(await sourceBytes(file, filePathOf(file)), target.toLowerCase());
    onLog(`Created temporary output file: ${created}`);
    if (sourcePath) {
      if (sourcePath === created) throw new EngineError(COPY_ONTO_ITSELF);
      await callCommand('copy_file_preserving_resources', { source: sourcePath, destination: created });
    }
    onLog(`Lossless ${target.toUpperCase()} copy completed successfully`);
    return { tempFilePath: created, filename };
  } catch (error) {
    if (created) {
      const made = created;
      await removeOwnedTempFile(made).catch((cleanup) => onLog(`Warning: Could not clean up copied output ${made}: ${failureText(cleanup)}`));
    }
    throw error;
  }
}
