// Runs a path of several steps, each through the dispatcher, handing each step's result to the
// next and deleting every intermediate it made once nothing needs it.
import { insideShell } from '../shell/invoke';
import { textKey } from '../i18n/translate';
import { extensionOf, fileStem } from '../paths/paths';
import { EngineError, failureText } from './errors';
import { throwIfConversionCancelled } from './jobRunner';
import { isPandocBundle, stagePandocBundle, withMarkdownResources } from './pandocStaging';
import { convertPathStep } from './singleStep';
import { isVideoToImageViaGif, routeArgsToSteps } from './stepArgs';
import { memoryResultBytes, removeOwnedTempFile, writeOwnedTempFile } from './tempFiles';
import {
  engineSource,
  isFileResult,
  isMemoryResult,
  type ConversionResult,
  type EngineFile,
  type LogCallback,
  type PathRequest,
  type StepAnswer,
} from './types';

export const ROUTING_MISMATCH = textKey('Multi-step argument routing did not match the conversion path');
export const STEP_FAILED = textKey('Multi-step conversion failed at step {step}: {message}');
export const BAD_EXTENSION = textKey('Invalid intermediate file extension: {extension}');
export const BAD_INTERMEDIATE = textKey('Invalid intermediate file format');
export const BLOB_UNREADABLE = textKey('Could not read intermediate blob URL ({status})');
export const NO_MARKDOWN = textKey('No markdown file found in PDF→MD conversion result');

export interface Materialized {
  file: EngineFile;
  ownedArtifact?: { tempFilePath: string };
}

function revoke(url: string, onLog: LogCallback, revokedUrls: Set<string>): void {
  if (!url.startsWith('blob:') || revokedUrls.has(url)) return;
  revokedUrls.add(url);
  try {
    URL.revokeObjectURL(url);
    onLog(`Revoked intermediate blob URL: ${url}`);
  } catch (error) {
    onLog(`Warning: Could not revoke intermediate blob URL ${url}: ${failureText(error)}`);
  }
}

/** Turns a step's result into the next step's input; an in-memory result goes to a temporary file. */
export async function materializeIntermediate(
  result: unknown,
  name: string,
  onLog: LogCallback,
  revokedUrls: Set<string> = new Set(),
): Promise<Materialized> {
  if (isFileResult(result)) return { file: engineSource({ name, path: result.tempFilePath }) };
  if (!isMemoryResult(result) && !(result && typeof result === 'object' && (result as { blob?: unknown }).blob instanceof Blob)) {
    throw new EngineError(BAD_INTERMEDIATE);
  }
  const memory = result as ConversionResult & { url?: string; blob?: Blob };
  try {
    const bytes = await memoryResultBytes(
      { url: memory.url ?? '', filename: name, blob: memory.blob },
      (status) => new EngineError(BLOB_UNREADABLE, { status }),
    );
    if (!insideShell()) return { file: engineSource(new File([bytes as BlobPart], name)) };
    const extension = extensionOf(name);
    if (!/^[a-z0-9][a-z0-9_]*$/.test(extension)) throw new EngineError(BAD_EXTENSION, { extension: extension || '(empty)' });
    onLog(`Reading ${bytes.length} byte intermediate blob for native materialization...`);
    const path = await writeOwnedTempFile(bytes, extension);
    onLog(`Writing intermediate blob with binary filesystem transport: ${path}`);
    onLog(`Materialized intermediate blob as temporary file: ${path}`);
    return { file: engineSource({ name, path }), ownedArtifact: { tempFilePath: path } };
  } finally {
    if (memory.url) revoke(memory.url, onLog, revokedUrls);
  }
}

export interface CleanupBook {
  logCallback?: LogCallback;
  protectedPaths?: Set<string>;
  removedPaths?: Set<string>;
  revokedUrls?: Set<string>;
  removeFile?: (path: string) => Promise<unknown>;
}

/** Deletes converter-owned intermediates that are neither protected nor already gone. */
export async function cleanupIntermediates(
  results: unknown,
  book: CleanupBook = {},
): Promise<{ removedPaths: Set<string>; revokedUrls: Set<string> }> {
  const log = book.logCallback ?? (() => {});
  const protectedPaths = book.protectedPaths ?? new Set<string>();
  const removedPaths = book.removedPaths ?? new Set<string>();
  const revokedUrls = book.revokedUrls ?? new Set<string>();
  const visit = async (value: unknown): Promise<void> => {
    if (Array.isArray(value)) {
      for (const member of value) await visit(member);
      return;
    }
    if (isFileResult(value)) {
      const path = value.tempFilePath;
      if (protectedPaths.has(path) || removedPaths.has(path)) return;
      try {
        if (book.removeFile) await book.removeFile(path);
        else {
          log(`Requesting native cleanup for intermediate file: ${path}`);
          const removed = await removeOwnedTempFile(path);
          log(`Native intermediate cleanup completed (${removed ? 'removed' : 'already absent'}): ${path}`);
        }
        removedPaths.add(path);
        log(`Cleaned up intermediate file: ${path}`);
      } catch (error) {
        log(`Warning: Could not clean up intermediate file ${path}: ${failureText(error)}`);
      }
    } else if (isMemoryResult(value)) revoke(value.url, log, revokedUrls);
  };
  await visit(results);
  return { removedPaths, revokedUrls };
}

interface RunBook {
  protectedPaths: Set<string>;
  removedPaths: Set<string>;
  revokedUrls: Set<string>;
}

/** Runs the steps of a path in order; the output path is committed at the last step only. */
export function runConversionPath(request: PathRequest): Promise<StepAnswer> {
  const { file, outputPath } = request;
  return runPath(request, {
    protectedPaths: new Set([file.path, outputPath].filter((p): p is string => !!p)),
    removedPaths: new Set(),
    revokedUrls: new Set(),
  });
}

