// The status sentence under the Convert button: while a run lasts it says what is being
// converted, after a run how it ended or why it could not start. The log's own last line stays
// below it, with the way to the whole log.
import { CONVERSION_CANCELLED } from '../engine/errors';
import { textKey } from '../i18n/translate';
import type { AlertText, FlowState } from './converterFlow';
import { displayText } from './formatOptions';

export const STATUS_TEXTS = {
  convertingOne: textKey('Converting {name} to {format}…'),
  convertingMany: textKey('Converting {count} files to {format}…'),
  cancelling: textKey('Cancelling…'),
  oneConverted: textKey('{name} converted to {format}.'),
  oneFailed: textKey('{name} could not be converted. The log has the details.'),
  someConverted: textKey('{done} of {total} files converted. The log has the details.'),
  allConverted: textKey('{done} of {total} files converted.'),
  oneKept: textKey('{name}: the original is already smaller. Kept its exact quality and size.'),
  someKept: textKey('{done} of {total} files converted. Originals already smaller, kept unchanged: {kept}.'),
};

/** The log's last line that is not empty, read from its end (the log only grows); '' when none. */
export function lastLogLine(log: string): string {
  let end = log.length;
  while (end > 0) {
    const start = log.lastIndexOf('\n', end - 1);
    if (end - start > 1) return log.slice(start + 1, end);
    end = start;
  }
  return '';
}

/**
 * How a finished run ended, for the status line. `kept` counts the files whose output is the
 * source itself, because converting it came out no smaller.
 */
export function endStatus(run: { names: readonly string[]; target: string; failed: number; cancelled: boolean; kept?: number }): AlertText {
  if (run.cancelled) return { text: CONVERSION_CANCELLED };
  const total = run.names.length;
  const done = Math.max(0, total - run.failed);
  const kept = run.kept ?? 0;
  const format = displayText(run.target);
  if (total === 1) {
    if (run.failed > 0) return { text: STATUS_TEXTS.oneFailed, values: { name: run.names[0]! } };
    return { text: kept > 0 ? STATUS_TEXTS.oneKept : STATUS_TEXTS.oneConverted, values: { name: run.names[0]!, format } };
  }
  if (run.failed > 0) return { text: STATUS_TEXTS.someConverted, values: { done, total } };
  return kept > 0 ? { text: STATUS_TEXTS.someKept, values: { done, total, kept } } : { text: STATUS_TEXTS.allConverted, values: { done, total } };
}

/** The sentence the status line shows, if any. */
export function runStatus(state: FlowState): AlertText | null {
  if (state.phase === 'cancelling') return { text: STATUS_TEXTS.cancelling };
  if (state.phase === 'running' && state.runBasis?.target) {
    const format = displayText(state.runBasis.target);
    const only = state.records.length === 1 ? state.records[0] : undefined;
    return only
      ? { text: STATUS_TEXTS.convertingOne, values: { name: only.name, format } }
      : { text: STATUS_TEXTS.convertingMany, values: { count: state.records.length, format } };
  }
  return state.status;
}
