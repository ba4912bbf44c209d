import { describe, expect, test, vi } from 'vitest';
import { badgeSize, previewTrim, sampledPreviewBytes, stageArgs, timeStagePlan } from './stagePlan';
import { createLatestRequestRunner } from './latestRunner';

describe('time stage plan', () => {
  const windows = (input: Parameters<typeof timeStagePlan>[0]) => timeStagePlan(input).map((s) => [s.name, s.start, s.duration]);

  test.each([
    [
      'a ten-minute source at 25 fps, large',
      { trimStart: 0, trimEnd: 600, frameRate: 25, position: 60, large: true },
      [
        ['frames', 59.88, 0.28],
        ['clip', 59, 5],
        ['sample', 60, 20],
      ],
    ],
    [
      'a short source converts in full from the trim start',
      { trimStart: 2, trimEnd: 10, frameRate: 25, position: 0, large: false },
      [
        ['frames', 2, 0.16],
        ['clip', 2, 4],
        ['full', 2, 8],
      ],
    ],
    [
      'the position stays a frame before the end',
      { trimStart: 0, trimEnd: 4, frameRate: 10, position: 99, large: false },
      [
        ['frames', 3.6, 0.4],
        ['clip', 2.9, 1.1],
        ['full', 0, 4],
      ],
    ],
    [
      'an unknown end converts to the end',
      { trimStart: 0, position: 0, large: false },
      [
        ['frames', 0, 4 / 30],
        ['clip', 0, 4],
        ['full', 0, undefined],
      ],
    ],
  ])('%s', (_, input, expected) => {
    const got = windows(input);
    got.forEach((stage, i) => {
      expect(stage[0]).toBe(expected[i]![0]);
      expect(stage[1] as number).toBeCloseTo(expected[i]![1] as number, 6);
      if (expected[i]![2] === undefined) expect(stage[2]).toBeUndefined();
      else expect(stage[2] as number).toBeCloseTo(expected[i]![2] as number, 6);
    });
  });

  test('a position inside a removed section moves to the next kept one', () => {
    const [frames] = timeStagePlan({ trimStart: 0, trimEnd: 10, frameRate: 25, position: 3, removed: [{ start: 2, end: 5 }], large: false });
    expect(frames!.position).toBe(5);
  });
});

test.each([
  [['-ss', '00:00:01.5', '-t', '2'], { start: 1.5, duration: 2 }],
  [['-crf', '23'], { start: 0, duration: undefined }],
  [['-t', '0'], { start: 0, duration: undefined }],
])('preview trim of %j', (args, trim) => expect(previewTrim(args)).toEqual(trim));

test('a stage replaces the trim by its own window', () => {
  expect(stageArgs(['-ss', '1', '-crf', '23', '-t', '2', '-vxl-preview-start', '9'], { name: 'clip', start: 3, duration: 5, position: 4 })).toEqual([
    '-crf',
    '23',
    '-vxl-preview-start',
    '3',
    '-t',
    '5',
  ]);
});

test.each([
  [1000, 0.2, 10, undefined],
  [1000, 0.5, 10, 20000],
  [1000, 2, 0, undefined],
])('sample of %d bytes over %d s for %d s estimates %s', (bytes, seconds, trimmed, estimate) => {
  expect(sampledPreviewBytes(bytes, seconds, trimmed)).toBe(estimate);
});

test.each([
  [999_999, '1000.0 KB'],
  [1_000_000, '1.0 MB'],
  [12_345, '12.3 KB'],
])('badge size of %d', (bytes, text) => expect(badgeSize(bytes)).toBe(text));

describe('latest request runner', () => {
  const deferred = () => {
    let resolve!: () => void;
    const promise = new Promise<void>((r) => (resolve = r));
    return { promise, resolve };
  };

  test('a newer request cancels the running one, whose late output is disposed of', async () => {
    const shown: string[] = [];
    const disposed: string[] = [];
    const gates = [deferred(), deferred()];
    const cancel = vi.fn(async () => undefined);
    const runner = createLatestRequestRunner<number, string>({
      render: async (n, context) => {
        context.publish(`draft ${n}`);
        await gates[n]!.promise;
        context.publish(`full ${n}`);
      },
      cancel,
      show: (o) => shown.push(o),
      dispose: (o) => disposed.push(o),
      onError: () => undefined,
    });
    runner.request(0);
    runner.request(1);
    expect(cancel).toHaveBeenCalledTimes(1);
    gates[0]!.resolve();
    await gates[0]!.promise;
    await new Promise((r) => setTimeout(r, 0));
    gates[1]!.resolve();
    await new Promise((r) => setTimeout(r, 0));
    await runner.close();
    expect(shown).toEqual(['draft 0', 'draft 1', 'full 1']);
    expect(disposed).toEqual(['full 0']);
  });

  test('close waits for the running render', async () => {
    const gate = deferred();
    let ended = false;
    const runner = createLatestRequestRunner<number, string>({
      render: async () => {
        await gate.promise;
        ended = true;
      },
      cancel: async () => gate.resolve(),
      show: () => undefined,
      dispose: () => undefined,
      onError: () => undefined,
    });
    runner.request(0);
    await runner.close();
    expect(ended).toBe(true);
  });
});
