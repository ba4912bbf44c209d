// The engine's conversion entry as end-to-end tests call it from the page: the same calling
// order the main window uses (begin, batch, commit, finish), over files named by their paths.
import { activeConversion, beginConversionJob, convertFile, runBatch, type JobOutcome } from './index';
import { baseName } from '../paths/paths';
import { targetFormat } from '../catalogue/targetFormat';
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

export async function convertPaths(request: TestConversionRequest): Promise<TestConversionAnswer> {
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
  } finally {
    await job.finish();
  }
}

/** Cancels the running conversion, if any. */
export async function cancelConversion(): Promise<void> {
  await activeConversion()?.cancel();
}
