// Converter-owned temporary files: made only through write_temp_file, removed only by the
// command that refuses every path it did not make.
import { fs } from '../shell/components';
import { callCommand } from '../shell/commands';
import { failureText } from './errors';
import type { EngineFile, LogCallback, MemoryResult } from './types';

/** A new converter-owned file with the bytes written through the binary channel. */
export async function writeOwnedTempFile(bytes: Uint8Array, extension: string): Promise<string> {
  const path = await callCommand('write_temp_file', { fileBytes: [], extension });
  if (bytes.length === 0) return path;
  try {
    await fs.writeFile(path, bytes);
  } catch (error) {
    await removeOwnedTempFile(path).catch(() => undefined);
    throw error;
  }
  return path;
}

/** True when the file was removed, false when it was already gone. */
export function removeOwnedTempFile(filePath: string): Promise<boolean> {
  return callCommand('remove_owned_temp_file', { filePath });
}

/** The bytes of an in-memory result (its blob, else its URL). */
export async function memoryResultBytes(result: MemoryResult, failure: (status: number) => Error): Promise<Uint8Array> {
  if (result.blob) return new Uint8Array(await result.blob.arrayBuffer());
  const response = await fetch(result.url);
  if (!response.ok) throw failure(response.status);
  return new Uint8Array(await response.arrayBuffer());
}

/** The bytes of a source file record, read from disk when it carries only a path. */
export async function sourceBytes(file: EngineFile): Promise<Uint8Array> {
  if (file.arrayBuffer) return new Uint8Array(await file.arrayBuffer());
  if (!file.path) throw new Error(`${file.name} has no readable content`);
  return fs.readFile(file.path);
}

/**
 * Where a tool reads a source from: the source file itself when its path is known, else a
 * converter-owned copy of its bytes, which the caller removes (`staged`).
 */
export async function sourceOnDisk(file: EngineFile, onLog: LogCallback): Promise<{ path: string; staged: boolean }> {
  const knownPath = file.path;
  if (knownPath) {
    onLog(`Using original file path: ${knownPath}`);
    return { path: knownPath, staged: false };
  }
  const bytes = await sourceBytes(file);
  return { path: await writeOwnedTempFile(bytes, file.format || 'bin'), staged: true };
}

export interface TemporaryPath {
  path: string;
  recursive?: boolean;
}

/**
 * Removes a route's temporary paths: `always`, and `outputs` too unless the run succeeded.
 * Preserved paths are never touched; answers what could not be removed.
 */
export async function cleanupTemporaryPaths(
  options: { always?: (string | TemporaryPath)[]; outputs?: (string | TemporaryPath)[]; succeeded?: boolean; preserve?: string[] },
  onLog: LogCallback,
  remove: (path: string, recursive: boolean) => Promise<unknown> = (path, recursive) => fs.remove(path, { recursive }),
): Promise<{ path: string; error: unknown }[]> {
  const entries = [...(options.always ?? []), ...(options.succeeded ? [] : (options.outputs ?? []))];
  const preserve = new Set(options.preserve ?? []);
  const merged = new Map<string, boolean>();
  for (const entry of entries) {
    const { path, recursive = false } = typeof entry === 'string' ? { path: entry } : entry;
    if (!path || preserve.has(path)) continue;
    merged.set(path, (merged.get(path) ?? false) || recursive);
  }
  const failures: { path: string; error: unknown }[] = [];
  for (const [path, recursive] of merged) {
    try {
      await remove(path, recursive);
      onLog(`Cleaned up local temporary path: ${path}`);
    } catch (error) {
      onLog(`Warning: Could not clean up local temporary path ${path}: ${failureText(error)}`);
      failures.push({ path, error });
    }
  }
  return failures;
}
