import { listen, type Unlisten } from './invoke';

/** A snapshot of mirrored native state; its revision only grows. */
export interface Revisioned {
  revision: number;
}

/**
 * Keeps the highest revision applied (starting at -1) and accepts a snapshot only when its
 * revision is higher, so an event that overtakes a command's answer, or an answer older than
 * an event, never rolls a screen back.
 */
export class RevisionGate {
  private last = -1;

  get revision(): number {
    return this.last;
  }

  accept(snapshot: unknown): boolean {
    const revision = (snapshot as Partial<Revisioned> | null | undefined)?.revision;
    if (typeof revision !== 'number' || !Number.isFinite(revision) || revision <= this.last) return false;
    this.last = revision;
    return true;
  }
}

export interface MirrorOptions<S> {
  /** The event that carries new snapshots. */
  event: string;
  /** Reads the current snapshot (a command). */
  read: () => Promise<S>;
  /** Applies a snapshot that passed the revision rule. */
  apply: (snapshot: S) => void;
  /** Called when the read fails (not called after `stop`). */
  onError?: (error: unknown) => void;
}

/**
 * Subscribe, then read: subscribes to the event first, then reads the snapshot and treats the
 * answer like an event. Answers the stop function; after it, late events and answers are
 * ignored and the subscription is released (also when it was still pending).
 */
export function mirrorSnapshots<S>({ event, read, apply, onError }: MirrorOptions<S>): () => void {
  const gate = new RevisionGate();
  let gone = false;
  let unlisten: Unlisten | null = null;
  const offer = (snapshot: S) => {
    if (!gone && gate.accept(snapshot)) apply(snapshot);
  };
  listen<S>(event, ({ payload }) => offer(payload)).then(
    (stop) => {
      if (gone) {
        stop();
        return;
      }
      unlisten = stop;
      read().then(offer, (error) => {
        if (!gone) onError?.(error);
      });
    },
    (error) => {
      if (!gone) onError?.(error);
    },
  );
  return () => {
    gone = true;
    unlisten?.();
    unlisten = null;
  };
}
