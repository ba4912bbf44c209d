// The FFmpeg route: stages the source, gathers its facts, plans the runs (plan.ts) and has the
// native side run the local ffmpeg under the window's conversion, copying its lines into the log.
import { textKey } from '../../../i18n/translate';
import { extensionOf } from '../../../paths/paths';
import { callCommand } from '../../../shell/commands';
import { type Unlisten } from '../../../shell/invoke';
import { EngineError, failureText, isCancellation } from '../../errors';
import { throwIfConversionCancelled } from '../../jobRunner';
import { outputFilenameFor } from '../../outputNames';
import { sourceOnDisk, writeOwnedTempFile } from '../../tempFiles';
import { followToolLog } from '../../toolLog';
import { type FileResult, type RouteContext } from '../../types';
import { manualToolPath } from '../../toolLocation';
import { isAudioTarget } from './audioOnly';
import { cleanupFfmpegTemporaryFiles } from './cleanup';
import { gatherFfmpegFacts } from './facts';
import { cmykJpegAsPng } from './cmykInput';
import { iconWithMaskAlpha } from './icoInput';
import { FFMPEG_REQUIRED, isFfmpegMissingExecutableError } from './missingTool';
import { planFfmpeg, planPasses, type FfmpegPlan, type PassFiles } from './plan';
import { takePseudoArgs } from './pseudoArgs';
import { assertSomethingConverted, NOTHING_CONVERTED } from './outputCheck';
import { ffmpegRunner, keepSmallerSource, preparedAnimation, runPasses, stoppable } from './run';

export const FFMPEG_FAILED = textKey('FFmpeg conversion failed: {message}');
export const NO_SOUND = textKey('This file has no sound to convert to {format}.');
// What FFmpeg says when it was asked for sound the source does not have: the map of the sound
// matches nothing, or the output gets no stream.
const NO_STREAM = /Stream map '0:a[^']*' matches no streams|Output file #\d+ does not contain any stream/;

export interface FfmpegAnswer extends FileResult {
  estimatedBytesPerSecond?: number;
  /** The output is the source itself: the encoded file came out no smaller. */
  sourceKept?: true;
}

/** What the FFmpeg route reads of a step. */
export type FfmpegRequest = Pick<RouteContext, 'file' | 'target' | 'onLog'> & { args: readonly string[] };

/** The palette of a GIF, or the statistics and throwaway output of two passes, made for the plan. */
async function passFiles(plan: FfmpegPlan, target: string, owned: string[]): Promise<PassFiles> {
  const owning = async (extension: string) => {
    const path = await writeOwnedTempFile(new Uint8Array(), extension);
    owned.push(path);
    return path;
  };
  if (plan.kind === 'palette') return { palette: await owning('png') };
  if (plan.kind !== 'twoPass') return {};
  // The statistics and the throwaway output are owned by the first pass, which makes them.
  return { passLog: await writeOwnedTempFile(new Uint8Array(), 'ffmpeg-passlog'), throwaway: await writeOwnedTempFile(new Uint8Array(), target) };
}

/** The sentence a failed run ends with. */
function ffmpegFailure(error: unknown, name: string, target: string): unknown {
  throwIfConversionCancelled();
  if (isCancellation(error)) return error;
  if (isFfmpegMissingExecutableError(error)) return new EngineError(FFMPEG_REQUIRED);
  if (error instanceof EngineError && error.source === NOTHING_CONVERTED) return error;
  const message = failureText(error);
  if (isAudioTarget(extensionOf(name), target) && NO_STREAM.test(message)) return new EngineError(NO_SOUND, { format: target.toUpperCase() });
  return new EngineError(FFMPEG_FAILED, { message }, error);
}

/** Converts one file with the local FFmpeg: plan, run, and the failure said in one sentence. */
export async function ffmpegLocal(request: FfmpegRequest): Promise<FfmpegAnswer> {
  const { file, onLog, target } = request;
  const owned: string[] = [];
  let output: string | undefined;
  let succeeded = false;
  let unlisten: Unlisten | undefined;
  try {
    const pseudo = takePseudoArgs(request.args);
    const source = file.format;
    const filename = outputFilenameFor(file.name, target);
    const toolPath = await manualToolPath('ffmpeg_install_location');
    const knownPath = file.path;
    if (knownPath) onLog(`Original file path: ${knownPath}`);
    onLog('Making temporary copy of file...');
    const { path: onDisk, staged } = await sourceOnDisk(file, onLog);
    if (staged) owned.push(onDisk);
    const input =
      source === 'ico'
        ? await iconWithMaskAlpha(onDisk, owned, onLog)
        : source === 'jpg' || source === 'jpeg'
          ? await cmykJpegAsPng(onDisk, ffmpegRunner(toolPath), owned, onLog)
          : onDisk;
    const prepared = pseudo.preserveAnimation && source === 'webp' && target === 'png' ? await preparedAnimation(input, onLog) : null;
    if (prepared) {
      succeeded = true;
      return { tempFilePath: prepared, filename };
    }
    output = await writeOwnedTempFile(new Uint8Array(), target);
    onLog(`Created temporary output file: ${output}`);
    const planned = { sourceName: file.name, outputName: filename, source, target, pseudo };
    const facts = await gatherFfmpegFacts(planned, { file, input, output, toolPath });
    const plan = planFfmpeg(planned, facts);
    // A picture the engine read first is no source to keep in place of the output.
    if (input !== onDisk) plan.keepsSmallerSource = false;
    plan.lines.forEach((line) => onLog(line));
    if (plan.failure !== undefined) throw plan.failure;
    unlisten = await followToolLog('ffmpeg-log', onLog);
    await runPasses(planPasses(plan, planned, facts, await passFiles(plan, target, owned)), ffmpegRunner(toolPath), onLog, owned);
    await assertSomethingConverted(output, target, file.name, (path) =>
      stoppable(callCommand('compression_source_headers', { path, manualToolPath: toolPath })),
    );
    const kept = await keepSmallerSource(plan, facts, onLog);
    succeeded = true;
    const answer: FfmpegAnswer = { tempFilePath: output, filename };
    if (kept) answer.sourceKept = true;
    if (plan.budget) answer.estimatedBytesPerSecond = plan.budget.estimatedBytesPerSecond;
    return answer;
  } catch (error) {
    throw ffmpegFailure(error, file.name, target);
  } finally {
    unlisten?.();
    await cleanupFfmpegTemporaryFiles(succeeded || !output ? owned : [...owned, output], onLog);
  }
}

/** The route entry the dispatcher calls. */
export function ffmpegRoute(context: RouteContext): Promise<FfmpegAnswer> {
  return ffmpegLocal(context);
}
