import { CallChain } from '../shell/chain';

/** Publications coalesce: at most one per this many milliseconds, always with the latest text. */
export const PUBLISH_DELAY_MS = 80;
/** A long text waits longer, up to this: the program parses every text it is sent whole. */
export const LONGEST_DELAY_MS = 1000;
/** Characters of text per millisecond of waiting beyond the shortest delay. */
const CHARS_PER_MS = 256;

/**
 * How long a change waits before the text is sent: the shortest delay for a short text, longer
 * as the text grows (a batch's log of a few hundred KiB goes about once a second, not a dozen
 * times), never more than LONGEST_DELAY_MS.
 */
export function publishDelay(length: number): number {
  return Math.min(LONGEST_DELAY_MS, Math.max(PUBLISH_DELAY_MS, Math.ceil(length / CHARS_PER_MS)));
}

export interface LogPublisherOptions {
  /** The converter's log text at the moment of publishing. */
  read: () => string;
  /** Sends one whole text (`publish_log_snapshot`). */
  send: (text: string) => Promise<unknown>;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export interface LogPublisher {
  /** The text changed: publish it within its delay (publishDelay), unless a publication is pending already. */
  changed(): void;
  /** Publishes the current text now, after every publication before it. */
  publishNow(): Promise<void>;
  /** Cancels a pending publication. */
  stop(): void;
}

/**
 * The converter's side of the log mirror. A chatty tool changes the log on every output line;
 * each publication carries the whole text, so a burst needs only its last one, and a lost one
 * is repaired by the next.
 */
export function createLogPublisher({
  read,
  send,
  setTimer = (fn, ms) => setTimeout(fn, ms),
  clearTimer = (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
}: LogPublisherOptions): LogPublisher {
  const chain = new CallChain();
  let pending: unknown = null;
  let stopped = false;
  const publish = () => chain.append(() => send(read())).then(() => undefined);
  return {
    changed() {
      if (stopped || pending !== null) return;
      pending = setTimer(() => {
        pending = null;
        publish().catch((error) => console.error('Could not publish the log', error));
      }, publishDelay(read().length));
    },
    publishNow: publish,
    stop() {
      stopped = true;
      if (pending !== null) clearTimer(pending);
      pending = null;
    },
  };
}
