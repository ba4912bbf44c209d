import { describe, expect, it } from 'vitest';
import { afterTimeFor, heldFrameDue, heldFrameSize, keptTime, spaceTogglesPlayback, syncStep, type SyncInput } from './playbackSync';

const trim = { start: 0, end: 10, removed: [{ start: 4, end: 6 }], speeds: [{ start: 6, end: 8, rate: 2 }] };

function input(over: Partial<SyncInput> & { beforeTime?: number; afterTime?: number } = {}): SyncInput {
  const { beforeTime = 1, afterTime, ...rest } = over;
  return {
    before: { time: beforeTime, paused: false, rate: 1 },
    after: { time: afterTime ?? beforeTime, paused: false, rate: 1, duration: 20, seeking: false, ended: false },
    trim: { start: 0, end: 10 },
    output: { stage: 'full', source: false, start: 0 },
    paired: true,
    stale: false,
    loading: false,
    error: false,
    wantPlaying: true,
    ...rest,
  };
}

describe('the Before clock and the trim', () => {
  it.each([
    [-1, 0],
    [2, 2],
    [4.5, 6],
    [6, 6],
    [9.99, 9.99],
    [10, undefined],
  ])('keeps %s at %s', (t, wanted) => {
    expect(keptTime(trim, t)).toBe(wanted);
  });

  it('jumps over a removed section and plays a sped-up piece at its rate', () => {
    const skipped = syncStep(input({ trim, beforeTime: 4.5, afterTime: 4 }));
    expect(skipped.before.seek).toBe(6);
    expect(skipped.before.rate).toBe(2);
    // Within 20 ms of a section start the element is left alone.
    expect(syncStep(input({ trim, beforeTime: 3.99, afterTime: 3.99 })).before.seek).toBeUndefined();
  });

  it('maps Before time to output time through the edited segments, from the output start', () => {
    // 0–4 kept at 1×, 4–6 removed, 6–8 at 2×: source 7 s is output 4 + 0.5.
    expect(afterTimeFor({ trim, output: { stage: 'full', source: false, start: 0 } }, 7)).toBeCloseTo(4.5);
    expect(afterTimeFor({ trim, output: { stage: 'clip', source: false, start: 2 } }, 7)).toBeCloseTo(2.5);
    // A source preview plays the source's own time.
    expect(afterTimeFor({ trim, output: { stage: 'full', source: true, start: 0 } }, 7)).toBe(7);
    // A sample cut before the trim's start still lines up: the timeline widens the segments.
    const late = { start: 5, end: 10 };
    expect(afterTimeFor({ trim: late, output: { stage: 'clip', source: false, start: 3, timeline: { start: 3, end: 8 } } }, 6)).toBeCloseTo(3);
  });
});

describe('the After element follows', () => {
  it.each([
    // [situation, wantPlaying, after paused, drift, seeks]
    ['playing, small drift', true, false, 0.05, false],
    ['playing, large drift', true, false, 0.07, true],
    ['paused, above 1/240 s', false, true, 0.005, true],
    ['paused, within 1/240 s', false, true, 0.004, false],
    ['resuming, above 1/60 s', true, true, 0.02, true],
    ['resuming, within 1/60 s', true, true, 0.015, false],
  ] as const)('%s', (_name, wantPlaying, afterPaused, drift, seeks) => {
    const base = input({ wantPlaying, beforeTime: 2 });
    const step = syncStep({
      ...base,
      before: { ...base.before, paused: !wantPlaying },
      after: { ...base.after!, time: 2 + drift, paused: afterPaused },
    });
    expect(step.after.seek !== undefined).toBe(seeks);
    if (seeks) expect(step.after.seek).toBe(2);
  });

  // Each rate change costs the engine a flushing seek: the rate moves in one coarse step past
  // the band and back once the drift is small, never frame by frame with the drift.
  it.each([
    ['ahead past the band', 1, 0.04, 0.95],
    ['behind past the band', 1, -0.04, 1.05],
    ['in step', 1, 0, undefined],
    ['a drift inside the band', 1, 0.015, undefined],
    ['slowed, the drift not yet a third of the band', 0.95, 0.01, undefined],
    ['slowed, the drift taken up', 0.95, 0.005, 1],
    ['sped up, the drift taken up', 1.05, -0.002, 1],
    ['slowed and now behind past the band', 0.95, -0.03, 1.05],
  ] as const)('follows the drift through the rate: %s', (_name, rate, drift, expected) => {
    const base = input({ beforeTime: 2, afterTime: 2 + drift });
    const step = syncStep({ ...base, after: { ...base.after!, rate } });
    if (expected === undefined) expect(step.after.rate).toBeUndefined();
    else expect(step.after.rate).toBeCloseTo(expected);
    expect(step.after.seek).toBeUndefined();
  });

  it('holds a frame while the After element seeks', () => {
    const base = input();
    expect(syncStep({ ...base, after: { ...base.after!, seeking: true } })).toMatchObject({ hold: true, after: {} });
  });
});

