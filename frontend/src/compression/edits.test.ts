import { describe, expect, it } from 'vitest';
import { editHistory } from './editHistory';
import { gifEditArgs, initialGifEdit, isGifSetupJob } from './gifEdit';
import { editorStateFromArgs, quickEditArgs } from './quickEdit';
import { formatTimecode, parseTimecode } from './timecode';
import { editedDuration, keptSections, outputTime, speedSegments, trimFromArgs, trimToArgs } from './trimEdit';

describe('quickEditArgs', () => {
  it('writes crop and trim', () => {
    expect(quickEditArgs('crop', { x: 4, y: 2, width: 100, height: 50 })).toEqual(['-vf', 'crop=100:50:4:2']);
    expect(quickEditArgs('trim', { start: 1.5, end: 4 })).toEqual(['-ss', '1.5', '-t', '2.5']);
    expect(quickEditArgs('trim', { start: 0.1, end: 0.3 })).toEqual(['-ss', '0.1', '-t', '0.2']);
    expect(quickEditArgs('trim', { start: 0, end: 10, removed: [{ start: 2, end: 4 }] })).toEqual([
      '-vxl-trim-edit',
      JSON.stringify({ start: 0, end: 10, removed: [{ start: 2, end: 4 }], cuts: [], speeds: [] }),
    ]);
  });

  it.each([
    ['crop', { x: 0, y: 0, width: 0, height: 10 }, 'Choose a valid crop area'],
    ['crop', { x: 0, y: 0, width: 10.5, height: 10 }, 'Choose a valid crop area'],
    ['crop', { x: -1, y: 0, width: 10, height: 10 }, 'Choose a valid crop area'],
    ['trim', { start: 4, end: 4 }, 'Choose a valid trim range'],
    ['trim', { start: -1, end: 4 }, 'Choose a valid trim range'],
    ['rotate', { start: 0, end: 1 }, 'Unknown edit action'],
  ])('%s %j fails', (action, edit, message) => {
    expect(() => quickEditArgs(action, edit as never)).toThrow(message);
  });
});

describe('trim edits', () => {
  it('keeps the gaps between deleted sections and splits at speed changes', () => {
    expect(
      keptSections({
        start: 1,
        end: 10,
        removed: [
          { start: 6, end: 20 },
          { start: 0, end: 2 },
          { start: 3, end: 4 },
        ],
      }),
    ).toEqual([
      { start: 2, end: 3 },
      { start: 4, end: 6 },
    ]);
    const edit = { start: 0, end: 10, removed: [{ start: 2, end: 4 }], speeds: [{ start: 5, end: 8, rate: 2 }] };
    expect(speedSegments(edit)).toEqual([
      { start: 0, end: 2, rate: 1 },
      { start: 4, end: 5, rate: 1 },
      { start: 5, end: 8, rate: 2 },
      { start: 8, end: 10, rate: 1 },
    ]);
    expect(editedDuration(edit)).toBe(6.5);
    const segments = speedSegments(edit);
    expect([outputTime(segments, 3), outputTime(segments, 6), outputTime(segments, 99)]).toEqual([2, 3.5, 6.5]);
  });

  it.each([
    [['-ss', '0'], 60, undefined],
    [['-ss', '5'], 60, { start: 5, end: 60, duration: 55 }],
    [['-ss', '5', '-t', '100'], 60, { start: 5, end: 60, duration: 55 }],
    [['-to', '20'], undefined, { start: 0, end: 20, duration: 20 }],
    [['-ss', '1:30', '-t', '10'], undefined, { start: 90, end: 100, duration: 10 }],
    [['-vxl-trim-edit', '{"start":0,'], 60, undefined],
    [['-vxl-trim-edit', '{"start":4,"end":2}'], 60, undefined],
    [['-vxl-trim-edit', 'null'], 60, undefined],
  ])('trimFromArgs(%j, %s)', (args, duration, expected) => {
    expect(trimFromArgs(args, duration)).toEqual(expected);
  });

  it('writes a trim and reads it back', () => {
    expect(trimToArgs(['-ss', '1', '-c:v', 'libx264', '-to', '3'], { start: 2, end: 5 })).toEqual(['-c:v', 'libx264', '-ss', '2', '-t', '3']);
    const edit = { start: 0, end: 10, removed: [{ start: 2, end: 4 }], cuts: [2], speeds: [] };
    const args = trimToArgs(['-t', '4'], edit);
    expect(trimFromArgs(args)).toEqual({ ...edit, duration: 8 });
    expect(editorStateFromArgs({ args, canTrim: true, crop: { x: 0, y: 0, width: 2, height: 2 } })).toEqual({
      crop: { x: 0, y: 0, width: 2, height: 2 },
      trim: { start: 0, end: 10, removed: edit.removed, cuts: [2], speeds: [] },
    });
    expect(() => trimToArgs([], { start: 0, end: 2, removed: [{ start: 0, end: 2 }] })).toThrow('Keep at least one section before saving');
  });
});

