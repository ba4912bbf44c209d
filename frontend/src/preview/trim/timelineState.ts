// The trim timeline as plain data: the segments a trim edit splits into, the edits the timeline
// offers (cuts, deleting and restoring segments, speeds, handle drags, the Start and End fields),
// their undo history, and the keys that trigger them. Every edit it produces is one that the
// kept-section and speed rules accept, so what the host writes as arguments always converts.
import { editHistory, type EditHistory } from '../../compression/editHistory';
import { editedDuration, speedSegments, trimFromArgs, type SpeedRange, type TimeRange, type TrimEdit } from '../../compression/trimEdit';

/** Handles and cuts stay this far apart, so that no segment shrinks to nothing. */
export const MIN_GAP = 0.02;
export const SEGMENT_SPEEDS = [0.25, 0.5, 1, 1.5, 2, 4] as const;

/** A trim edit with all its lists present. */
export interface TimelineEdit {
  start: number;
  end: number;
  removed: TimeRange[];
  cuts: number[];
  speeds: SpeedRange[];
}

export interface TimelineSegment {
  start: number;
  end: number;
  deleted: boolean;
  rate: number;
}

export type Handle = 'start' | 'end';

export interface TimelineState {
  duration: number;
  edit: TimelineEdit;
  /** A time inside the selected segment (its start when chosen), so selection survives cuts. */
  selected: number | null;
  drag: { handle: Handle; segment: TimelineSegment; base: TimelineEdit } | null;
}

export type TimelineAction =
  | { type: 'select'; index: number }
  | { type: 'cut'; at: number }
  | { type: 'delete' }
  | { type: 'restore'; index: number }
  | { type: 'speed'; rate: number }
  | { type: 'setStart'; value: number }
  | { type: 'setEnd'; value: number }
  | { type: 'dragStart'; index: number; handle: Handle }
  | { type: 'dragMove'; at: number }
  | { type: 'dragEnd' }
  | { type: 'undo' }
  | { type: 'redo' };

/** What the host hears of an action: nothing, a state while dragging, or a finished edit. */
export type Outcome = 'none' | 'intermediate' | 'commit';

const ms = (t: number) => Math.round(t * 1000) / 1000;
const clamp = (t: number, low: number, high: number) => Math.min(high, Math.max(low, t));
const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** The edit the timeline opens with: the trim in the arguments, else the whole length. */
export function openEdit(args: readonly string[], duration: number): TimelineEdit {
  const found = trimFromArgs(args, duration);
  const start = clamp(found?.start ?? 0, 0, Math.max(0, duration - MIN_GAP));
  const end = clamp(found?.end ?? duration, start + MIN_GAP, Math.max(start + MIN_GAP, duration));
  return { start, end, removed: found?.removed ?? [], cuts: found?.cuts ?? [], speeds: found?.speeds ?? [] };
}

/** The trim cut at its start, end, cuts, deleted-section ends and speed-range ends. */
export function timelineSegments(edit: TimelineEdit): TimelineSegment[] {
  const inside = (t: number) => t > edit.start && t < edit.end;
  const points = new Set([edit.start, edit.end]);
  for (const t of edit.cuts) if (inside(t)) points.add(t);
  for (const r of [...edit.removed, ...edit.speeds]) for (const t of [r.start, r.end]) if (inside(t)) points.add(t);
  const sorted = [...points].sort((a, b) => a - b);
  return sorted.slice(1).map((end, i) => {
    const start = sorted[i]!;
    const covers = (r: TimeRange) => r.start <= start && r.end >= end;
    let rate = 1;
    for (const s of edit.speeds) if (covers(s)) rate = s.rate;
    return { start, end, deleted: edit.removed.some(covers), rate };
  });
}

/** The segment a time falls in, or -1. */
export function segmentAt(segments: readonly TimelineSegment[], at: number): number {
  return segments.findIndex((s) => s.start <= at && at < s.end);
}

export function selectedIndex(state: TimelineState, segments = timelineSegments(state.edit)): number {
  const t = state.selected;
  return t === null ? -1 : segmentAt(segments, t);
}

