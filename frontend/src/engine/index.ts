// The conversion engine: the window's one conversion, the batch runner, the dispatcher and the
// multi-step executor. Importing it makes the routes built so far reachable.
import { registerFfmpegRoute } from './ffmpeg';
import { registerIcnsSd2Routes } from './routes/icnsSd2';
import { registerToolRoutes } from './routes';
import { registerWebViewRoutes } from './routes/webView';

registerIcnsSd2Routes();
registerFfmpegRoute();
registerToolRoutes();
registerWebViewRoutes();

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
export { cleanupTemporaryPaths } from './tempFiles';
export { outputFilenameFor, numberedName } from './outputNames';
export { registerRoute, registerBundleCheck, hasRoute, routeNames, type RouteId } from './routeTable';
export { planConversion, chooseRoute } from './routeChoice';
export { assertFileWithinMemoryLimit } from './memoryGuard';
