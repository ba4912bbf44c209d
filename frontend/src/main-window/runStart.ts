// Between the answer of the save dialog and the run's start, Convert lets the editor's previews
// go: they hold the window's conversion slot while they render. A preview whose stop never
// settles must not keep the run from starting, so each wait here is bounded; a stop that
// overruns is left behind with a log line, and the slot it still holds is cancelled and freed.
import { activeConversion, releaseConversionSlot } from '../engine/jobRunner';
import { failureText } from '../engine/errors';
import { textKey } from '../i18n/translate';
import type { AlertText } from './converterFlow';
import { STOP_WAIT_MS, withinTime } from '../preview/boundedWait';

export const START_TEXTS = {
  notStarted: textKey('The conversion could not start: {reason}'),
};

export interface PreviewStop {
  /** The preview's name in the log ("live", "SVG"). */
  name: string;
  stop: () => Promise<void> | void;
}

/**
 * Stops the previews side by side, each waited for at most `waitMs`. Answers the names of those
 * that overran. When one overran and a conversion still holds the slot (only a preview can hold
 * it before the run begins), that conversion is cancelled without waiting and the slot freed.
 */
export async function letPreviewsGo(
  stops: readonly PreviewStop[],
  { log, waitMs = STOP_WAIT_MS }: { log: (line: string) => void; waitMs?: number },
): Promise<string[]> {
  const outcomes = await Promise.all(stops.map(async ({ name, stop }) => ({ name, waited: await withinTime(stop, waitMs) })));
  const overran: string[] = [];
  for (const { name, waited } of outcomes) {
    if (waited.kind === 'failed') log(`The ${name} preview failed to stop: ${failureText(waited.error)}`);
    if (waited.kind === 'overran') {
      overran.push(name);
      log(`The ${name} preview did not stop within ${waitMs / 1000} s; converting without waiting for it`);
    }
  }
  const held = activeConversion();
  if (overran.length > 0 && held) {
    void held.cancel().catch(() => undefined);
    releaseConversionSlot(held);
  }
  return overran;
}

/** The status line's sentence for a Convert whose run did not start. */
export function notStarted(reason: string): AlertText {
  return { text: START_TEXTS.notStarted, values: { reason } };
}
