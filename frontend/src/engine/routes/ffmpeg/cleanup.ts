import { fs } from '../../../shell/components';
import { failureText } from '../../errors';
import type { LogCallback } from '../../types';

/** Removes the route's temporary files; paths FFmpeg never created are skipped quietly. */
export async function cleanupFfmpegTemporaryFiles(paths: readonly string[], onLog: LogCallback): Promise<{ path: string; error: unknown }[]> {
  const failures: { path: string; error: unknown }[] = [];
  for (const path of new Set(paths)) {
    if (!path) continue;
    try {
      if (!(await fs.exists(path))) continue;
      await fs.remove(path);
      onLog(`Cleaned up FFmpeg temporary file: ${path}`);
    } catch (error) {
      onLog(`Warning: Could not clean up FFmpeg temporary file ${path}: ${failureText(error)}`);
      failures.push({ path, error });
    }
  }
  return failures;
}
