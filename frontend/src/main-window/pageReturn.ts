// What the converter keeps with the shell to find again when its page is loaded anew after it
// ended (a crashed or killed web process): the listed files by their paths and the chosen
// target. Files dropped as page objects have no path and cannot come back.
import type { FormatId } from '../catalogue/types';
import { textKey } from '../i18n/translate';
import type { Json } from '../shell/api';
import { sourcePaths } from '../files/pathFiles';
import type { FlowState } from './converterFlow';

/** The status line's sentence on a page that came back. */
export const PAGE_RETURN_TEXT = textKey('This window stopped working and was loaded again.');

export interface KeptSelection {
  paths: string[];
  target: FormatId | null;
}

/** What the flow keeps: nothing unless every listed file has its path. */
export function keptSelectionOf(state: Pick<FlowState, 'records' | 'target'>): KeptSelection {
  const paths = sourcePaths(state.records);
  const complete = state.records.length > 0 && paths.length === state.records.length;
  return { paths: complete ? paths : [], target: complete ? state.target : null };
}

/** The kept selection read back; anything of another shape is nothing kept. */
export function readKeptSelection(state: Json): KeptSelection | null {
  if (state === null || typeof state !== 'object' || Array.isArray(state)) return null;
  const { paths, target } = state;
  if (!Array.isArray(paths) || paths.length === 0 || !paths.every((path) => typeof path === 'string' && path.startsWith('/'))) return null;
  return { paths: paths as string[], target: typeof target === 'string' && target !== '' ? (target as FormatId) : null };
}

/**
 * Hands each kept state to `send`, one at a time: a state that comes while one is on its way
 * waits, and a newer one takes its place. A long list emptied one file at a time sends each
 * state it passes through at most once, not one copy of the remaining paths per removal.
 */
export class LatestKeeper<S> {
  private sending = false;
  private waiting: { state: S } | null = null;

  constructor(private readonly send: (state: S) => Promise<unknown>) {}

  keep(state: S): void {
    this.waiting = { state };
    void this.flush();
  }

  private async flush(): Promise<void> {
    if (this.sending) return;
    this.sending = true;
    try {
      for (let next = this.waiting; next; next = this.waiting) {
        this.waiting = null;
        // A failed keep is the sender's to tell; the next state still goes.
        await this.send(next.state).catch(() => undefined);
      }
    } finally {
      this.sending = false;
    }
  }
}
