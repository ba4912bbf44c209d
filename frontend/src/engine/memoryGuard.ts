import { fs } from '../shell/components';
import { insideShell } from '../shell/invoke';
import { getDefaultMaxInMemoryFileSizeMB } from '../shell/memoryLimit';
import { readStoredSetting } from '../shell/preferences';
import { textKey } from '../i18n/translate';
import { EngineError } from './errors';
import type { EngineFile } from './types';

export const UNKNOWN_SIZE = textKey('Could not determine file size. The file was not loaded into memory.');
export const OVER_LIMIT = textKey(
  'This operation needs to load the file into memory, but it exceeds the {limit} MB limit in Settings. Use a smaller file or adjust the memory limit.',
);

async function limitMb(): Promise<number> {
  const fallback = await getDefaultMaxInMemoryFileSizeMB();
  if (!insideShell()) return fallback;
  try {
    return await readStoredSetting('max_in_memory_file_size_mb', fallback);
  } catch {
    return fallback;
  }
}

/** Fails when a converter that reads the whole file into memory would go over the limit. */
export async function assertFileWithinMemoryLimit(file: Pick<EngineFile, 'path' | 'size'>): Promise<void> {
  let size: number | undefined = file.size;
  const { path } = file;
  if (insideShell() && path) {
    try {
      size = (await fs.stat(path)).size;
    } catch {
      size = undefined;
    }
  }
  if (typeof size !== 'number' || !Number.isFinite(size) || size < 0) throw new EngineError(UNKNOWN_SIZE);
  const limit = await limitMb();
  if (size > limit * 1024 * 1024) throw new EngineError(OVER_LIMIT, { limit: Math.round(limit) });
}
