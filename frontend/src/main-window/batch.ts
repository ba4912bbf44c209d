// One Convert click of the main window: the batch through the engine, with its log lines.
import type { TargetFormat } from '../catalogue/targetFormat';
import { beginConversionJob, type ActiveConversion } from '../engine/jobRunner';
import { convertFile, runBatch } from '../engine/batchRunner';
import { buildFileConversionArgs, detectMissingTool, type CropRect, type MissingTool } from '../engine/fileArgs';
import { failureText, isCancellation } from '../engine/errors';
import { failureSentence, isGenericFailure } from '../engine/failureSentences';
import type { TextValues } from '../i18n/translate';
import { isFolder } from '../engine/outputs';
import { registerEveryRoute } from '../engine/registerRoutes';
import { engineSource, type ConversionResult, type EngineFile, type JobOutcome } from '../engine/types';
import { splitName } from '../paths/paths';
import { distinctFormats } from '../planner/fileFormat';
import { insideShell } from '../shell/invoke';
import { defaultArgsFor } from '../settings/table';
import { resultOwners } from '../PortableEditor/finalOutput';
import { formatFileSize, type FileRecord } from '../files/pathFiles';
import { BatchProgress, ToolProgress } from './toolProgress';

const LARGE_FILE = 20 * 1024 * 1024 * 1024;

registerEveryRoute();

/**
 * Names for the files of one batch whose outputs would clash: a base name already used earlier
 * (without case), or one that another file's base name extends with "-", "_" or ".", gets
 * " (2)", " (3)" … so no output of the batch lands on another's name.
 */
export function batchNames(names: readonly string[]): string[] {
  const stems = names.map((name) => splitName(name).stem);
  // The next number to hand out per base name (without case).
  const next = new Map<string, number>();
  return names.map((name, index) => {
    const { stem, suffix: ext } = splitName(name);
    const lower = stem.toLowerCase();
    const prefixOfOther = stems.some((other, j) => j !== index && /^[-_.]/.test(other.slice(stem.length)) && other.toLowerCase().startsWith(lower));
    const n = next.get(lower);
    if (n === undefined && !prefixOfOther) {
      next.set(lower, 2);
      return name;
    }
    const number = n ?? 2;
    next.set(lower, number + 1);
    return `${stem} (${number})${ext}`;
  });
}

/** The record under another name; its path, size and reading stay those of the record. */
function renamed(record: FileRecord, name: string): EngineFile {
  return engineSource(record, record.originalPath, name);
}

export type BundleOutput = Extract<JobOutcome, { kind: 'bundle' }>['output'];

export function resultsOf(outcome: JobOutcome): ConversionResult[] {
  if (outcome.kind === 'single') return [outcome.output as ConversionResult];
  if (outcome.kind === 'multiple') return outcome.output;
  return outcome.output.artifacts;
}

export interface BatchRequest {
  records: readonly FileRecord[];
  target: TargetFormat;
  args: readonly string[];
  /** Each record's own crop, by position; a record without one converts with the shared arguments. */
  crops?: readonly (CropRect | undefined)[];
  outputPath?: string;
  includeSubtitleTimestamps?: boolean;
  concurrency: unknown;
  log: (line: string) => void;
  onProgress: (percent: number) => void;
  onStart?: (conversion: ActiveConversion) => void;
}

export interface BatchOutcome {
  /** The documents that came with their media files; they are saved as units. */
  bundles: BundleOutput[];
  results: ConversionResult[];
  /** The record (by position) each result was made from. */
  owners: number[];
  failed: number;
  /** Every failed file with the sentence it is reported with. */
  failures: FileFailure[];
  cancelled: boolean;
  missingTools: MissingTool[];
}

export interface FileFailure {
  name: string;
  source: string;
  values?: TextValues;
  /** The sentence says only that the file failed: the log has the reason. */
  generic: boolean;
}

/** The run could not take the window's conversion: why, in a sentence. */
export interface NotStarted {
  notStarted: string;
}

