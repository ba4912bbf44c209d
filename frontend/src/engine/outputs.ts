// Putting results where the user asked, and the copy that keeps a source unchanged.
import type { TargetFormat } from '../catalogue/targetFormat';
import { fs } from '../shell/components';
import { callCommand } from '../shell/commands';
import { textKey } from '../i18n/translate';
import { baseName, extensionOf, fileStem, joinPath } from '../paths/paths';
import { EngineError, failureText } from './errors';
import { invokeForConversion, throwIfConversionCancelled } from './jobRunner';
import { memoryResultBytes, removeOwnedTempFile, sourceBytes, writeOwnedTempFile } from './tempFiles';
import { isFileResult, isMemoryResult, type ConversionResult, type EngineFile, type FileResult, type LogCallback, type StepAnswer } from './types';

export const NOTHING_TO_SAVE = textKey('Conversion did not return a file to save');
// The native commit's answer when every numbered name is taken.
export const NO_FREE_NAME = textKey('Could not find a free file name for {name} in {folder}');
/** Converter-owned temporary files begin so (`write_temp_file`). */
const OWNED_PREFIX = 'stage-temp-';

export const COPY_ONTO_ITSELF = textKey('The lossless copy output must be different from its input');

/** Whether the path is a folder the page may look at; anything else (a chosen file among them) is not. */
export async function isFolder(path: string): Promise<boolean> {
  try {
    return (await fs.stat(path)).isDirectory;
  } catch {
    return false;
  }
}

export interface CommitOptions {
  /** Paths never written over, the sources of the batch above all. */
  protectedPaths?: Iterable<string>;
  /** Whether the output path is a folder, when the caller has asked already (while converting). */
  isFolder?: Promise<boolean>;
}

/**
 * Moves the results to the output: into a folder, beside a chosen file when there are several,
 * or onto the chosen file. Inside a folder an existing file is never replaced: the result takes
 * the first free "name (n).ext" beside it. A chosen single file is replaced only when it is not
 * a protected path, because the save dialog already asked the user.
 *
 * The native commit finds and reserves the free name in the destination's folder (`freeName`):
 * the page may not look at the neighbours of a chosen file, which the file scope does not
 * grant, and a reservation made in the same step as the write cannot race another commit.
 * Once a result is committed, the removal of its converter-owned temporary file is started.
 */
export async function commitResultsToOutput(results: StepAnswer, outputPath: string, options: CommitOptions = {}): Promise<StepAnswer> {
  const list = Array.isArray(results) ? results : [results];
  const protectedPaths = new Set(options.protectedPaths ?? []);
  const folderMode = await (options.isFolder ?? isFolder(outputPath));
  const committed: FileResult[] = [];
  for (const result of list) {
    throwIfConversionCancelled();
    if (!isFileResult(result) && !isMemoryResult(result)) throw new EngineError(NOTHING_TO_SAVE);
    const savedName = baseName(result.filename || outputPath);
    let request: { destination: string; freeName?: true; fileName?: string };
    if (folderMode) request = { destination: joinPath(outputPath, savedName), freeName: true };
    else if (list.length > 1 || protectedPaths.has(outputPath)) request = { destination: outputPath, freeName: true, fileName: savedName };
    else request = { destination: outputPath };
    let staged: string | undefined;
    let destination: string;
    try {
      let source: string;
      if (isFileResult(result)) source = result.tempFilePath;
      else {
        const bytes = await memoryResultBytes(result, (status) => new Error(`Could not read conversion output (${status})`));
        staged = await writeOwnedTempFile(bytes, extensionOf(savedName) || 'bin');
        source = staged;
      }
      const answer = await invokeForConversion('commit_conversion_output', { source, ...request });
      destination = request.freeName && typeof answer === 'string' ? answer : request.destination;
    } finally {
      if (staged) await removeOwnedTempFile(staged).catch((error) => console.warn(`Could not remove ${staged}:`, error));
    }
    // The commit copied the result; its staged copy is of no further use. Its removal is not
    // waited for: it goes on beside what follows the commit (the batch's pause, the next file).
    if (isFileResult(result) && baseName(result.tempFilePath).startsWith(OWNED_PREFIX))
      void removeOwnedTempFile(result.tempFilePath).catch(() => undefined);
    const { url: _url, blob: _blob, ...rest } = result as ConversionResult & { url?: string; blob?: Blob };
    committed.push({ ...rest, tempFilePath: destination, filename: baseName(destination) });
  }
  return Array.isArray(results) ? committed : committed[0]!;
}

/**
 * Removes the converter-owned temporary files of results that can no longer be saved: a commit
 * that failed inside the run, or results the window let go of unsaved. A result already saved
 * (its path is then the saved file) or a file the converter did not make is left alone.
 */
export async function discardResultFiles(results: readonly unknown[]): Promise<void> {
  for (const result of results) {
    if (!isFileResult(result) || !baseName(result.tempFilePath).startsWith(OWNED_PREFIX)) continue;
    await removeOwnedTempFile(result.tempFilePath).catch((error) => console.warn(`Could not remove ${result.tempFilePath}:`, error));
  }
}

/** A copy of the source under the target's extension, made without re-encoding anything. */
export async function losslessCopy(file: EngineFile, target: TargetFormat, onLog: LogCallback): Promise<FileResult> {
  const filename = `${fileStem(file.name)}.${target}`;
  const sourcePath = file.path;
  let created: string | undefined;
  try {
    created = sourcePath ? await writeOwnedTempFile(new Uint8Array(), target) : await writeOwnedTempFile(await sourceBytes(file), target);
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
