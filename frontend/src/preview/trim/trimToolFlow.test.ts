import { describe, expect, it } from 'vitest';
import { appliedTrim, initialTrimTool, rewindAt, shownRange, trimToolFlow, type TrimToolAction, type TrimToolState } from './trimToolFlow';

const run = (actions: TrimToolAction[], state: TrimToolState = initialTrimTool('video')) => actions.reduce(trimToolFlow, state);
const loaded: TrimToolAction = { type: 'loaded', duration: 10, frame: { width: 64, height: 48 }, args: ['-ss', '2', '-t', '5'] };

describe('the trim tool', () => {
  it('shows the whole length and has nothing to apply until the media has told its length', () => {
    const waiting = run([{ type: 'loaded', duration: NaN, args: [] }]);
    expect(waiting.range).toBeNull();
    expect(shownRange(waiting)).toEqual({ start: 0, end: 0 });
    expect(appliedTrim(waiting)).toBeNull();
    const opened = run([loaded]);
    expect(opened).toMatchObject({ duration: 10, frame: { width: 64, height: 48 }, range: { start: 2, end: 7 } });
    expect(appliedTrim(opened)).toEqual({ start: 2, end: 7, duration: 5 });
  });

  it.each<[string, TrimToolAction[], { start: number; end: number }, number]>([
    [
      'a press on the bar seeks and drags the playhead',
      [
        { type: 'press', grip: 'seek', at: 4 },
        { type: 'move', at: 5 },
      ],
      { start: 2, end: 7 },
      5,
    ],
    [
      'a handle drag moves the handle and the playhead with it',
      [
        { type: 'press', grip: 'start', at: 0 },
        { type: 'move', at: 3 },
      ],
      { start: 3, end: 7 },
      3,
    ],
    [
      'a handle keeps its distance from the other one',
      [
        { type: 'press', grip: 'end', at: 0 },
        { type: 'move', at: 1 },
      ],
      { start: 2, end: 2.1 },
      1,
    ],
    [
      'moves after the release change nothing',
      [{ type: 'press', grip: 'start', at: 0 }, { type: 'release' }, { type: 'move', at: 3 }],
      { start: 2, end: 7 },
      0,
    ],
  ])('%s', (_, actions, range, current) => {
    const state = run([loaded, ...actions]);
    expect(state.range!.start).toBeCloseTo(range.start, 9);
    expect(state.range!.end).toBeCloseTo(range.end, 9);
    expect(state.current).toBe(current);
  });

  it('ignores pointer moves before the media has told its length', () => {
    const state = run([
      { type: 'press', grip: 'end', at: 0 },
      { type: 'move', at: 3 },
    ]);
    expect(state).toMatchObject({ range: null, current: 0 });
  });

  it('opens on the waveform for audio only, and toggles it', () => {
    expect(initialTrimTool('audio').waveform).toBe(true);
    expect(run([{ type: 'toggleWaveform' }]).waveform).toBe(true);
  });

  it.each([
    ['playing past the end rewinds to the start', false, 7, 2],
    ['playing inside the range goes on', false, 6.9, null],
    ['paused past the end stays', true, 8, null],
  ])('%s', (_, paused, current, expected) => {
    expect(rewindAt({ start: 2, end: 7 }, paused, current)).toBe(expected);
    expect(rewindAt(null, paused, current)).toBeNull();
  });
});
