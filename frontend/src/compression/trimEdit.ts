// A trim edit (kept range, deleted sections, speed changes) as output segments; and the trim
// written into and read back from an argument list (FFmpeg's filter graphs of it are the FFmpeg route's).
import { textKey } from '../i18n/translate';
import { parseTimecode } from './timecode';

export interface TimeRange {
  start: number;
  end: number;
}

export interface SpeedRange extends TimeRange {
  rate: number;
}

export interface TrimEdit {
  start: number;
  end: number;
  removed?: TimeRange[];
  cuts?: number[];
  speeds?: SpeedRange[];
  duration?: number;
}

export type Segment = SpeedRange;

export const INVALID_TRIM = textKey('Choose a valid trim range');
export const INVALID_DELETED = textKey('Invalid deleted section');
export const INVALID_SPEED = textKey('Choose a segment speed between 0.25× and 4×');
export const KEEP_ONE = textKey('Keep at least one section before saving');

const finite = (n: unknown): n is number => typeof n === 'number' && Number.isFinite(n);

/** Whether the edit is more than a plain trim. */
export function isFullTrimEdit(edit: Partial<TrimEdit>): boolean {
  return (edit.removed?.length ?? 0) > 0 || (edit.cuts?.length ?? 0) > 0 || (edit.speeds?.length ?? 0) > 0;
}

export function keptSections(edit: TrimEdit): TimeRange[] {
  const { start, end } = edit;
  if (!finite(start) || !finite(end) || start < 0 || end <= start) throw new Error(INVALID_TRIM);
  const removed: TimeRange[] = [];
  for (const range of edit.removed ?? []) {
    if (!finite(range.start) || !finite(range.end) || range.start < 0 || range.end <= range.start) throw new Error(INVALID_DELETED);
    const clipped = { start: Math.max(start, range.start), end: Math.min(end, range.end) };
    if (clipped.end > clipped.start) removed.push(clipped);
  }
  removed.sort((a, b) => a.start - b.start);
  const kept: TimeRange[] = [];
  let at = start;
  for (const range of removed) {
    if (range.start > at) kept.push({ start: at, end: range.start });
    at = Math.max(at, range.end);
  }
  if (end > at) kept.push({ start: at, end });
  return kept;
}

export function speedSegments(edit: TrimEdit): Segment[] {
  const speeds = edit.speeds ?? [];
  for (const s of speeds) {
    if (!finite(s.start) || !finite(s.end) || !finite(s.rate) || s.start < 0 || s.end <= s.start || s.rate < 0.25 || s.rate > 4) {
      throw new Error(INVALID_SPEED);
    }
  }
  const segments: Segment[] = [];
  for (const section of keptSections(edit)) {
    const bounds = new Set<number>([section.start, section.end]);
    for (const s of speeds) {
      for (const b of [s.start, s.end]) if (b > section.start && b < section.end) bounds.add(b);
    }
    const points = [...bounds].sort((a, b) => a - b);
    for (let i = 0; i < points.length - 1; i += 1) {
      const piece = { start: points[i]!, end: points[i + 1]! };
      let rate = 1;
      for (const s of speeds) if (s.start <= piece.start && s.end >= piece.end) rate = s.rate;
      segments.push({ ...piece, rate });
    }
  }
  return segments;
}

export function editedDuration(edit: TrimEdit): number {
  return speedSegments(edit).reduce((sum, s) => sum + (s.end - s.start) / s.rate, 0);
}

export function outputTime(segments: readonly Segment[], t: number): number {
  let sum = 0;
  for (const s of segments) {
    if (t < s.start) return sum;
    if (t < s.end) return sum + (t - s.start) / s.rate;
    sum += (s.end - s.start) / s.rate;
  }
  return sum;
}

/** Removes the option and its value everywhere. */
function dropPair(args: readonly string[], flag: string): string[] {
  const out: string[] = [];
  for (let i = 0; i < args.length; i += 1) {
    if (args[i] === flag) {
      i += 1;
      continue;
    }
    out.push(args[i]!);
  }
  return out;
}

function lastRaw(args: readonly string[], flag: string): string | undefined {
  let value: string | undefined;
  for (let i = 0; i < args.length - 1; i += 1) if (args[i] === flag) value = args[i + 1];
  return value;
}

export function trimToArgs(args: readonly string[], edit: Partial<TrimEdit>): string[] {
  let out = [...args];
  for (const flag of ['-ss', '-t', '-to', '-vxl-trim-edit']) out = dropPair(out, flag);
  if (isFullTrimEdit(edit)) {
    const full: TrimEdit = { start: edit.start!, end: edit.end!, removed: edit.removed ?? [], cuts: edit.cuts ?? [], speeds: edit.speeds ?? [] };
    if (speedSegments(full).length === 0) throw new Error(KEEP_ONE);
    return [...out, '-vxl-trim-edit', JSON.stringify(full)];
  }
  const start = finite(edit.start) ? Math.max(0, edit.start) : 0;
  const length = finite(edit.duration) ? edit.duration : finite(edit.end) ? edit.end - start : undefined;
  if (start > 0) out.push('-ss', String(start));
  if (finite(length) && length > 0) out.push('-t', String(length));
  return out;
}

export interface FoundTrim extends Partial<TrimEdit> {
  start: number;
  end?: number;
  duration?: number;
}

export function trimFromArgs(args: readonly string[], duration?: number): FoundTrim | undefined {
  const encoded = lastRaw(args, '-vxl-trim-edit');
  if (encoded !== undefined) {
    // The edit text can come from the typed argument string: one that does not read as a valid
    // edit is no trim here, and saving reports what is wrong with it.
    try {
      const edit = JSON.parse(encoded) as TrimEdit;
      return { ...edit, duration: editedDuration(edit) };
    } catch {
      return undefined;
    }
  }
  const ss = parseTimecode(lastRaw(args, '-ss'));
  const t = parseTimecode(lastRaw(args, '-t'));
  const to = parseTimecode(lastRaw(args, '-to'));
  const start = ss ?? 0;
  const length = t !== undefined && t > 0 ? t : undefined;
  let end = length === undefined && to !== undefined && to > start ? to : undefined;
  if (start === 0 && length === undefined && end === undefined) return undefined;
  if (length !== undefined) end = start + length;
  if (finite(duration) && duration > 0) end = end === undefined ? duration : Math.min(end, duration);
  return { start, end, duration: end === undefined ? undefined : Math.max(0, end - start) };
}