/** Converts every record; a failed record is logged and never stops the others. */
export async function runConversionBatch(request: BatchRequest): Promise<BatchOutcome | NotStarted> {
  const { records, target, args, outputPath, concurrency, log, onProgress } = request;
  const large = records.filter((r) => (r.size ?? 0) > LARGE_FILE);
  if (large.length > 0) {
    log(
      `⚠️ Converting large files (${large.map((r) => `${r.name} (${formatFileSize(r.size)})`).join(', ')}) - this may take some time. Leave the app running and it will continue in the background.`,
    );
  }
  let conversion: ActiveConversion;
  try {
    conversion = await beginConversionJob(insideShell());
  } catch (error) {
    log(`Batch conversion error: ${failureText(error)}`);
    return { notStarted: failureText(error) };
  }
  request.onStart?.(conversion);
  const outcome: BatchOutcome = { results: [], owners: [], bundles: [], failed: 0, failures: [], cancelled: false, missingTools: [] };
  try {
    const fromDisk = records.filter((record) => record.originalPath !== undefined);
    if (fromDisk.length > 0) {
      log('=== Converting files from original paths: ===');
      fromDisk.forEach((record) => log(`${record.name} - Original path: ${record.originalPath}`));
    }
    const names = batchNames(records.map((r) => r.name));
    const mixed = distinctFormats(records).length > 1;
    const progress = new BatchProgress(records.length);
    const report = (percent: number | undefined) => percent !== undefined && onProgress(percent);
    const made = records.map(() => 0);
    // The output path is one folder (or file) for every file of the batch: asked about once.
    const outputFolder = outputPath && insideShell() ? isFolder(outputPath) : undefined;
    outputFolder?.catch(() => undefined);
    const lists = await runBatch(records, {
      concurrency,
      worker: async (record, index) => {
        const file = renamed(record, names[index]!);
        const tag = `[${file.name}]`;
        const measured = new ToolProgress();
        const onLog = (line: string) => {
          if (conversion.cancelled) return;
          log(`${tag} ${line}`);
          if (measured.feed(line)) report(progress.partial(index, measured.fraction));
        };
        try {
          const result = await convertFile({
            file,
            selectedFormat: target,
            args: buildFileConversionArgs(file, target, {
              extraArgs: args,
              isMixedBatch: mixed,
              defaultArgsFor,
              includeSubtitleTimestamps: request.includeSubtitleTimestamps ?? true,
              ...(request.crops ? { crop: request.crops[index] } : {}),
            }),
            local: insideShell(),
            outputPath,
            ...(outputFolder ? { outputFolder } : {}),
            onLog,
          });
          const produced = resultsOf(result);
          made[index] = produced.length;
          report(progress.converted(index));
          if (result.kind === 'bundle') outcome.bundles.push(result.output);
          if (result.kind === 'bundle')
            log(`${tag} Conversion completed successfully - generated ${produced.length} output ${produced.length === 1 ? 'file' : 'files'}`);
          else if (produced.length > 1) log(`${tag} Conversion completed successfully - generated ${produced.length} files`);
          else if (target !== 'pdf') log(`${tag} Conversion completed successfully`);
          return produced;
        } catch (error) {
          if (isCancellation(error) || conversion.cancelled) throw error;
          outcome.failed += 1;
          progress.failed(index);
          const message = failureText(error);
          log(`${tag} Error: ${message}`);
          const sentence = failureSentence(error, { name: record.name, target });
          outcome.failures.push({ name: record.name, ...sentence, generic: isGenericFailure(sentence) });
          const missing = detectMissingTool(message);
          if (missing) outcome.missingTools.push(missing);
          return null;
        }
      },
    });
    outcome.results = lists;
    outcome.owners = resultOwners(made);
  } catch (error) {
    if (isCancellation(error) || conversion.cancelled) {
      outcome.cancelled = true;
      outcome.results = [];
      outcome.bundles = [];
      onProgress(0);
      log('Conversion cancelled');
    } else {
      log(`Batch conversion error: ${failureText(error)}`);
    }
  } finally {
    await conversion.finish().catch((error: unknown) => log(`Could not finish the conversion: ${failureText(error)}`));
  }
  return outcome;
}
