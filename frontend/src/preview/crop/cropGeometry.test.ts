import { describe, expect, test } from 'vitest';
import { aspectCrop, fitFrame, moveCrop, resizeCrop, typedCrop, type CropField, type Handle } from './cropGeometry';

const frame = { width: 320, height: 240 };
const box = { x: 100, y: 80, width: 100, height: 60 };

describe('fitFrame', () => {
  test.each([
    ['letterboxed above and below', { width: 640, height: 640 }, { scale: 2, left: 0, top: 80 }],
    ['pillarboxed left and right', { width: 400, height: 120 }, { scale: 0.5, left: 120, top: 0 }],
    ['a container not laid out yet', { width: 0, height: 300 }, { scale: 0, left: 0, top: 0 }],
  ])('%s', (_, container, expected) => expect(fitFrame(container, frame)).toEqual(expected));
});

describe('moveCrop', () => {
  test.each([
    ['moves by whole pixels', 10.4, -20.6, { x: 110, y: 59, width: 100, height: 60 }],
    ['stops at the right and bottom edges', 500, 500, { x: 220, y: 180, width: 100, height: 60 }],
    ['stops at the left and top edges', -500, -500, { x: 0, y: 0, width: 100, height: 60 }],
  ])('%s', (_, dx, dy, expected) => expect(moveCrop(box, dx, dy, frame)).toEqual(expected));
});

describe('resizeCrop, free', () => {
  test.each<[string, Handle, number, number, object]>([
    ['east widens, the west edge stays', 'e', 30, 99, { x: 100, y: 80, width: 130, height: 60 }],
    ['north-west moves the top-left corner', 'nw', -20, -10, { x: 80, y: 70, width: 120, height: 70 }],
    ['west past the frame stops at 0', 'w', -500, 0, { x: 0, y: 80, width: 200, height: 60 }],
    ['south past the frame stops at the bottom', 's', 0, 500, { x: 100, y: 80, width: 100, height: 160 }],
    ['west past the east edge keeps one pixel', 'w', 500, 0, { x: 199, y: 80, width: 1, height: 60 }],
    ['north past the south edge keeps one pixel', 'n', 0, 500, { x: 100, y: 139, width: 100, height: 1 }],
    ['south-east past both edges fills to the corner', 'se', 999, 999, { x: 100, y: 80, width: 220, height: 160 }],
  ])('%s', (_, handle, dx, dy, expected) => expect(resizeCrop(box, handle, dx, dy, frame)).toEqual(expected));
});

describe('resizeCrop with a ratio', () => {
  const square = { x: 100, y: 80, width: 60, height: 60 };
  test.each<[string, Handle, number, number, object]>([
    ['east grows both sides from the top-left', 'e', 20, 0, { x: 100, y: 80, width: 80, height: 80 }],
    ['south grows the width with the height', 's', 0, 40, { x: 100, y: 80, width: 100, height: 100 }],
    ['north-west keeps the bottom-right corner', 'nw', -30, -10, { x: 70, y: 50, width: 90, height: 90 }],
    ['east stops where the height meets the frame', 'e', 500, 0, { x: 100, y: 80, width: 160, height: 160 }],
    ['north-west stops at the top edge', 'nw', -500, -500, { x: 20, y: 0, width: 140, height: 140 }],
  ])('%s', (_, handle, dx, dy, expected) => expect(resizeCrop(square, handle, dx, dy, frame, 1)).toEqual(expected));
});

describe('aspectCrop', () => {
  test.each([
    ['1:1 takes the frame height', 1, { x: 0, y: 0, width: 240, height: 240 }],
    ['16:9 takes the frame width', 16 / 9, { x: 0, y: 0, width: 320, height: 180 }],
    ['9:16 is a tall strip', 9 / 16, { x: 0, y: 0, width: 135, height: 240 }],
  ])('%s from the origin', (_, ratio, expected) => expect(aspectCrop({ x: 0, y: 0, width: 10, height: 10 }, ratio, frame)).toEqual(expected));

  test('the same place when it fits, pushed back inside when not', () => {
    expect(aspectCrop({ x: 150, y: 100, width: 10, height: 10 }, 4 / 3, frame)).toEqual({ x: 0, y: 0, width: 320, height: 240 });
    expect(aspectCrop({ x: 150, y: 100, width: 10, height: 10 }, 9 / 16, frame)).toEqual({ x: 150, y: 0, width: 135, height: 240 });
  });
});

describe('typedCrop', () => {
  test.each<[string, CropField, number, number | null, object]>([
    ['free: W alone changes', 'width', 150, null, { x: 100, y: 80, width: 150, height: 60 }],
    ['free: W past the frame stops at it and the box moves back inside', 'width', 999, null, { x: 0, y: 80, width: 320, height: 60 }],
    ['1:1: W sets H', 'width', 90, 1, { x: 100, y: 80, width: 90, height: 90 }],
    ['16:9: H sets W', 'height', 90, 16 / 9, { x: 100, y: 80, width: 160, height: 90 }],
    ['1:1: W past the frame height stops at it', 'width', 300, 1, { x: 80, y: 0, width: 240, height: 240 }],
    ['16:9: H past the frame width stops at it', 'height', 240, 16 / 9, { x: 0, y: 60, width: 320, height: 180 }],
    ['16:9: W 0 keeps one pixel each way', 'width', 0, 16 / 9, { x: 100, y: 80, width: 1, height: 1 }],
    ['4:3: an emptied field keeps the width', 'width', Number.NaN, 4 / 3, { x: 100, y: 80, width: 100, height: 75 }],
    ['a ratio leaves X alone', 'x', 250, 1, { x: 220, y: 80, width: 100, height: 60 }],
  ])('%s', (_, field, value, ratio, expected) => expect(typedCrop(box, field, value, frame, ratio)).toEqual(expected));
});
