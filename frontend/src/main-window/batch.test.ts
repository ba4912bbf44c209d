import { describe, expect, it, vi } from 'vitest';
import { convertFile } from '../engine/batchRunner';
import * as jobs from '../engine/jobRunner';
import { isFolder } from '../engine/outputs';
import * as invoke from '../shell/invoke';
import { EngineError } from '../engine/errors';
import type { FileRecord } from '../files/pathFiles';
import { batchNames, runConversionBatch } from './batch';

vi.mock('../engine/batchRunner', async (actual) => ({ ...(await actual<typeof import('../engine/batchRunner')>()), convertFile: vi.fn() }));
vi.mock('../engine/outputs', async (actual) => ({ ...(await actual<typeof import('../engine/outputs')>()), isFolder: vi.fn(async () => true) }));

describe('batch names', () => {
  it.each([
    [
      ['photo.png', 'photo-1.png'],
      ['photo (2).png', 'photo-1.png'],
    ],
    [
      ['a.wav', 'A.mp3', 'b.wav'],
      ['a.wav', 'A (2).mp3', 'b.wav'],
    ],
    [
      ['song.wav', 'song_live.wav', 'song.flac'],
      ['song (2).wav', 'song_live.wav', 'song (3).flac'],
    ],
    [
      ['one.wav', 'two.wav'],
      ['one.wav', 'two.wav'],
    ],
  ])('%j become %j', (names, expected) => {
    expect(batchNames(names)).toEqual(expected);
  });
});

describe('a batch’s failures', () => {
  // Each file fails the way the engine or the native side would make it fail.
  it('keep the sentences the page knows, its own and the native side’s, with their values, and word the tools’ own', async () => {
    const failing: Record<string, unknown> = {
      'fifo.wav': '/in/fifo.wav is not a regular file',
      'big.png': new EngineError('{name} is {width} pixels wide.', { name: 'big.png', width: 16000 }),
      'flood.wav': 'ffmpeg wrote more than 4 MiB to its standard output and was stopped',
      'broken.wav': 'ffmpeg exited with code 1: Invalid data found when processing input',
    };
    vi.mocked(convertFile).mockImplementation(async ({ file }) => Promise.reject(failing[file.name]));
    const records = Object.keys(failing).map((name) => new File([], name) as FileRecord);
    const outcome = await runConversionBatch({ records, target: 'mp3', args: [], concurrency: 4, log: () => {}, onProgress: () => {} });
    expect(outcome).toMatchObject({
      failed: 4,
      failures: [
        { name: 'fifo.wav', source: '{path} is not a regular file', values: { path: '/in/fifo.wav' } },
        { name: 'big.png', source: '{name} is {width} pixels wide.', values: { name: 'big.png', width: 16000 } },
        {
          name: 'flood.wav',
          source: '{name}: {sentence}',
          values: {
            name: 'flood.wav',
            sentence: { source: '{tool} wrote more than {limit} MiB to its standard output and was stopped', values: { tool: 'ffmpeg', limit: '4' } },
          },
          generic: false,
        },
        { name: 'broken.wav', source: '{name} is damaged, or it is not a sound recording.', values: { name: 'broken.wav' }, generic: false },
      ],
    });
  });
});

describe('a batch into a folder', () => {
  it('asks once whether the output path is a folder, for all its files', async () => {
    vi.mocked(convertFile).mockClear();
    vi.spyOn(invoke, 'insideShell').mockReturnValue(true);
    vi.spyOn(jobs, 'beginConversionJob').mockResolvedValue({
      id: 'run',
      native: true,
      cancelled: false,
      controller: new AbortController(),
      cancel: async () => undefined,
      finish: async () => undefined,
    });
    vi.mocked(convertFile).mockImplementation(async ({ file }) => ({
      kind: 'single',
      output: { tempFilePath: `/out/${file.name}`, filename: file.name },
    }));
    const records = ['a.wav', 'b.wav', 'c.wav', 'd.wav'].map((name) => new File([], name) as FileRecord);
    const outcome = await runConversionBatch({
      records,
      target: 'mp3',
      args: [],
      concurrency: 2,
      outputPath: '/out',
      log: () => {},
      onProgress: () => {},
    });
    expect(outcome).toMatchObject({ failed: 0, results: records.map((r) => ({ filename: r.name })) });
    expect(isFolder).toHaveBeenCalledTimes(1);
    const asked = vi.mocked(convertFile).mock.calls.map(([request]) => request.outputFolder);
    expect(asked).toHaveLength(4);
    expect(await asked[0]).toBe(true);
    expect(new Set(asked).size).toBe(1);
    vi.restoreAllMocks();
  });
});
