// Converting a list of files a few at a time, and shaping one file's answer for the caller.
import type { TargetFormat } from '../catalogue/targetFormat';
import { textKey } from '../i18n/translate';
import { baseName } from '../paths/paths';
import { fs } from '../shell/components';
import { convertStepToOutput } from './dispatcher';
import { EngineError, SILENT_FAILURE } from './errors';
import { FAILURE_SENTENCES } from './failureSentences';
import { throwIfConversionCancelled } from './jobRunner';
import { outputFilenameFor } from './outputNames';
import { expectsBundle } from './routeTable';
import { isFileResult, isMemoryResult, type ConversionResult, type EngineFile, type JobOutcome, type LogCallback, type StepConverter } from './types';

export const DEFAULT_CONCURRENCY = 3;
export const NO_RESULT = textKey('Conversion failed - no result returned');

export function chunkSize(concurrency: unknown, items: number): number {
  const n = Math.floor(Number(concurrency));
  const size = Number.isFinite(n) && n !== 0 ? n : DEFAULT_CONCURRENCY;
  return Math.max(1, Math.min(size, items));
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** A failure value that says nothing still has to fail, with a sentence of its own. */
function meaningfulFailure(reason: unknown): unknown {
  if (reason === undefined || reason === null || reason === '') return new EngineError(SILENT_FAILURE);
  if (reason instanceof Error && reason.message.trim() === '' && reason.name !== 'AbortError') {
    return new EngineError(SILENT_FAILURE);
  }
  return reason;
}

/**
 * Runs `worker` over the items in chunks of `concurrency`. A chunk is waited for as a whole,
 * failed files included, before a failure is reported: the caller finishes the conversion right
 * after, and that must not happen while tools of the chunk still run.
 */
export async function runBatch<T, R>(
  items: readonly T[],
  options: { concurrency?: unknown; worker: (item: T, index: number) => Promise<R | R[] | null | undefined>; pauseMs?: number },
): Promise<R[]> {
  const { worker, pauseMs = 100 } = options;
  if (items.length === 0) return [];
  const size = chunkSize(options.concurrency, items.length);
  const results: R[] = [];
  for (let start = 0; start < items.length; start += size) {
    throwIfConversionCancelled();
    const chunk = items.slice(start, start + size);
    const settled = await Promise.allSettled(chunk.map((item, offset) => Promise.resolve().then(() => worker(item, start + offset))));
    const failed = settled.find((s): s is PromiseRejectedResult => s.status === 'rejected');
    if (failed) throw meaningfulFailure(failed.reason);
    throwIfConversionCancelled();
    for (const s of settled as PromiseFulfilledResult<R | R[] | null | undefined>[]) {
      if (s.value === null || s.value === undefined) continue;
      if (Array.isArray(s.value)) results.push(...s.value);
      else results.push(s.value);
    }
    await sleep(pauseMs);
  }
  return results;
}

export interface ConvertFileRequest {
  file: EngineFile;
  selectedFormat: TargetFormat;
  args: string[];
  local: boolean;
  outputPath?: string;
  /** Whether `outputPath` is a folder, asked once for the whole batch. */
  outputFolder?: Promise<boolean>;
  onLog: LogCallback;
  convert?: StepConverter;
}

/**
 * A file moved or deleted since it was listed is said to be gone before any tool starts (a tool
 * would say so in its own words, with the whole path). A check that cannot be made is no answer:
 * the conversion goes on and meets the file as it is.
 */
async function ensureSourceThere(path: string): Promise<void> {
  const there = await fs.exists(path).catch(() => true);
  if (there === false) throw new EngineError(FAILURE_SENTENCES.gone, { name: baseName(path) });
}

/** Converts one file of a batch and answers its outcome under the output name. */
export async function convertFile(request: ConvertFileRequest): Promise<JobOutcome> {
  const { file, selectedFormat, args, local, outputPath, outputFolder, onLog, convert = convertStepToOutput } = request;
  if (local && file.path) await ensureSourceThere(file.path);
  const filename = outputFilenameFor(file.name, selectedFormat);
  const bundle = expectsBundle(file, selectedFormat);
  const answer = await convert({
    file,
    target: selectedFormat,
    ffmpegOptions: { coreURL: null, wasmURL: null },
    onLog,
    args,
    local,
    isStep: false,
    outputPath: outputPath && !bundle ? outputPath : undefined,
    ...(outputFolder && outputPath && !bundle ? { outputFolder } : {}),
  });
  throwIfConversionCancelled();
  if (bundle) {
    const artifacts = Array.isArray(answer) ? answer : [answer];
    return { kind: 'bundle', output: { filename, artifacts } };
  }
  if (Array.isArray(answer)) return { kind: 'multiple', output: answer as ConversionResult[] };
  // A result that is the source itself says so, for the run's closing sentence.
  if (isFileResult(answer))
    return { kind: 'single', output: { tempFilePath: answer.tempFilePath, filename, ...(answer.sourceKept === true ? { sourceKept: true } : {}) } };
  if (isMemoryResult(answer)) return { kind: 'single', output: { url: answer.url, filename } };
  throw new EngineError(NO_RESULT);
}
