// A bounded wait for a preview that is asked to let go: a stop that never settles must not hold
// up whoever waits for it.
/** How long Convert waits for a preview to let go. */
export const STOP_WAIT_MS = 2000;

export type Bounded<T> = { kind: 'settled'; value: T } | { kind: 'failed'; error: unknown } | { kind: 'overran' };

/** Waits for `work` at most `ms` milliseconds; the work itself goes on when it overruns. */
export function withinTime<T>(work: () => Promise<T> | T, ms: number): Promise<Bounded<T>> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve({ kind: 'overran' }), ms);
    Promise.resolve()
      .then(work)
      .then(
        (value) => resolve({ kind: 'settled', value }),
        (error: unknown) => resolve({ kind: 'failed', error }),
      )
      .finally(() => clearTimeout(timer));
  });
}
