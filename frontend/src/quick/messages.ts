// What the worker tells the user: the title while a job runs and the final message, with the
// sizes of compressed files. Texts are English keys with their values; the screen translates.
import { textKey, type Message } from '../i18n/translate';
import { baseName } from '../paths/paths';
import type { ItemResult, QuickAction, RunOutcome, SkippedFile } from './types';

export const CLOSE = textKey('Close');
export const OPEN_IN_VEXTREL = textKey('Open in Vextrel');
export const UNDER_WAY_BODY = textKey("It'll be saved next to the original.");
export const CONFIRM_EDIT = textKey('Confirm the edit before converting');
export const COULDNT_COMPRESS = textKey("Couldn't compress this file");
export const COULDNT_CONVERT = textKey("Couldn't convert this file");

const KIB = 1024;
const MIB = 1024 * 1024;

export function formatSize(bytes: number): string {
  if (bytes < KIB) return `${bytes} B`;
  if (bytes < MIB) return `${Math.max(1, Math.round(bytes / KIB))} KB`;
  const m = bytes / MIB;
  if (m >= 1000) return `${(m / 1024).toFixed(1)} GB`;
  if (m < 10) return `${m.toFixed(1)} MB`;
  return `${Math.round(m)} MB`;
}

export function workingTitle(action: QuickAction, files: readonly string[]): Message {
  const one = files.length === 1;
  const name = baseName(files[0] ?? '');
  const count = files.length;
  switch (action.action) {
    case 'compress':
      return one
        ? { source: textKey('Compressing {name}…'), values: { name } }
        : { source: textKey('Compressing {count} files…'), values: { count } };
    case 'crop':
      return one ? { source: textKey('Cropping {name}…'), values: { name } } : { source: textKey('Cropping {count} files…'), values: { count } };
    case 'trim':
      return one ? { source: textKey('Trimming {name}…'), values: { name } } : { source: textKey('Trimming {count} files…'), values: { count } };
    default: {
      const format = action.action === 'convert' ? action.format.toUpperCase() : '';
      return one
        ? { source: textKey('Converting {name} to {format}…'), values: { name, format } }
        : { source: textKey('Converting {count} files to {format}…'), values: { count, format } };
    }
  }
}

export interface FinalMessage {
  kind: 'prompt' | 'notification';
  title: Message;
  /** The first failure's sentence (which names the file), already translated, comes before the lines. */
  lead: string | null;
  lines: Message[];
  failedFiles: string[];
}

function shownName(result: Extract<ItemResult, { status: 'done' }>): string {
  if (result.folder) return baseName(result.folder);
  return baseName(result.savedPaths[0] ?? result.path);
}

/** The final message of a job; none when it was cancelled. */
export function finalMessage(action: QuickAction, outcome: RunOutcome, skipped: readonly SkippedFile[]): FinalMessage | null {
  if (outcome.cancelled) return null;
  const compress = action.action === 'compress';
  const done = outcome.results.filter((r): r is Extract<ItemResult, { status: 'done' }> => r.status === 'done');
  const small = outcome.results.filter((r) => r.status === 'already-small');
  const failed = outcome.results.filter((r): r is Extract<ItemResult, { status: 'failed' }> => r.status === 'failed');
  const lines: Message[] = [];
  if (done.length === 1) {
    const only = done[0]!;
    if (compress && only.sizes)
      lines.push({
        source: textKey('{name}: {before} → {after}'),
        values: { name: shownName(only), before: formatSize(only.sizes.before), after: formatSize(only.sizes.after) },
      });
    else lines.push({ source: textKey('Saved {name} next to the original'), values: { name: shownName(only) } });
  } else if (done.length > 1) {
    lines.push({ source: textKey('Saved {count} files next to the originals'), values: { count: done.length } });
  }
  if (small.length === 1) lines.push({ source: textKey('Already as small as it can get, so it was left as it is') });
  else if (small.length > 1)
    lines.push({
      source: textKey('{count} files were already as small as they can get, so they were left as they are'),
      values: { count: small.length },
    });
  if (skipped.length > 0) {
    const count = skipped.length;
    if (compress)
      lines.push(
        count === 1
          ? { source: textKey("This file can't be compressed yet") }
          : { source: textKey("{count} files can't be compressed yet"), values: { count } },
      );
    else
      lines.push(
        count === 1
          ? { source: textKey("This file can't be converted to this format") }
          : { source: textKey("{count} files can't be converted to this format"), values: { count } },
      );
  }
  if (failed.length > 0) {
    const count = failed.length;
    const title: Message =
      count === 1
        ? { source: compress ? COULDNT_COMPRESS : COULDNT_CONVERT }
        : { source: compress ? textKey("{count} files couldn't be compressed") : textKey("{count} files couldn't be converted"), values: { count } };
    const first = failed[0]!;
    return { kind: 'prompt', title, lead: first.error, lines, failedFiles: failed.map((f) => f.path) };
  }
  let title: Message;
  if (done.length > 0) {
    if (action.action === 'crop') title = { source: textKey('Cropped') };
    else if (action.action === 'trim') title = { source: textKey('Trimmed') };
    else if (compress) title = { source: textKey('Compressed') };
    else title = { source: textKey('Converted to {format}'), values: { format: action.action === 'convert' ? action.format.toUpperCase() : '' } };
  } else {
    title = { source: compress ? textKey('Nothing to compress') : textKey('Nothing to convert') };
  }
  return { kind: 'notification', title, lead: null, lines, failedFiles: [] };
}
