// The engine's conversion entry as end-to-end tests call it from the page: the same calling
// order the main window uses (begin, batch, commit, finish), over files named by their paths.
import { activeConversion, beginConversionJob, convertFile, runBatch, type JobOutcome } from './index';
import { baseName } from '../paths/paths';
import { targetFormat } from '../catalogue/targetFormat';
import { translate } from '../i18n/translate';
import { failureSentence } from './failureSentences';
import { engineSource } from './types';

export interface TestConversionRequest {
  paths: string[];
  target: string;
  args?: string[];
  outputPath?: string;
  concurrency?: number;
}

export interface TestConversionAnswer {
  outcomes: JobOutcome[];
  log: string[];
}

// What the windows would have told the user of the last conversion that failed.
let lastFailure: string | null = null;

export async function convertPaths(request: TestConversionRequest): Promise<TestConversionAnswer> {
  lastFailure = null;
  const job = await beginConversionJob(true);
  const log: string[] = [];
  try {
    const outcomes = await runBatch(request.paths, {
      concurrency: request.concurrency,
      worker: (path) =>
        convertFile({
          file: engineSource({ name: baseName(path), path }),
          selectedFormat: targetFormat(request.target),
          args: [...(request.args ?? [])],
          local: true,
          outputPath: request.outputPath,
          onLog: (line) => log.push(line),
        }),
    });
    return { outcomes, log };
  } catch (error) {
    // The failure itself goes on to the caller whatever its wording does.
    try {
      lastFailure = String(translate('en', failureSentence(error, { name: baseName(request.paths[0] ?? ''), target: request.target })));
    } catch {
      lastFailure = null;
    }
    throw error;
  } finally {
    await job.finish();
  }
}

/** The sentence the windows would tell the user for the last failed conversion, in English. */
export function lastFailureSentence(): string | null {
  return lastFailure;
}

/** Cancels the running conversion, if any. */
export async function cancelConversion(): Promise<void> {
  await activeConversion()?.cancel();
}
