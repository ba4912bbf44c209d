import { describe, expect, it } from 'vitest';
import { editedDuration, trimToArgs } from '../../compression/trimEdit';
import {
  createTimeline,
  hostTrim,
  keyAction,
  openEdit,
  timelineSegments,
  timelineView,
  type KeyPress,
  type TimelineAction,
  type TimelineEdit,
} from './timelineState';

const plain = (start: number, end: number): TimelineEdit => ({ start, end, removed: [], cuts: [], speeds: [] });
const brief = (segments: ReturnType<typeof timelineSegments>) =>
  segments.map((s) => `${s.start}-${s.end}${s.deleted ? ' x' : ''}${s.rate !== 1 ? ` ${s.rate}×` : ''}`);

/** Runs the actions on a 10 s clip and answers the edit, its segments and what the host heard. */
function run(actions: TimelineAction[], edit: TimelineEdit = plain(0, 10)) {
  const timeline = createTimeline(edit, 10);
  const outcomes = actions.map((action) => timeline.dispatch(action));
  return { timeline, edit: timeline.state.edit, segments: brief(timelineSegments(timeline.state.edit)), outcomes };
}

describe('timeline segments', () => {
  it.each([
    ['a plain trim', plain(1, 9), ['1-9']],
    ['cuts outside the trim are ignored', { ...plain(2, 8), cuts: [1, 4, 8] }, ['2-4', '4-8']],
    ['a removed range splits and deletes', { ...plain(0, 10), removed: [{ start: 3, end: 5 }] }, ['0-3', '3-5 x', '5-10']],
    ['a removed range reaching past the end', { ...plain(0, 6), removed: [{ start: 4, end: 9 }] }, ['0-4', '4-6 x']],
    ['speed ends split too', { ...plain(0, 10), cuts: [5], speeds: [{ start: 2, end: 5, rate: 2 }] }, ['0-2', '2-5 2×', '5-10']],
  ])('%s', (_, edit, expected) => {
    expect(brief(timelineSegments(edit))).toEqual(expected);
  });
});

