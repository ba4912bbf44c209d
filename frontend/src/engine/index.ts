// The conversion engine: the window's one conversion, the batch runner, the dispatcher and the
// multi-step executor. Importing it makes the routes built so far reachable.
import { registerEveryRoute } from './registerRoutes';

registerEveryRoute();

export * from './types';
export * from './errors';
export * from './jobRunner';
export { runBatch, convertFile, chunkSize, type ConvertFileRequest } from './batchRunner';
export { buildFileConversionArgs, applyCropToArgs, detectMissingTool, type CropRect } from './fileArgs';
export { convertStep, convertStepToOutput } from './dispatcher';
export { backgroundArgs } from './singleStep';
export { runConversionPath, materializeIntermediate, cleanupIntermediates } from './multiStep';
export { routeArgsToSteps } from './stepArgs';
export { commitResultsToOutput, losslessCopy } from './outputs';
export { saveOutputs, savesAsBundle } from './saveOutputs';
export { cleanupTemporaryPaths } from './tempFiles';
export { outputFilenameFor, numberedName } from './outputNames';
export { registerRoute, registerBundleRoute, hasRoute, routeNames, type RouteId } from './routeTable';
export { registerEveryRoute, unregisteredRoutes } from './registerRoutes';
export { planConversion, chooseRoute } from './routeChoice';
export { assertFileWithinMemoryLimit } from './memoryGuard';
