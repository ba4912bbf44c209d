import { describe, expect, test } from 'vitest';
import type { CropRect } from '../engine/fileArgs';
import { fitCropsToFrames, fitCropToFrame, parseFrameSize } from './frameFit';

// A box drawn on a 1920×1080 frame, then applied to the whole batch.
const box = { x: 480, y: 270, width: 960, height: 540 };

describe('fitCropToFrame', () => {
  test.each([
    ['a frame as large keeps size and place', { width: 1920, height: 1080 }, box],
    ['a larger frame keeps size and place', { width: 3840, height: 2160 }, box],
    ['a frame holding the size but not the place moves the box back inside', { width: 1000, height: 600 }, { x: 40, y: 60, width: 960, height: 540 }],
    ['a frame narrower than the box cuts the width only', { width: 640, height: 1080 }, { x: 0, y: 270, width: 640, height: 540 }],
    ['a frame smaller both ways becomes the whole frame', { width: 320, height: 240 }, { x: 0, y: 0, width: 320, height: 240 }],
    ['an unknown frame leaves the box', null, box],
    ['a frame of no size leaves the box', { width: 0, height: 0 }, box],
  ])('%s', (_, frame, expected) => expect(fitCropToFrame(box, frame)).toEqual(expected));
});

test.each([
  ['1920x1080', { width: 1920, height: 1080 }],
  ['0x0', null],
  ['1920x', null],
  [undefined, null],
])('parseFrameSize(%s)', (text, expected) => expect(parseFrameSize(text)).toEqual(expected));

describe('fitCropsToFrames', () => {
  test('measures only the cropped files and fits each to its own frame', async () => {
    const frames = [
      { width: 1920, height: 1080 },
      { width: 320, height: 240 },
      { width: 10, height: 10 },
    ];
    const measured: number[] = [];
    const crops: (CropRect | undefined)[] = [box, box, undefined];
    const fitted = await fitCropsToFrames(crops, async (index) => (measured.push(index), frames[index]!));
    expect(fitted).toEqual([box, { x: 0, y: 0, width: 320, height: 240 }, undefined]);
    expect(measured.sort()).toEqual([0, 1]);
  });

  test('a file whose frame cannot be read keeps its box; the others are still fitted', async () => {
    const fitted = await fitCropsToFrames([box, box], async (index) => {
      if (index === 0) throw new Error('no header');
      return { width: 640, height: 360 };
    });
    expect(fitted).toEqual([box, { x: 0, y: 0, width: 640, height: 360 }]);
  });
});
