// A chatty tool changes the converter's log (and its progress) on every output line, each line
// in a task of its own; rendering the whole screen for each costs more processor time than the
// tool itself on a short run. A subscription through here hears a change of only those fields
// at most once per `delayMs`, and every other change at once (with whatever the log gained
// since). The store itself stays exact: a read always answers the latest state.

export interface ReadableStore<S> {
  get(): S;
  subscribe(listener: () => void): () => void;
}

export interface CoalescingOptions {
  delayMs?: number;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

/** How long a change of only the quiet fields may wait before listeners hear of it. */
export const QUIET_DELAY_MS = 50;

/** Whether `next` differs from `seen` in a field other than the quiet ones (shallow). */
export function loudChange<S extends object>(seen: S, next: S, quiet: ReadonlySet<keyof S>): boolean {
  for (const key of Object.keys(next) as (keyof S)[]) {
    if (!quiet.has(key) && next[key] !== seen[key]) return true;
  }
  return Object.keys(seen).length !== Object.keys(next).length;
}

/**
 * Subscribes `listener` to `store`, hearing changes of only the `quiet` fields at most once per
 * `delayMs`. Answers the function that ends the subscription and any pending call.
 */
export function subscribeCoalesced<S extends object>(
  store: ReadableStore<S>,
  quiet: ReadonlySet<keyof S>,
  listener: () => void,
  {
    delayMs = QUIET_DELAY_MS,
    setTimer = (fn, ms) => setTimeout(fn, ms),
    clearTimer = (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  }: CoalescingOptions = {},
): () => void {
  let seen = store.get();
  let pending: unknown = null;
  const tell = () => {
    if (pending !== null) clearTimer(pending);
    pending = null;
    seen = store.get();
    listener();
  };
  const stop = store.subscribe(() => {
    const next = store.get();
    if (next === seen) return;
    if (loudChange(seen, next, quiet)) return tell();
    if (pending === null) pending = setTimer(tell, delayMs);
  });
  return () => {
    stop();
    if (pending !== null) clearTimer(pending);
    pending = null;
  };
}
