// One file, one target: plans the steps and hands each to the converter that does it.
import { textKey } from '../i18n/translate';
import { EngineError } from './errors';
import { yieldConversionTurn } from './jobRunner';
import { runConversionPath } from './multiStep';
import { isFolder } from './outputs';
import { assertSourceWithinPixelBudget } from './pictures/pixelBudget';
import { planConversion } from './routeChoice';
import { commitStepAnswer, routeStep } from './singleStep';
import type { StepAnswer, StepRequest } from './types';

export const NO_PATH = textKey('No conversion path found from {from} to {to}');

/** Runs one step (or plans a path) and commits the answer when an output path is given. */
export async function convertStepToOutput(request: StepRequest): Promise<StepAnswer> {
  // Whether the output path is a folder is asked while the step converts, not after it.
  const outputFolder = request.local && request.outputPath ? (request.outputFolder ?? isFolder(request.outputPath)) : undefined;
  return commitStepAnswer(request, await convertStep(request), outputFolder);
}

/** Converts one file; a pair without a direct converter runs as a planned path of steps. */
export async function convertStep(request: StepRequest): Promise<StepAnswer> {
  // Before any converter, in the page or in a tool, decodes the source. Its header is asked for
  // at once and read while the turn is yielded (the page draws meanwhile); a step cancelled in
  // that turn leaves the answer unread.
  const withinBudget = request.isStep ? undefined : assertSourceWithinPixelBudget(request.file);
  withinBudget?.catch(() => undefined);
  await yieldConversionTurn();
  if (!request.isStep) {
    await withinBudget;
    const args = [...request.args];
    const t = request.target;
    const s = request.file.format;
    const plan = planConversion(s, t, args);
    for (const line of plan.kind === 'path' ? plan.logs : []) request.onLog(line);
    if (plan.kind === 'none') throw new EngineError(NO_PATH, { from: s, to: t });
    if (plan.kind === 'path') {
      request.onLog(`Found multi-step conversion path for ${s} → ${t}`);
      const { file, ffmpegOptions, onLog, local, installCallback } = request;
      return runConversionPath({ file, path: plan.path, ffmpegOptions, onLog, args, local, installCallback });
    }
  }
  return routeStep(request);
}
