import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { targetFormat } from '../catalogue/targetFormat';
import { convertFile, runBatch } from './batchRunner';
import { beginConversionJob, resetConversionSlotForTests } from './jobRunner';
import { EngineFake } from './testSupport';
import type { StepAnswer } from './types';
import { engineSource } from './types';

let fake: EngineFake;
beforeEach(() => {
  fake = new EngineFake();
});
afterEach(() => {
  resetConversionSlotForTests();
  fake.uninstall();
});

const tick = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** A worker that records which items were in flight together. */
function recorder() {
  let inFlight = 0;
  const chunks: number[][] = [];
  let current: number[] = [];
  let peak = 0;
  const worker = async (item: number) => {
    if (inFlight === 0) current = [];
    inFlight += 1;
    peak = Math.max(peak, inFlight);
    current.push(item);
    await tick(1);
    inFlight -= 1;
    if (inFlight === 0) chunks.push(current);
    return item;
  };
  return { worker, chunks, peak: () => peak };
}

describe('runBatch', () => {
  it.each([
    [0, 7, 3],
    ['abc', 7, 3],
    [undefined, 7, 3],
    [10, 4, 4],
    [-2, 3, 1],
    [2.9, 5, 2],
  ])('concurrency %s over %i items runs at most %i at once', async (concurrency, count, bound) => {
    const { worker, peak } = recorder();
    const items = Array.from({ length: count }, (_, i) => i + 1);
    await expect(runBatch(items, { concurrency, worker, pauseMs: 0 })).resolves.toEqual(items);
    expect(peak()).toBe(bound);
  });

  it('runs chunks in order and answers in item order without nulls, arrays spread', async () => {
    const { worker, chunks } = recorder();
    const answers = await runBatch([1, 2, 3, 4, 5], {
      concurrency: 2,
      pauseMs: 0,
      worker: async (item, index) => {
        await worker(item);
        expect(index).toBe(item - 1);
        return item === 2 ? null : item === 4 ? [4, 40] : item;
      },
    });
    expect(chunks).toEqual([[1, 2], [3, 4], [5]]);
    expect(answers).toEqual([1, 3, 4, 40, 5]);
    await expect(runBatch([], { worker: async () => 1 })).resolves.toEqual([]);
  });

  it('reports a failure only after every file of the chunk has settled', async () => {
    const settled: string[] = [];
    const failure = runBatch(['bad', 'slow', 'later'], {
      concurrency: 2,
      pauseMs: 0,
      worker: async (item) => {
        if (item === 'bad') throw new Error('tool failed');
        await tick(30);
        settled.push(item);
        return item;
      },
    }).catch((error: Error) => {
      settled.push(`failed: ${error.message}`);
    });
    await failure;
    expect(settled).toEqual(['slow', 'failed: tool failed']);
  });

  it.each([[''], [undefined], [new Error('')]])('a failure without a message (%s) still fails the batch', async (reason) => {
    await expect(
      runBatch([1], {
        pauseMs: 0,
        worker: () => Promise.reject(reason),
      }),
    ).rejects.toThrow('Conversion failed without an error message');
  });

  it('stops before the next chunk once the conversion is cancelled', async () => {
    const job = await beginConversionJob(true);
    const started: number[] = [];
    const run = runBatch([1, 2, 3], {
      concurrency: 1,
      pauseMs: 0,
      worker: async (item) => {
        started.push(item);
        if (item === 1) await job.cancel();
        return item;
      },
    });
    await expect(run).rejects.toMatchObject({ name: 'AbortError', message: 'Conversion cancelled' });
    expect(started).toEqual([1]);
    await job.finish();
  });
});

describe('convertFile', () => {
  const run = (answer: unknown, name = 'report.docx', target = 'epub3') =>
    convertFile({
      file: engineSource({ name }),
      selectedFormat: targetFormat(target),
      args: [],
      local: true,
      onLog: () => {},
      convert: async () => answer as StepAnswer,
    });

  it('names single outputs after the source stem and target', async () => {
    await expect(run({ url: 'blob:x', filename: 'whatever.html' })).resolves.toEqual({
      kind: 'single',
      output: { url: 'blob:x', filename: 'report.epub' },
    });
    await expect(run({ tempFilePath: '/t/a.png', filename: 'a.png' }, 'my.photo.JPG', 'PNG')).resolves.toEqual({
      kind: 'single',
      output: { tempFilePath: '/t/a.png', filename: 'my.photo.png' },
    });
    // The FFmpeg route's word that the output is the source itself reaches the run's sentence.
    await expect(run({ tempFilePath: '/t/c.mp4', filename: 'c.mp4', sourceKept: true }, 'clip.mp4', 'mp4')).resolves.toEqual({
      kind: 'single',
      output: { tempFilePath: '/t/c.mp4', filename: 'clip.mp4', sourceKept: true },
    });
  });

  it('passes several outputs on unchanged and fails on anything else', async () => {
    const pages = [{ tempFilePath: '/t/p1.png', filename: 'scan-page-1.png' }];
    await expect(run(pages)).resolves.toEqual({ kind: 'multiple', output: pages });
    await expect(run({ filename: 'x' })).rejects.toThrow('Conversion failed - no result returned');
    await expect(run(undefined)).rejects.toThrow('Conversion failed - no result returned');
  });

  it('says a source gone since it was listed is gone before any tool starts, and goes on when it cannot ask', async () => {
    let started = 0;
    const from = (path: string) =>
      convertFile({
        file: engineSource({ name: 'vanishing.jpg', path }),
        selectedFormat: targetFormat('png'),
        args: [],
        local: true,
        onLog: () => {},
        convert: async () => {
          started += 1;
          return { tempFilePath: '/t/a.png', filename: 'a.png' };
        },
      });
    await expect(from('/home/u/vanishing.jpg')).rejects.toThrow('vanishing.jpg is no longer there. It may have been moved or deleted.');
    expect(started).toBe(0);
    fake.disk.set('/home/u/here.jpg', new Uint8Array(1));
    await expect(from('/home/u/here.jpg')).resolves.toMatchObject({ kind: 'single' });
    // A scope that will not say leaves the answer to the conversion itself.
    fake.scope = new Set();
    await expect(from('/home/u/vanishing.jpg')).resolves.toMatchObject({ kind: 'single' });
    expect(started).toBe(2);
  });
});