// The rest of a path after a step that answered several files runs once per file, sharing the
// book of what is protected and what was already removed or revoked.
async function runPath(request: PathRequest, run: RunBook): Promise<StepAnswer> {
  const { file, path, ffmpegOptions, onLog, args, local, installCallback, outputPath } = request;
  const first = path[0]!.from;
  onLog(`Multi-step conversion path: ${[first, ...path.map((s) => s.to)].join(' → ')}`);
  const perStep = request.stepArgs ?? routeArgsToSteps(args, path);
  if (perStep.length !== path.length) throw new EngineError(ROUTING_MISMATCH);
  if (isVideoToImageViaGif(path)) onLog('Detected video-to-image conversion via GIF - enabling frame extraction mode');
  const clean = (results: unknown) => cleanupIntermediates(results, { logCallback: onLog, ...run });

  let currentFile = file;
  let pending: unknown = null;
  try {
    for (let i = 0; i < path.length; i += 1) {
      const step = path[i]!;
      const n = i + 1;
      const isLast = i === path.length - 1;
      onLog(`Step ${n}/${path.length}: Converting ${step.from} to ${step.to}`);
      let answer: StepAnswer;
      try {
        answer = await convertPathStep({
          file: currentFile,
          target: step.to,
          ffmpegOptions,
          onLog: (line) => onLog(`[Step ${n}] ${line}`),
          args: [...perStep[i]!],
          local,
          installCallback,
          isStep: true,
          outputPath: isLast ? outputPath : undefined,
        });
      } catch (error) {
        if (error instanceof DOMException && error.name === 'AbortError') throw error;
        const message = failureText(error);
        onLog(`Error in step ${n} (${step.from} → ${step.to}): ${message}`);
        throw new EngineError(STEP_FAILED, { step: n, message }, error);
      } finally {
        if (pending) {
          onLog(`Cleaning up consumed intermediate after step ${n}...`);
          const consumed = pending;
          pending = null;
          await clean(consumed);
        }
      }
      throwIfConversionCancelled();

      if (Array.isArray(answer)) {
        if (isLast) {
          onLog(`Multi-step conversion completed: ${first} → ${step.to} (${answer.length} files)`);
          return answer;
        }
        const rest = path.slice(i + 1);
        const restArgs = perStep.slice(i + 1);
        const runRest = (next: { file: EngineFile }) => runPath({ ...request, file: next.file, path: rest, stepArgs: restArgs }, run);
        const members = answer;
        if (isPandocBundle(members) || step.to === 'md') {
          try {
            let out: StepAnswer;
            if (isPandocBundle(members)) {
              onLog(`[Step ${n}] Materializing the Pandoc document and ${members.length - 1} media sidecar(s) for the remaining steps`);
              out = await stagePandocBundle(members, runRest, onLog);
            } else {
              const document = members.find((m) => extensionOf(m.filename) === 'md');
              if (!document) throw new EngineError(NO_MARKDOWN);
              const images = members.filter((m) => m !== document);
              onLog(`[Step ${n}] Generated ${members.length} files (1 markdown + ${images.length} images)`);
              onLog(`[Step ${n}] Materializing Markdown and image resources for the remaining steps`);
              out = await withMarkdownResources(document, images, runRest, onLog);
            }
            onLog(`Multi-step conversion completed: ${first} → ${path[path.length - 1]!.to}`);
            return out;
          } finally {
            await clean(members);
          }
        }
        onLog(`[Step ${n}] Generated ${answer.length} files, processing each through remaining steps...`);
        const collected: ConversionResult[] = [];
        try {
          for (let j = 0; j < answer.length; j += 1) {
            const member = answer[j]!;
            onLog(`[Step ${n}] Processing file ${j + 1}/${answer.length} through remaining steps...`);
            const materialized = await materializeIntermediate(member, member.filename, onLog, run.revokedUrls);
            try {
              const out = await runPath(
                {
                  ...request,
                  file: materialized.file,
                  path: rest,
                  onLog: (line) => onLog(`[File ${j + 1}/${answer.length}] ${line}`),
                  stepArgs: perStep.slice(i + 1),
                },
                run,
              );
              collected.push(...(Array.isArray(out) ? out : [out]));
            } catch (error) {
              if (error instanceof DOMException && error.name === 'AbortError') throw error;
              throw new EngineError(STEP_FAILED, { step: n, message: failureText(error) }, error);
            } finally {
              if (materialized.ownedArtifact) await clean(materialized.ownedArtifact);
            }
          }
          onLog(`Multi-step conversion completed: ${first} → ${path[path.length - 1]!.to} (${collected.length} files)`);
          return collected;
        } finally {
          await clean(answer);
        }
      }

      if (isLast) {
        onLog(`Multi-step conversion completed: ${first} → ${step.to}`);
        return answer;
      }
      const materialized = await materializeIntermediate(answer, `${fileStem(file.name)}.${step.to}`, onLog, run.revokedUrls);
      currentFile = materialized.file;
      if (isFileResult(answer)) {
        pending = answer;
        onLog(`[Step ${n}] Intermediate file created: ${answer.tempFilePath}`);
      } else if (materialized.ownedArtifact) {
        pending = materialized.ownedArtifact;
        onLog(`[Step ${n}] Intermediate blob materialized: ${materialized.ownedArtifact.tempFilePath}`);
      } else onLog(`[Step ${n}] Intermediate blob created`);
    }
    throw new EngineError(BAD_INTERMEDIATE);
  } finally {
    if (pending) await clean(pending);
  }
}