/** What the timeline's controls show: its segments, the selected one and what may be done to it. */
export function timelineView(state: TimelineState) {
  const segments = timelineSegments(state.edit);
  const selected = selectedIndex(state, segments);
  const chosen = segments[selected];
  const kept = segments.filter((s) => !s.deleted).length;
  return {
    segments,
    selected,
    /** The selected segment's speed, 1× without a selection. */
    rate: chosen?.rate ?? 1,
    canDelete: !!chosen && !chosen.deleted && kept > 1,
    canSpeed: !!chosen && !chosen.deleted,
  };
}

export type TimelineView = ReturnType<typeof timelineView>;

export const ZOOM = { min: 1, max: 8, step: 0.5 } as const;

/** The timeline's zoom, kept between the whole length and eight times it. */
export const clampZoom = (value: number) => Math.min(ZOOM.max, Math.max(ZOOM.min, value));

/** Whether the edit keeps something: the only edits the host may write. */
function keepsSomething(edit: TimelineEdit): boolean {
  try {
    return speedSegments(edit).length > 0;
  } catch {
    return false;
  }
}

/** Sorted ranges with overlapping or touching ones joined. */
function joined<T extends TimeRange>(ranges: readonly T[], key: (r: T) => unknown = () => 0): T[] {
  const out: T[] = [];
  for (const r of [...ranges].sort((a, b) => a.start - b.start)) {
    const last = out.at(-1);
    if (last && r.start <= last.end && key(last) === key(r)) last.end = Math.max(last.end, r.end);
    else out.push({ ...r });
  }
  return out;
}

/** The ranges with [start, end) taken out of each. */
function without<T extends TimeRange>(ranges: readonly T[], start: number, end: number): T[] {
  return ranges.flatMap((r) =>
    [
      { ...r, end: Math.min(r.end, start) },
      { ...r, start: Math.max(r.start, end) },
    ].filter((piece) => piece.end > piece.start),
  );
}

function dragged(drag: NonNullable<TimelineState['drag']>, at: number, duration: number): TimelineEdit {
  const { base, segment, handle } = drag;
  const t = ms(at);
  if (handle === 'start' && segment.start === base.start) return { ...base, start: clamp(t, 0, ms(base.end - MIN_GAP)) };
  if (handle === 'end' && segment.end === base.end) return { ...base, end: clamp(t, ms(base.start + MIN_GAP), duration) };
  // An inner handle sweeps away part of its own segment.
  const swept =
    handle === 'start'
      ? { start: segment.start, end: clamp(t, segment.start, ms(segment.end - MIN_GAP)) }
      : { start: clamp(t, ms(segment.start + MIN_GAP), segment.end), end: segment.end };
  return swept.end > swept.start ? { ...base, removed: joined([...base.removed, swept]) } : base;
}

