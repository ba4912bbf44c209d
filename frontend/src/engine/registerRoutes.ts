// Every converter the dispatcher can reach, registered in one place: each window that converts
// (the main window's batch, the quick windows, the test entry) calls this, so no window's route
// table lacks a route that another window has.
import { registerFfmpegRoute } from './routes/ffmpeg';
import { hasRoute, routeNames, type RouteId } from './routeTable';
import { registerToolRoutes } from './routes';
import { registerIcnsSd2Routes } from './routes/icnsSd2';
import { registerWebViewRoutes } from './routes/webView';

const groups: readonly { marker: RouteId; register: () => unknown }[] = [
  { marker: 'icns', register: registerIcnsSd2Routes },
  { marker: 'ffmpeg', register: registerFfmpegRoute },
  { marker: 'magick', register: registerToolRoutes },
  { marker: 'pdf-compress', register: registerWebViewRoutes },
];

/** Registers each group of routes not registered yet; a second call changes nothing. */
export function registerEveryRoute(): void {
  for (const group of groups) if (!hasRoute(group.marker)) group.register();
}

/** The routes the table names that no converter is registered for. */
export function unregisteredRoutes(): RouteId[] {
  return (Object.keys(routeNames) as RouteId[]).filter((id) => !hasRoute(id));
}
