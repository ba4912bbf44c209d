// The status sentence under the Convert button: while a run lasts it says what is being
// converted, after a run how it ended or why it could not start. The log's own last line stays
// below it, with the way to the whole log.
import { CONVERSION_CANCELLED } from '../engine/errors';
import { textKey, type TextValues } from '../i18n/translate';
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

/**
 * Lines a tool prints on every run, whatever the run does, which say nothing about this one
 * (LibreOffice without Java). The log keeps them; the log line under the status passes them by.
 * Each matches the whole line, or the part after a file's "[name] " tag.
 */
const TOOL_NOISE: readonly RegExp[] = [
  /(?:^|\] )Warning: failed to launch javaldx - java may not function correctly$/,
  /(?:^|\] )Warning: failed to read path from javaldx$/,
  /(?:^|\] )javaldx: Could not find a Java Runtime Environment!$/,
];

function isToolNoise(line: string): boolean {
  const text = line.trimEnd();
  return TOOL_NOISE.some((pattern) => pattern.test(text));
}

/** The log's last line that is neither empty nor tool noise, read from its end (the log only grows); '' when none. */
export function lastLogLine(log: string): string {
  let end = log.length;
  while (end > 0) {
    const start = log.lastIndexOf('\n', end - 1);
    if (end - start > 1) {
      const line = log.slice(start + 1, end);
      if (!isToolNoise(line)) return line;
    }
    end = start;
  }
  return '';
}

/**
 * How a finished run ended, for the status line. One file that failed is said with its own
 * sentence (`failure`), never with the tool's words. `kept` counts the files whose output is the
 * source itself, because converting it came out no smaller.
 */
export function endStatus(run: {
  names: readonly string[];
  target: string;
  failed: number;
  cancelled: boolean;
  failure?: { source: string; values?: TextValues };
  kept?: number;
}): AlertText {
  if (run.cancelled) return { text: CONVERSION_CANCELLED };
  const total = run.names.length;
  const done = Math.max(0, total - run.failed);
  const kept = run.kept ?? 0;
  const format = displayText(run.target);
  if (total === 1) {
    if (run.failed === 0) return { text: kept > 0 ? STATUS_TEXTS.oneKept : STATUS_TEXTS.oneConverted, values: { name: run.names[0]!, format } };
    if (run.failure) return { text: run.failure.source, ...(run.failure.values ? { values: run.failure.values } : {}) };
    return { text: STATUS_TEXTS.oneFailed, values: { name: run.names[0]! } };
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
