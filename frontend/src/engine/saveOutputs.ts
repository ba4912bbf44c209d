// Saving what one conversion made where the user asked. A document that came with its media
// files is saved as one unit by the route that made it, which alone knows how its files belong
// together; every other result is committed as `commitResultsToOutput` does.
import type { TargetFormat } from '../catalogue/targetFormat';
import { EngineError } from './errors';
import { commitResultsToOutput, NOTHING_TO_SAVE, type CommitOptions } from './outputs';
import { registerEveryRoute } from './registerRoutes';
import { expectsBundle, registeredBundleRoute } from './routeTable';
import { engineSource, type ConversionResult, type FileResult, type JobOutcome, type SavedOutputs, type SourceParts } from './types';

// A window asks where the outputs go before anything has converted in it.
registerEveryRoute();

/** Whether converting `file` to `target` makes a document with its media files, saved into a folder as one unit. */
export function savesAsBundle(file: SourceParts, target: TargetFormat): boolean {
  return expectsBundle(engineSource(file), target);
}

/**
 * Saves one conversion's outcome at `destination`. A bundle goes into that folder whole, or into
 * a fresh folder there when one of its names is taken; one result goes onto the chosen file or
 * into the chosen folder, several into the folder, under free names.
 */
export async function saveOutputs(outcome: JobOutcome, destination: string, options: CommitOptions = {}): Promise<SavedOutputs> {
  if (outcome.kind === 'bundle') {
    const route = registeredBundleRoute();
    if (!route) throw new EngineError(NOTHING_TO_SAVE);
    return route.save(outcome.output, destination);
  }
  if (outcome.kind === 'single') {
    const saved = (await commitResultsToOutput(outcome.output as ConversionResult, destination, options)) as FileResult;
    return { savedPaths: [saved.tempFilePath], folder: null };
  }
  const saved = (await commitResultsToOutput(outcome.output, destination, options)) as FileResult[];
  return { savedPaths: saved.map((result) => result.tempFilePath), folder: destination };
}
