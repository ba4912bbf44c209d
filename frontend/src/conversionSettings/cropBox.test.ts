import { expect, test } from 'vitest';
import { clampCrop } from './cropBox';

const frame = { width: 320, height: 240 };
test.each([
  ['inside stays', { x: 10, y: 20, width: 100, height: 50 }, { x: 10, y: 20, width: 100, height: 50 }],
  ['rounded to pixels', { x: 10.4, y: 19.6, width: 99.5, height: 50.2 }, { x: 10, y: 20, width: 100, height: 50 }],
  ['wider than the frame', { x: 5, y: 0, width: 999, height: 240 }, { x: 0, y: 0, width: 320, height: 240 }],
  ['pushed back inside', { x: 300, y: 230, width: 100, height: 50 }, { x: 220, y: 190, width: 100, height: 50 }],
  ['never empty or negative', { x: -5, y: -1, width: 0, height: -3 }, { x: 0, y: 0, width: 1, height: 1 }],
  ['an unfinished field', { x: Number.NaN, y: 0, width: Number.NaN, height: 10 }, { x: 0, y: 0, width: 320, height: 10 }],
])('%s', (_, rect, expected) => expect(clampCrop(rect, frame)).toEqual(expected));
