// The FFmpeg route's registration: the dispatcher reaches the route through it.
import { registerRoute } from '../../routeTable';
import { ffmpegRoute } from './route';

/** Makes the FFmpeg route reachable from the dispatcher; answers its remover. */
export function registerFfmpegRoute(): () => void {
  return registerRoute('ffmpeg', ffmpegRoute);
}

export { ffmpegLocal, ffmpegRoute } from './route';
