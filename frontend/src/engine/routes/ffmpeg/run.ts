// Running an FFmpeg plan: each pass through the native side under the window's conversion, its
// lines logged around it, and the source kept when it is already smaller than the output.
import { fs } from '../../../shell/components';
import { callCommand } from '../../../shell/commands';
import { failureText, isCancellation } from '../../errors';
import { EngineError } from '../../errors';
import { invokeForConversion, throwIfConversionCancelled } from '../../jobRunner';
import type { LogCallback } from '../../types';
import { FFMPEG_REQUIRED, isFfmpegMissingExecutableResult } from './missingTool';
import type { FfmpegFacts, FfmpegPass, FfmpegPlan } from './plan';
import { withPreviewStart } from './pseudoArgs';
import { fitRealMediaQuality } from './realMedia';

/** The answer of a call, or the cancellation that came while it ran. */
export async function stoppable<T>(work: Promise<T>): Promise<T> {
  const answer = await work;
  throwIfConversionCancelled();
  return answer;
}

/** One FFmpeg run with the local tool; answers its output text. */
export function ffmpegRunner(toolPath: string): (args: string[]) => Promise<string> {
  return async (args) => {
    const answer = await stoppable(invokeForConversion('call_local_tool', { tool: 'ffmpeg', args, manualToolPath: toolPath, workingDir: null }));
    if (isFfmpegMissingExecutableResult(answer)) throw new EngineError(FFMPEG_REQUIRED);
    return typeof answer === 'string' ? answer : '';
  };
}

/** Runs the passes in order; `owned` collects the files they make. */
export async function runPasses(
  passes: readonly FfmpegPass[],
  run: (args: string[]) => Promise<string>,
  onLog: LogCallback,
  owned: string[],
): Promise<void> {
  for (const pass of passes) {
    owned.push(...pass.owned);
    pass.before.forEach((line) => onLog(line));
    if (pass.failure !== undefined) throw pass.failure;
    const fit = pass.realMediaFit;
    const answer = fit
      ? await fitRealMediaQuality(fit.command, (command) => run(withPreviewStart(command, fit.previewStart, fit.source)), onLog, fit.source)
      : await run(pass.args);
    if (pass.reportsAnswer) onLog(answer.trim() === '' ? 'Local FFmpeg finished successfully' : answer);
    pass.after.forEach((line) => onLog(line));
  }
}

/**
 * Where the plan allows it, the source itself replaces an output that came out no smaller;
 * answers whether it did.
 */
export async function keepSmallerSource(plan: FfmpegPlan, facts: FfmpegFacts, onLog: LogCallback): Promise<boolean> {
  if (!plan.keepsSmallerSource) return false;
  const originalBytes = plan.budget?.evidence.sourceBytes ?? (await fs.stat(facts.input)).size;
  const encodedBytes = (await fs.stat(facts.output)).size;
  if (encodedBytes < originalBytes) return false;
  await stoppable(callCommand('copy_file_preserving_resources', { source: facts.input, destination: facts.output }));
  onLog(`Source preservation: ${JSON.stringify({ originalBytes, encodedBytes })}`);
  onLog('The original is already smaller. Kept its exact quality and size.');
  return true;
}

/** An animated WebP into PNG keeps every frame through the native helper; null when it cannot. */
export async function preparedAnimation(input: string, onLog: LogCallback): Promise<string | null> {
  const prepared = await stoppable(
    invokeForConversion('prepare_animated_image', { inputPath: input }).catch((error) => {
      if (isCancellation(error)) throw error;
      onLog(`Animated image preparation skipped: ${failureText(error)}`);
      return null;
    }),
  );
  if (prepared) onLog('Preserved every animation frame in a lossless PNG intermediate');
  return prepared;
}
