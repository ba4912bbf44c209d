import { registerTestHook } from './automation';

/**
 * Under automation, records as `window.__VXL_TEST__.firstFrameAt` the wall-clock time (ms since
 * the epoch) of the first animation frame after the React root first put content into `root`:
 * the end point of the start-up benchmark. Outside automation it does nothing.
 */
export function recordFirstFrameAfterMount(root: HTMLElement): void {
  if (!window.__VXL_TEST__) return;
  const observer = new MutationObserver(() => {
    observer.disconnect();
    requestAnimationFrame(() => registerTestHook('firstFrameAt', Date.now()));
  });
  observer.observe(root, { childList: true });
}
