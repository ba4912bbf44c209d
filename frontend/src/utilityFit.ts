/** What the fitter needs from the page; the real page and the tests give their own. */
export interface FitHost {
  /** Rendered height of the content plus the parent's top and bottom padding, in CSS pixels. */
  measure(): number;
  send(height: number): Promise<unknown>;
  requestFrame(callback: () => void): number;
  cancelFrame(handle: number): void;
}

/** The utility windows whose native size follows their content. */
export const FITTED_WINDOWS = new Set(['update', 'right-click-setup']);

/**
 * Sizes a utility window to its content: each `schedule` replaces any pending measurement by
 * one in the next animation frame, which sends the rounded-up height only when it differs
 * from the last one sent. After `stop` nothing more is measured or sent.
 */
export function createUtilityFitter(host: FitHost) {
  let lastSent = 0;
  let pending: number | null = null;
  let stopped = false;
  return {
    schedule(): void {
      if (stopped) return;
      if (pending !== null) host.cancelFrame(pending);
      pending = host.requestFrame(() => {
        pending = null;
        if (stopped) return;
        const height = Math.ceil(host.measure());
        if (!Number.isFinite(height) || height === lastSent) return;
        lastSent = height;
        host.send(height).catch((error: unknown) => console.error('Could not fit utility window:', error));
      });
    },
    stop(): void {
      stopped = true;
      if (pending !== null) host.cancelFrame(pending);
      pending = null;
    },
  };
}
