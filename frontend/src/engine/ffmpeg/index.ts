// The FFmpeg route and the pieces other converters reuse (argument rewriting, log formatting).
import { registerRoute } from '../routeTable';
import { ffmpegRoute } from './route';

/** Makes the FFmpeg route reachable from the dispatcher; answers its remover. */
export function registerFfmpegRoute(): () => void {
  return registerRoute('ffmpeg', ffmpegRoute);
}

export { ffmpegLocal, ffmpegRoute } from './route';
export { addAdditionalArgs } from './rewrite';
export { formatFfmpegCommandArguments, isFfmpegMissingExecutableError, isFfmpegMissingExecutableResult, FFMPEG_REQUIRED } from './missingTool';
export { supportsMovFaststart } from './faststart';
