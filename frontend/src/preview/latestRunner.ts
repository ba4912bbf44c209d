// One render at a time, always of the latest request: a newer request cancels the running one,
// and whatever a superseded render still produces is disposed of instead of shown.

export interface RenderContext<O> {
  /** Publishes an intermediate or final output; false when the request was superseded. */
  publish(output: O): boolean;
  readonly cancelled: boolean;
}

export interface LatestRunnerOptions<R, O> {
  render(request: R, context: RenderContext<O>): Promise<void>;
  /** Ends the running render's work (its conversion) when it is superseded or closed. */
  cancel(): Promise<void>;
  /** Shows an output of `request`, the latest request the runner was given. */
  show(output: O, request: R): void;
  dispose(output: O): void;
  onError(error: unknown, request: R): void;
}

export interface LatestRunner<R> {
  request(request: R): void;
  /** Cancels what runs and settles once it has ended. */
  close(): Promise<void>;
}

export function createLatestRequestRunner<R, O>(options: LatestRunnerOptions<R, O>): LatestRunner<R> {
  let generation = 0;
  let running: Promise<void> = Promise.resolve();
  let pending: R | undefined;
  let hasPending = false;
  let busy = false;
  let closed = false;

  const start = () => {
    if (busy || !hasPending || closed) return;
    const request = pending as R;
    hasPending = false;
    busy = true;
    const mine = ++generation;
    const context: RenderContext<O> = {
      publish: (output) => {
        if (mine !== generation || closed) {
          options.dispose(output);
          return false;
        }
        options.show(output, request);
        return true;
      },
      get cancelled() {
        return mine !== generation || closed;
      },
    };
    running = options
      .render(request, context)
      .catch((error: unknown) => {
        if (mine === generation && !closed) options.onError(error, request);
      })
      .finally(() => {
        busy = false;
        start();
      });
  };

  return {
    request(request) {
      if (closed) return;
      pending = request;
      hasPending = true;
      if (busy) {
        generation += 1;
        void options.cancel().catch(() => undefined);
      } else start();
    },
    async close() {
      closed = true;
      hasPending = false;
      generation += 1;
      await options.cancel().catch(() => undefined);
      await running;
    },
  };
}