describe('timeline edits', () => {
  it.each<[string, TimelineAction[], string[]]>([
    ['a cut splits the trim', [{ type: 'cut', at: 4 }], ['0-4', '4-10']],
    [
      'a cut closer than 0.02 s to an end is refused',
      [
        { type: 'cut', at: 9.99 },
        { type: 'cut', at: 0.01 },
      ],
      ['0-10'],
    ],
    [
      'a second cut at the same time is refused',
      [
        { type: 'cut', at: 4 },
        { type: 'cut', at: 4.0004 },
      ],
      ['0-4', '4-10'],
    ],
    [
      'deleting the selected middle segment',
      [{ type: 'cut', at: 3 }, { type: 'cut', at: 6 }, { type: 'select', index: 1 }, { type: 'delete' }],
      ['0-3', '3-6 x', '6-10'],
    ],
    [
      'restoring it again',
      [{ type: 'cut', at: 3 }, { type: 'cut', at: 6 }, { type: 'select', index: 1 }, { type: 'delete' }, { type: 'restore', index: 1 }],
      ['0-3', '3-6', '6-10'],
    ],
    [
      'a speed on the selected segment only',
      [
        { type: 'cut', at: 5 },
        { type: 'select', index: 1 },
        { type: 'speed', rate: 2 },
      ],
      ['0-5', '5-10 2×'],
    ],
    [
      'a speed of 1× takes the speed off',
      [
        { type: 'cut', at: 5 },
        { type: 'select', index: 1 },
        { type: 'speed', rate: 4 },
        { type: 'speed', rate: 1 },
      ],
      ['0-5', '5-10'],
    ],
    [
      'a speed outside the fixed list is refused',
      [
        { type: 'select', index: 0 },
        { type: 'speed', rate: 3 },
      ],
      ['0-10'],
    ],
    [
      'dragging the outer start handle moves the start',
      [{ type: 'dragStart', index: 0, handle: 'start' }, { type: 'dragMove', at: 2.5 }, { type: 'dragEnd' }],
      ['2.5-10'],
    ],
    [
      'the outer end handle stays 0.02 s after the start',
      [{ type: 'dragStart', index: 0, handle: 'end' }, { type: 'dragMove', at: -3 }, { type: 'dragEnd' }],
      ['0-0.02'],
    ],
    [
      'an inner handle removes the range it sweeps',
      [{ type: 'cut', at: 4 }, { type: 'dragStart', index: 1, handle: 'start' }, { type: 'dragMove', at: 6 }, { type: 'dragEnd' }],
      ['0-4', '4-6 x', '6-10'],
    ],
    [
      'an inner end handle sweeps no further than its own segment',
      [{ type: 'cut', at: 4 }, { type: 'dragStart', index: 0, handle: 'end' }, { type: 'dragMove', at: -1 }, { type: 'dragEnd' }],
      ['0-0.02', '0.02-4 x', '4-10'],
    ],
    [
      'the Start and End fields',
      [
        { type: 'setStart', value: 1.234 },
        { type: 'setEnd', value: 12 },
      ],
      ['1.234-10'],
    ],
    [
      'a start at or after the end is refused',
      [
        { type: 'setEnd', value: 5 },
        { type: 'setStart', value: 5 },
        { type: 'setStart', value: -1 },
      ],
      ['0-5'],
    ],
  ])('%s', (_, actions, expected) => {
    expect(run(actions).segments).toEqual(expected);
  });

  it('refuses to delete the only kept segment, whatever else is deleted', () => {
    const lone = run([{ type: 'select', index: 0 }, { type: 'delete' }]);
    expect(lone.segments).toEqual(['0-10']);
    expect(lone.outcomes.at(-1)).toBe('none');
    const last = run([{ type: 'cut', at: 5 }, { type: 'select', index: 0 }, { type: 'delete' }, { type: 'select', index: 1 }, { type: 'delete' }]);
    expect(last.segments).toEqual(['0-5 x', '5-10']);
  });

  it('never drags the start past the last kept section', () => {
    const edit = { ...plain(0, 10), removed: [{ start: 4, end: 10 }] };
    const { segments, outcomes } = run(
      [{ type: 'dragStart', index: 0, handle: 'start' }, { type: 'dragMove', at: 3 }, { type: 'dragMove', at: 8 }, { type: 'dragEnd' }],
      edit,
    );
    expect(segments).toEqual(['3-4', '4-10 x']);
    expect(outcomes).toEqual(['none', 'intermediate', 'none', 'commit']);
  });

  it('sends states while dragging and commits once on release', () => {
    const { timeline, outcomes } = run([
      { type: 'dragStart', index: 0, handle: 'end' },
      { type: 'dragMove', at: 8 },
      { type: 'dragMove', at: 7 },
      { type: 'undo' },
      { type: 'dragEnd' },
    ]);
    expect(outcomes).toEqual(['none', 'intermediate', 'intermediate', 'none', 'commit']);
    expect(timeline.state.edit.end).toBe(7);
    // The whole drag is one step back.
    expect(timeline.dispatch({ type: 'undo' })).toBe('commit');
    expect(timeline.state.edit).toEqual(plain(0, 10));
  });

  it('a press on a handle without moving commits nothing', () => {
    expect(run([{ type: 'dragStart', index: 0, handle: 'start' }, { type: 'dragEnd' }]).outcomes).toEqual(['none', 'none']);
  });

  it('undo restores the previous trim and redo brings the edit back', () => {
    const opened = { ...plain(1, 9), cuts: [5] };
    const { timeline } = run([{ type: 'select', index: 0 }, { type: 'delete' }], opened);
    expect(timeline.dispatch({ type: 'undo' })).toBe('commit');
    expect(timeline.state.edit).toEqual(opened);
    expect(timeline.dispatch({ type: 'undo' })).toBe('none');
    expect(timeline.dispatch({ type: 'redo' })).toBe('commit');
    expect(timeline.state.edit.removed).toEqual([{ start: 1, end: 5 }]);
    expect(timeline.canRedo).toBe(false);
  });

  it('produces only edits the host can write, with the kept length as their duration', () => {
    const { edit } = run([
      { type: 'cut', at: 2 },
      { type: 'cut', at: 6 },
      { type: 'select', index: 1 },
      { type: 'delete' },
      { type: 'select', index: 2 },
      { type: 'speed', rate: 2 },
    ]);
    const trim = hostTrim(edit, 10)!;
    expect(trim.duration).toBe(4);
    expect(trimToArgs([], trim)).toEqual([
      '-vxl-trim-edit',
      JSON.stringify({ start: 0, end: 10, removed: [{ start: 2, end: 6 }], cuts: [2, 6], speeds: [{ start: 6, end: 10, rate: 2 }] }),
    ]);
    expect(editedDuration(trim as TimelineEdit)).toBe(4);
  });
});

