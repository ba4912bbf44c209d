import { describe, expect, it } from 'vitest';
import { formatToolTime, moveToolHandle, playFrom, stripTimes, thumbnailCount, timeAtPointer, toolThumbnailTimes, trackPercent } from './frameTimes';
import { peakBars, placeholderBars } from './waveform';

describe('trim tool handles and playback', () => {
  it.each([
    ['start moves freely inside the range', 'start', 2, { start: 2, end: 8 }],
    ['start stops 0.1 s before the end', 'start', 9, { start: 7.9, end: 8 }],
    ['start stops at 0', 'start', -4, { start: 0, end: 8 }],
    ['end stops 0.1 s after the start', 'end', 0, { start: 1, end: 1.1 }],
    ['end stops at the duration', 'end', 99, { start: 1, end: 10 }],
  ] as const)('%s', (_, handle, t, expected) => {
    const moved = moveToolHandle({ start: 1, end: 8 }, handle, t, 10);
    expect(moved.start).toBeCloseTo(expected.start, 9);
    expect(moved.end).toBeCloseTo(expected.end, 9);
  });

  it.each([
    [0.5, 1],
    [3, 3],
    [8, 1],
  ])('playing from %s starts at %s', (current, expected) => {
    expect(playFrom(current, { start: 1, end: 8 })).toBe(expected);
  });

  it.each([
    [0, '00:00.000'],
    [61.2345, '01:01.235'],
    [3725.5, '62:05.500'],
  ])('formats %s as %s', (seconds, text) => {
    expect(formatToolTime(seconds)).toBe(text);
  });
});

describe('pointers on a bar', () => {
  const bar = { left: 100, width: 200 };
  it.each([
    ['the middle', 200, bar, 5],
    ['left of the bar', 40, bar, 0],
    ['right of the bar', 900, bar, 10],
    ['a bar not laid out', 200, { left: 0, width: 0 }, 0],
    ['no bar', 200, undefined, 0],
  ])('%s', (_, clientX, box, time) => {
    expect(timeAtPointer(clientX, box, 10)).toBe(time);
  });

  it('places times along the bar, and everything at its start before the length is known', () => {
    expect([trackPercent(2.5, 10), trackPercent(3, 0)]).toEqual(['25%', '0%']);
  });
});

describe('thumbnail strips', () => {
  it('spreads the frames over the length', () => {
    expect(stripTimes(12)).toEqual([0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10.5, 11.5]);
    expect(toolThumbnailTimes(10, 4)).toEqual([1, 3, 5, 7]);
  });

  it.each([
    [640, 16, 9, 9],
    [30, 16, 9, 1],
    [400, 0, 0, 10],
  ])('a %s px bar holds thumbnails of %s:%s', (width, w, h, n) => {
    expect(thumbnailCount(width, w, h)).toBe(n);
  });
});

describe('waveform bars', () => {
  it('takes the peak of each slice, scaled to the largest', () => {
    expect(peakBars([0.1, -0.5, 0.25, 0.2, 0, -0.1], 3)).toEqual([1, 0.5, 0.2]);
  });

  it('has as many bars as asked even for a short source, and silence stays flat', () => {
    expect(peakBars([0.5, -1], 4)).toEqual([0.5, 0.5, 1, 1]);
    expect(peakBars(new Float32Array(100), 5)).toEqual([0, 0, 0, 0, 0]);
  });

  it('places stand-in bars between 0.3 and 0.8', () => {
    expect(placeholderBars(3, () => 0)).toEqual([0.3, 0.3, 0.3]);
    expect(placeholderBars(1, () => 0.999)[0]).toBeCloseTo(0.7995);
    expect(placeholderBars()).toHaveLength(750);
  });
});
