import { registerTestHook } from './automation';

/**
 * Runs `run` once the next frame has been painted, and answers a function that calls it off.
 * A frame callback runs before that frame's paint and a timer alone may run before the frame
 * too; a task queued from the frame callback runs after the paint. Work a window does not need
 * for its first paint starts this way, so that it never holds that paint up.
 */
export function afterNextPaint(run: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(run, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/** The scripts a page has asked for so far: its entry and the chunks announced as module preloads. */
function scriptsSoFar(): string[] {
  return [...document.querySelectorAll<HTMLScriptElement | HTMLLinkElement>('script[src], link[rel="modulepreload"]')].map((element) =>
    element instanceof HTMLScriptElement ? element.src : element.href,
  );
}

/**
 * Under automation, notes a point of the page's start-up as the performance mark
 * `vxl:<name>`, for the start-up benchmark's breakdown; outside automation it does nothing.
 */
export function markStartup(name: string): void {
  if (window.__VXL_TEST__) performance.mark(`vxl:${name}`);
}

/**
 * Under automation, records as `window.__VXL_TEST__.firstFrameAt` the wall-clock time (ms since
 * the epoch) of the first animation frame after the React root first put content into `root`:
 * the end point of the start-up benchmark; as `firstFrameScripts` the scripts the page had
 * asked for by then; and the marks `vxl:mounted` and `vxl:first-frame`. Outside automation it
 * does nothing.
 */
export function recordFirstFrameAfterMount(root: HTMLElement): void {
  if (!window.__VXL_TEST__) return;
  const observer = new MutationObserver(() => {
    observer.disconnect();
    markStartup('mounted');
    requestAnimationFrame(() => {
      markStartup('first-frame');
      registerTestHook('firstFrameScripts', scriptsSoFar());
      registerTestHook('firstFrameAt', Date.now());
    });
  });
  observer.observe(root, { childList: true });
}
