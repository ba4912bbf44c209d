import { CallChain } from '../shell/chain';

/** Publications coalesce: at most one per this many milliseconds, always with the latest text. */
export const PUBLISH_DELAY_MS = 80;

export interface LogPublisherOptions {
  /** The converter's log text at the moment of publishing. */
  read: () => string;
  /** Sends one whole text (`publish_log_snapshot`). */
  send: (text: string) => Promise<unknown>;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export interface LogPublisher {
  /** The text changed: publish it within PUBLISH_DELAY_MS, unless a publication is pending already. */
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
      }, PUBLISH_DELAY_MS);
    },
    publishNow: publish,
    stop() {
      stopped = true;
      if (pending !== null) clearTimer(pending);
      pending = null;
    },
  };
}