describe('the timeline controls', () => {
  it.each<[string, TimelineAction[], { selected: number; rate: number; canDelete: boolean; canSpeed: boolean }]>([
    ['nothing selected', [{ type: 'cut', at: 5 }], { selected: -1, rate: 1, canDelete: false, canSpeed: false }],
    ['the only segment', [{ type: 'select', index: 0 }], { selected: 0, rate: 1, canDelete: false, canSpeed: true }],
    [
      'one of two at double speed',
      [
        { type: 'cut', at: 5 },
        { type: 'select', index: 1 },
        { type: 'speed', rate: 2 },
      ],
      { selected: 1, rate: 2, canDelete: true, canSpeed: true },
    ],
    [
      'a deleted one',
      [{ type: 'cut', at: 5 }, { type: 'cut', at: 7 }, { type: 'select', index: 1 }, { type: 'delete' }],
      { selected: 1, rate: 1, canDelete: false, canSpeed: false },
    ],
    [
      'the last one kept beside a deleted one',
      [{ type: 'cut', at: 5 }, { type: 'select', index: 1 }, { type: 'delete' }, { type: 'select', index: 0 }],
      { selected: 0, rate: 1, canDelete: false, canSpeed: true },
    ],
  ])('%s', (_, actions, expected) => {
    expect(timelineView(run(actions).timeline.state)).toMatchObject(expected);
  });
});

describe('the trim as opened and as handed back', () => {
  it.each([
    ['no trim', [], plain(0, 10)],
    ['a plain trim', ['-ss', '2', '-t', '3'], plain(2, 5)],
    ['a trim running past the end', ['-ss', '2', '-t', '30'], plain(2, 10)],
    ['an edit that does not parse', ['-vxl-trim-edit', '{"start":'], plain(0, 10)],
    [
      'a full edit',
      ['-vxl-trim-edit', JSON.stringify({ start: 0, end: 8, removed: [{ start: 1, end: 2 }], cuts: [1], speeds: [] })],
      { ...plain(0, 8), removed: [{ start: 1, end: 2 }], cuts: [1] },
    ],
  ])('%s', (_, args, expected) => {
    expect(openEdit(args, 10)).toEqual(expected);
  });

  it.each([
    ['the whole length untouched', plain(0, 10), null],
    ['a plain range', plain(1, 4), { start: 1, end: 4, duration: 3 }],
  ])('%s', (_, edit, expected) => {
    expect(hostTrim(edit, 10)).toEqual(expected);
  });
});

describe('timeline keys', () => {
  const press = (key: string, extra: Partial<KeyPress> = {}): KeyPress => ({
    key,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    altKey: false,
    editable: false,
    ...extra,
  });
  it.each<[string, KeyPress, TimelineAction | null]>([
    ['S cuts at the playhead', press('s'), { type: 'cut', at: 3 }],
    ['C cuts too', press('C'), { type: 'cut', at: 3 }],
    ['D deletes', press('d'), { type: 'delete' }],
    ['Ctrl Z undoes', press('z', { ctrlKey: true }), { type: 'undo' }],
    ['⌘ Shift Z redoes', press('Z', { metaKey: true, shiftKey: true }), { type: 'redo' }],
    ['keys in a text field are left alone', press('s', { editable: true }), null],
    ['Ctrl S is not a cut', press('s', { ctrlKey: true }), null],
  ])('%s', (_, key, expected) => {
    expect(keyAction(key, 3)).toEqual(expected);
  });
});
