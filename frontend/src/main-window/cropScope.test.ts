import { describe, expect, test } from 'vitest';
import {
  answerQuestion,
  cropsForRun,
  emptyScope,
  initialView,
  keepListed,
  performAction,
  requestAction,
  storeCrop,
  type CropScope,
  type ScopeAction,
} from './cropScope';

const files = ['a.png', 'b.png', 'c.mp3'];
const canCrop = (name: string) => !name.endsWith('.mp3');
const crop = { x: 10, y: 20, width: 160, height: 120 };
const convert: ScopeAction = { kind: 'convert' };
const cropped = (record = 'a.png', rect = crop) => storeCrop(emptyScope<string>(), record, rect).scope;

describe('the question before leaving a crop', () => {
  test('cropping one file of a batch holds the action behind the question', () => {
    const asked = requestAction(cropped(), convert, true);
    expect(asked.proceed).toBeNull();
    expect(asked.scope.question).toEqual({ record: 'a.png', crop, action: convert });
  });

  test.each<[string, CropScope<string>, boolean]>([
    ['a single file', cropped(), false],
    ['nothing cropped', emptyScope<string>(), true],
    ['the crop reset to none', storeCrop(cropped(), 'a.png', null).scope, true],
  ])('%s goes on at once', (_, scope, batch) => {
    expect(requestAction(scope, { kind: 'select', index: 1 }, batch)).toEqual({ scope, proceed: { kind: 'select', index: 1 } });
  });

  test('"Apply to batch" gives every file that can crop the same box, and the action goes on', () => {
    const asked = requestAction(cropped(), convert, true).scope;
    const { scope, proceed } = answerQuestion(asked, 'batch', files, canCrop);
    expect(proceed).toEqual(convert);
    expect(cropsForRun(scope, files, canCrop)).toEqual([crop, crop, undefined]);
    // Settled: the next action is not asked about again.
    expect(requestAction(scope, convert, true).proceed).toEqual(convert);
  });

  test('"Only this file" keeps the crop to it; "Keep editing" holds the action and asks again later', () => {
    const asked = requestAction(cropped('b.png'), { kind: 'back' }, true).scope;
    const only = answerQuestion(asked, 'only', files, canCrop);
    expect(only.proceed).toEqual({ kind: 'back' });
    expect(cropsForRun(only.scope, files, canCrop)).toEqual([undefined, crop, undefined]);

    const kept = answerQuestion(asked, 'keep-editing', files, canCrop);
    expect(kept.proceed).toBeNull();
    expect(kept.scope.question).toBeNull();
    expect(requestAction(kept.scope, convert, true).proceed).toBeNull();
  });

  test('reporting the same box again does not ask again once settled', () => {
    const settled = answerQuestion(requestAction(cropped(), convert, true).scope, 'only', files, canCrop).scope;
    const again = storeCrop(settled, 'a.png', { ...crop });
    expect(again.changed).toBe(false);
    expect(requestAction(again.scope, convert, true).proceed).toEqual(convert);
    expect(storeCrop(settled, 'a.png', { ...crop, x: 11 }).changed).toBe(true);
  });
});

test('a new list keeps the crops of the files still listed and forgets a removed last crop', () => {
  const two = storeCrop(cropped('a.png'), 'b.png', crop).scope;
  const left = keepListed(two, ['a.png', 'c.mp3']);
  expect([...left.crops.keys()]).toEqual(['a.png']);
  expect(left.lastCropped).toBeNull();
  expect(keepListed(two, ['b.png']).lastCropped).toBe('b.png');
});

describe('performAction', () => {
  test.each<[string, ScopeAction, object]>([
    ['a file is chosen within the list', { kind: 'select', index: 7 }, { selected: 2 }],
    ['Crop opens compare and crop mode', { kind: 'mode', mode: 'crop', compare: true }, { compare: true, mode: 'crop' }],
    ['Done cropping leaves compare on', { kind: 'mode', mode: null }, { compare: true, mode: null }],
    ['Back leaves compare and the mode', { kind: 'back' }, { compare: false, mode: null }],
  ])('%s', (_, action, expected) => {
    const view = { ...initialView, compare: true, selected: 1, mode: 'crop' as const };
    expect(performAction(view, action, 3)).toMatchObject(expected);
  });
});