/** One edit of the timeline; undo and redo belong to the history (`createTimeline`). */
export function reduceTimeline(state: TimelineState, action: TimelineAction): { state: TimelineState; outcome: Outcome } {
  const unchanged = { state, outcome: 'none' as const };
  const { edit, duration } = state;
  const segments = timelineSegments(edit);
  const chosen = segments[selectedIndex(state, segments)];
  const commit = (next: TimelineEdit, extra: Partial<TimelineState> = {}) =>
    keepsSomething(next) && !same(next, edit) ? { state: { ...state, ...extra, edit: next }, outcome: 'commit' as const } : unchanged;

  if (state.drag) {
    if (action.type === 'dragMove') {
      const next = dragged(state.drag, action.at, duration);
      return keepsSomething(next) && !same(next, edit) ? { state: { ...state, edit: next }, outcome: 'intermediate' } : unchanged;
    }
    if (action.type === 'dragEnd') {
      const moved = !same(edit, state.drag.base);
      return { state: { ...state, drag: null }, outcome: moved ? 'commit' : 'none' };
    }
    return unchanged;
  }

  switch (action.type) {
    case 'select': {
      const segment = segments[action.index];
      return segment ? { state: { ...state, selected: segment.start }, outcome: 'none' } : unchanged;
    }
    case 'cut': {
      const at = ms(action.at);
      const taken = [...edit.cuts, ...edit.removed.flatMap((r) => [r.start, r.end])].some((t) => Math.abs(t - at) < 0.001);
      if (!(at > edit.start + MIN_GAP && at < edit.end - MIN_GAP) || taken) return unchanged;
      return commit({ ...edit, cuts: [...edit.cuts, at].sort((a, b) => a - b) });
    }
    case 'delete': {
      if (!chosen || chosen.deleted || segments.filter((s) => !s.deleted).length <= 1) return unchanged;
      return commit({ ...edit, removed: joined([...edit.removed, { start: chosen.start, end: chosen.end }]) });
    }
    case 'restore': {
      const segment = segments[action.index];
      if (!segment?.deleted) return unchanged;
      return commit({ ...edit, removed: without(edit.removed, segment.start, segment.end) });
    }
    case 'speed': {
      if (!chosen || chosen.deleted || !(SEGMENT_SPEEDS as readonly number[]).includes(action.rate)) return unchanged;
      const rest = without(edit.speeds, chosen.start, chosen.end);
      const speeds = action.rate === 1 ? rest : [...rest, { start: chosen.start, end: chosen.end, rate: action.rate }];
      return commit({ ...edit, speeds: joined(speeds, (s) => s.rate) });
    }
    case 'setStart': {
      const value = ms(action.value);
      if (!Number.isFinite(value) || value < 0 || value > edit.end - MIN_GAP) return unchanged;
      return commit({ ...edit, start: value });
    }
    case 'setEnd': {
      const value = ms(Math.min(action.value, duration));
      if (!Number.isFinite(value) || value < edit.start + MIN_GAP) return unchanged;
      return commit({ ...edit, end: value });
    }
    case 'dragStart': {
      const segment = segments[action.index];
      if (!segment || segment.deleted) return unchanged;
      return { state: { ...state, selected: segment.start, drag: { handle: action.handle, segment, base: edit } }, outcome: 'none' };
    }
    default:
      return unchanged;
  }
}

/** The trim the host stores: none for the whole length untouched, a plain range, or the full edit. */
export function hostTrim(edit: TimelineEdit, duration: number): (Partial<TrimEdit> & { start: number; duration: number }) | null {
  const plain = edit.removed.length === 0 && edit.cuts.length === 0 && edit.speeds.length === 0;
  if (plain && edit.start <= 0 && edit.end >= duration) return null;
  if (plain) return { start: edit.start, end: edit.end, duration: ms(edit.end - edit.start) };
  return { ...edit, duration: editedDuration(edit) };
}

export interface Timeline {
  readonly state: TimelineState;
  readonly canUndo: boolean;
  readonly canRedo: boolean;
  dispatch(action: TimelineAction): Outcome;
}

/** A timeline over an edit, with the undo history started at the edit as opened. */
export function createTimeline(edit: TimelineEdit, duration: number): Timeline {
  const history: EditHistory<TimelineEdit> = editHistory(edit);
  let state: TimelineState = { duration, edit, selected: null, drag: null };
  return {
    get state() {
      return state;
    },
    get canUndo() {
      return !state.drag && history.canUndo;
    },
    get canRedo() {
      return !state.drag && history.canRedo;
    },
    dispatch(action) {
      if (action.type === 'undo' || action.type === 'redo') {
        if (state.drag || !(action.type === 'undo' ? history.canUndo : history.canRedo)) return 'none';
        state = { ...state, edit: action.type === 'undo' ? history.undo() : history.redo() };
        return 'commit';
      }
      const result = reduceTimeline(state, action);
      state = result.state;
      if (result.outcome === 'commit') history.commit(state.edit);
      return result.outcome;
    },
  };
}

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  /** The key went to a text field or other editable element. */
  editable: boolean;
}

/** The timeline's keys, which work outside text fields: S or C cut, D deletes, Ctrl/⌘ (Shift) Z. */
export function keyAction(press: KeyPress, playhead: number): TimelineAction | null {
  if (press.editable || press.altKey) return null;
  const key = press.key.toLowerCase();
  if (press.ctrlKey || press.metaKey) return key === 'z' ? { type: press.shiftKey ? 'redo' : 'undo' } : null;
  if (press.shiftKey) return null;
  if (key === 's' || key === 'c') return { type: 'cut', at: playhead };
  if (key === 'd') return { type: 'delete' };
  return null;
}

/** The element a key went to takes text, so the timeline leaves the key alone. */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName);
}
