// The rules that keep overlapping drops, picks and hand-overs apart.
import type { FileRecord } from '../files/pathFiles';

export const DUPLICATE_DROP_MS = 1000;

/**
 * The shell may report one drag gesture more than once; the same paths within a second are one
 * drop. An ignored repeat does not extend the window.
 */
export class DropGuard {
  private lastKey: string | null = null;
  private lastAt = -Infinity;

  constructor(private readonly now: () => number = () => Date.now()) {}

  accept(paths: readonly string[]): boolean {
    const key = JSON.stringify([...paths].sort());
    const at = this.now();
    if (key === this.lastKey && at - this.lastAt < DUPLICATE_DROP_MS) return false;
    this.lastKey = key;
    this.lastAt = at;
    return true;
  }
}

/** The key that tells a selection from the one accepted before it. */
export function selectionKey(records: readonly FileRecord[]): string {
  return JSON.stringify(records.map((r) => [r.name, r.size, r.lastModified, r.originalPath ?? null]));
}
