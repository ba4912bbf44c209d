// Runs a slow job once the input has settled for a while, one run at a time. A change during a
// run is not allowed to interrupt it (a trace cannot be resumed, and cancelling would only waste
// it); it marks one more run that starts when the current one ends. A result whose input has
// changed since is never shown, and its leftovers are handed back for disposal.

export interface SettledRunnerOptions<R, O> {
  delayMs: number;
  run(request: R): Promise<O>;
  show(output: O, request: R): void;
  /** A result that arrived after a newer change, or after leaving. */
  dispose(output: O): void;
  onError(error: unknown, request: R): void;
  /** Ends the running job when the input goes away. */
  cancel(): Promise<void>;
  onBusy?(busy: boolean): void;
}

export interface SettledRunner<R> {
  change(request: R): void;
  /** Forgets the input, cancels the running job and settles once it has ended. */
  leave(): Promise<void>;
}

export function createSettledRunner<R, O>(options: SettledRunnerOptions<R, O>): SettledRunner<R> {
  let sequence = 0;
  let latest: { request: R; sequence: number } | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let running: Promise<void> | null = null;
  let rerun = false;

  const start = () => {
    if (!latest) return;
    if (running) {
      rerun = true;
      return;
    }
    const { request, sequence: mine } = latest;
    options.onBusy?.(true);
    running = options
      .run(request)
      .then(
        (output) => (mine === sequence ? options.show(output, request) : options.dispose(output)),
        (error: unknown) => {
          if (mine === sequence) options.onError(error, request);
        },
      )
      .finally(() => {
        running = null;
        const again = rerun && latest !== null;
        rerun = false;
        if (again) start();
        else options.onBusy?.(false);
      });
  };

  return {
    change(request) {
      sequence += 1;
      latest = { request, sequence };
      clearTimeout(timer);
      timer = setTimeout(start, options.delayMs);
    },
    async leave() {
      sequence += 1;
      latest = null;
      rerun = false;
      clearTimeout(timer);
      const current = running;
      if (!current) return;
      await options.cancel().catch(() => undefined);
      await current;
    },
  };
}