describe('timecodes', () => {
  it.each([
    ['90', 90],
    ['1:30', 90],
    ['0:01:30.5', 90.5],
    ['.5', 0.5],
    [' 2 ', 2],
    ['1:2:3:4', undefined],
    ['abc', undefined],
    ['', undefined],
  ])('parses %j', (text, seconds) => {
    expect(parseTimecode(text)).toBe(seconds);
  });

  it('formats', () => {
    expect([formatTimecode(90), formatTimecode(3600.25), formatTimecode(-3)]).toEqual(['00:01:30', '01:00:00.250', '00:00:00']);
  });
});

describe('editHistory', () => {
  it('keeps 100 undo states and does not clear redo on an equal commit', () => {
    const history = editHistory({ n: 0 });
    for (let n = 1; n <= 101; n += 1) history.commit({ n });
    let undone = 0;
    while (history.canUndo) {
      history.undo();
      undone += 1;
    }
    expect(undone).toBe(100);
    expect(history.current).toEqual({ n: 1 });
    history.redo();
    history.commit({ n: 2 });
    expect(history.canRedo).toBe(true);
    history.commit({ n: 7 });
    expect(history.canRedo).toBe(false);
  });

  it('holds copies, not the caller objects', () => {
    const state = { list: [1] };
    const history = editHistory(state);
    state.list.push(2);
    expect(history.current).toEqual({ list: [1] });
  });
});

describe('GIF edits', () => {
  it('starts from the arguments or the defaults', () => {
    expect(initialGifEdit([], 25)).toEqual({ gif: { frameRate: 15, width: '640' }, trim: { start: 0, end: 10 } });
    expect(initialGifEdit(['-r', '24', '-vf', 'scale=480:-1'], 4)).toEqual({ gif: { frameRate: 24, width: '480' }, trim: { start: 0, end: 4 } });
    expect(() => initialGifEdit([], 0)).toThrow('Could not read the animation duration');
  });

  it('writes clip, rate and width', () => {
    const args = gifEditArgs(['-vf', 'fps=10,scale=320:-1'], { gif: { frameRate: 12, width: '0' }, trim: { start: 2, end: 5 } });
    expect(args.slice(-2)).toEqual(['-vf', 'fps=10']);
    expect(args).toEqual(expect.arrayContaining(['-ss', '2', '-t', '3', '-r', '12']));
    expect(() => gifEditArgs([], { gif: { frameRate: 12, width: '800' }, trim: { start: 0, end: 1 } })).toThrow('Choose valid GIF settings');
  });

  it('recognises GIF setup jobs', () => {
    expect(isGifSetupJob({ kind: 'convert', target: 'GIF', files: ['/a/clip.MP4'] })).toBe(true);
    expect(isGifSetupJob({ kind: 'convert', target: 'gif', files: ['/a/anim.gif'] })).toBe(false);
  });
});