describe('waiting, coverage and the end', () => {
  it.each([
    ['stale', { stale: true }],
    ['a draft', { output: { stage: 'draft', source: false, start: 0 } }],
    ['the frames stage', { output: { stage: 'frames', source: false, start: 0 } }],
    ['nothing shown', { after: null }],
  ] as const)('pauses both and waits on %s', (_name, over) => {
    const step = syncStep(input(over as Partial<SyncInput>));
    expect(step.waiting).toBe(true);
    expect(step.before.play).toBe(false);
  });

  it.each([
    ['the After side failed', { error: true, after: null }],
    ['no target is chosen', { paired: false, after: null, output: null }],
  ] as const)('lets Before play alone when %s', (_name, over) => {
    const base = input(over as Partial<SyncInput>);
    const step = syncStep({ ...base, before: { ...base.before, paused: true } });
    expect(step.waiting).toBe(false);
    expect(step.before.play).toBe(true);
  });

  it('asks for a preview around the current time when the output does not cover it', () => {
    const base = input({ beforeTime: 8, output: { stage: 'clip', source: false, start: 2 } });
    const short = { ...base, after: { ...base.after!, duration: 5 } };
    expect(syncStep(short)).toMatchObject({ movePosition: 8, before: { play: false } });
    expect(syncStep({ ...short, loading: true }).movePosition).toBeUndefined();
  });

  it.each([
    ['a full output rewinds both, After to 0', { stage: 'full', source: false, start: 0 }, { before: 1, after: 0, move: undefined }],
    ['a source preview rewinds both to the start', { stage: 'full', source: true, start: 0 }, { before: 1, after: 1, move: undefined }],
    ['a clip moves the preview on', { stage: 'clip', source: false, start: 0 }, { before: undefined, after: undefined, move: 5 }],
  ] as const)('%s', (_name, output, expected) => {
    const base = input({ beforeTime: 5, output, trim: { start: 1, end: 10 } });
    const step = syncStep({ ...base, after: { ...base.after!, ended: true } });
    expect([step.before.seek, step.after.seek, step.movePosition]).toEqual([expected.before, expected.after, expected.move]);
  });

  it('starts over when the Before side passes the trim end', () => {
    const step = syncStep(input({ beforeTime: 10.5, trim: { start: 2, end: 10 } }));
    expect(step.before.seek).toBe(2);
  });
});

describe('held frames and Space', () => {
  it('keeps the held frame at most 640 pixels wide, taken at most every 100 ms', () => {
    expect(heldFrameSize(1920, 1080)).toEqual({ width: 640, height: 360 });
    expect(heldFrameSize(320, 240)).toEqual({ width: 320, height: 240 });
    expect(heldFrameSize(0, 240)).toBeNull();
    expect([heldFrameDue(null, 5), heldFrameDue(0, 99), heldFrameDue(0, 100)]).toEqual([true, false, true]);
  });

  it.each([
    [' ', { tagName: 'DIV' }, false, true],
    [' ', null, false, true],
    [' ', { tagName: 'input' }, false, false],
    [' ', { tagName: 'BUTTON' }, false, false],
    [' ', { tagName: 'SELECT' }, false, false],
    [' ', { tagName: 'TEXTAREA' }, false, false],
    [' ', { tagName: 'DIV', isContentEditable: true }, false, false],
    [' ', { tagName: 'DIV' }, true, false],
    ['Enter', { tagName: 'DIV' }, false, false],
  ])('key %j on %j (modal %s) toggles: %s', (key, target, modal, toggles) => {
    expect(spaceTogglesPlayback(key, target, modal)).toBe(toggles);
  });
});
