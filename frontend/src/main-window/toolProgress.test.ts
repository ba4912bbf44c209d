import { describe, expect, it } from 'vitest';
import { BatchProgress, clockSeconds, ToolProgress } from './toolProgress';

const banner = [
  'ffmpeg version 6.1 Copyright (c) 2000-2024 the FFmpeg developers',
  "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/in/clip.mp4':",
  '  Duration: 00:00:40.00, start: 0.000000, bitrate: 700 kb/s',
];
const stats = (time: string) => `frame=  100 fps= 50 q=28.0 size=     256kB time=${time} bitrate= 400.0kbits/s speed=2.0x`;

function fed(lines: readonly string[]): number[] {
  const progress = new ToolProgress();
  return lines.flatMap((line) => (progress.feed(line) ? [progress.fraction] : []));
}

describe('clockSeconds', () => {
  it.each([
    ['00:01:02.50', 62.5],
    ['1:05', 65],
    ['12.5', 12.5],
    ['N/A', undefined],
    ['-00:00:00.02', undefined],
  ])('%s → %s', (text, seconds) => expect(clockSeconds(text)).toBe(seconds));
});

describe('ToolProgress', () => {
  it('measures the statistics time against the source duration', () => {
    expect(
      fed(['Local FFmpeg command: ffmpeg -nostdin -y -i /in/clip.mp4 /tmp/out.webm', ...banner, stats('00:00:10.00'), stats('00:00:30.00')]),
    ).toEqual([0.25, 0.75]);
  });

  it('measures against the trimmed length when the command trims', () => {
    expect(
      fed(['Local FFmpeg command: ffmpeg -nostdin -y -ss 10 -i /in/clip.mp4 -t 00:00:20 /tmp/out.webm', ...banner, stats('00:00:10.00')]),
    ).toEqual([0.5]);
    expect(fed(['Local FFmpeg command: ffmpeg -ss 30 -i /in/clip.mp4 /tmp/out.webm', ...banner, stats('00:00:05.00')])).toEqual([0.5]);
  });

  it('counts each pass of a two-pass encode as half', () => {
    expect(
      fed([
        'Starting Pass 1/2: Analysis pass...',
        ...banner,
        stats('00:00:40.00'),
        'Pass 1 completed. Starting Pass 2/2: Final encoding...',
        ...banner,
        stats('00:00:20.00'),
      ]),
    ).toEqual([0.5, 0.75]);
  });

  it('says nothing without a duration, for a time of N/A, and never goes back', () => {
    expect(fed([stats('00:00:10.00')])).toEqual([]);
    expect(fed(['  Duration: N/A, bitrate: N/A', stats('00:00:10.00')])).toEqual([]);
    expect(fed([...banner, stats('N/A'), stats('00:00:20.00'), stats('00:00:10.00'), stats('00:01:20.00')])).toEqual([0.5, 1]);
  });
});

describe('BatchProgress', () => {
  it('adds the running files measured parts to the files converted, holding on a failure', () => {
    const batch = new BatchProgress(4);
    expect(batch.partial(0, 0.5)).toBe(12.5);
    expect(batch.partial(1, 0.5)).toBe(25);
    expect(batch.converted(0)).toBe(37.5);
    batch.failed(1);
    // The failed file's half no longer counts, but the bar does not move back.
    expect(batch.partial(2, 0.2)).toBeUndefined();
    expect(batch.converted(2)).toBe(50);
    expect(batch.converted(3)).toBe(75);
  });
});
