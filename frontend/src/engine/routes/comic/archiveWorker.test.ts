// The archive worker: real RAR and compressed TAR comics read by libarchive in a worker thread
// (names taken as data, broken archives ending with a sentence), and, with scripted workers,
// the limits checked before extraction, the retry with a fresh worker within the time budget,
// and every worker ended.
import { gzipSync } from 'node:zlib';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildRar4, buildRar5 } from '../../../../scripts/rarFixture.mjs';
import { beginConversionJob, resetConversionSlotForTests } from '../../jobRunner';
import { nodeArchiveWorker } from '../../testing/nodeArchiveWorker';
import type { RouteContext } from '../../types';
import {
  extractWithArchiveWorker,
  LibarchiveArchiveLimitError,
  LibarchiveWorkerError,
  setArchiveWorkerFactoryForTests,
  type ArchiveWorkerFactory,
  type ArchiveWorkerSession,
  type RemoteArchiveReader,
} from './archiveWorker';
import { readComicPages } from './convert';
import { writeTar } from './tar';
import { engineSource } from '../../types';

const BZIP2_TAR =
  'QlpoOTFBWSZTWeXbs+wAAIt7gMmAACBAAf+AACB/sd4ACIggAHISlAAAAADZQKpInqaMmhiPUAA0z6LSpykD5OIhDdh7YrSvK9c1IQkJRjlzYpkTSIUVIUVqJLL1yrgsTSMGdOPHMp70L8o4WXtihGLxED8XckU4UJDl27Ps';
const BZIP2_GARBAGE = 'QlpoOTFBWSZTWUa/iacAAASfgEAAEAAgABQANufcECAAIoaZGgeo00KBpoZGTECbwfFtZczHekHAY0Yno7/F3JFOFCQRr+JpwA==';

const bytes = (text: string) => new TextEncoder().encode(text);

/** Records every session a factory made and whether it was ended. */
function recording(factory: ArchiveWorkerFactory) {
  const sessions: { terminated: boolean }[] = [];
  setArchiveWorkerFactoryForTests(() => {
    const session = factory();
    const record = { terminated: false };
    sessions.push(record);
    return {
      ...session,
      terminate: () => {
        record.terminated = true;
        session.terminate();
      },
    };
  });
  return sessions;
}

afterEach(() => {
  vi.useRealTimers();
  setArchiveWorkerFactoryForTests(null);
  resetConversionSlotForTests();
});

function read(name: string, data: Uint8Array, log: string[] = []) {
  const file = engineSource({ name, arrayBuffer: async () => data.slice().buffer });
  const context = { file, source: name.slice(-3), target: 'pdf', onLog: (l: string) => log.push(l), args: [] } as unknown as RouteContext;
  return readComicPages(context);
}

/** A TAR whose first member is a PAX header saying its paths are raw bytes. */
function binaryPathTar(): Uint8Array {
  const record = ' hdrcharset=BINARY\n';
  const pax = bytes(`${record.length + 2}${record}`);
  const tar = writeTar([
    { name: 'PaxHeaders/p.png', data: pax },
    { name: 'p.png', data: bytes('png bytes') },
  ]);
  tar[156] = 'x'.charCodeAt(0);
  tar.fill(0x20, 148, 156);
  const sum = tar.subarray(0, 512).reduce((n, b) => n + b, 0);
  tar.set(bytes(`${sum.toString(8).padStart(6, '0')}\0 `), 148);
  return tar;
}

describe('comics read by the real archive worker', () => {
  it.each([
    [
      'story.cbr',
      () =>
        buildRar5([
          { name: 'ch/page10.png', data: bytes('ten') },
          { name: 'notes.txt', data: bytes('not a page') },
          { name: 'ch/page2.png', data: bytes('two') },
          { name: '../../../etc/escape.png', data: bytes('up') },
          { name: '__MACOSX/ch/._page1.png', data: bytes('fork') },
          { name: 'ch/page1.png', data: bytes('one') },
        ]),
      null,
      [
        ['escape.png', 'up'],
        ['page1.png', 'one'],
        ['page2.png', 'two'],
        ['page10.png', 'ten'],
      ],
    ],
    [
      'packed.cbt',
      // A bzip2 TAR of b/2.jpg ("second") and b/1.jpg ("first"); gzip is unpacked in the page.
      () => Buffer.from(BZIP2_TAR, 'base64'),
      'Reading compressed CBT pages with the bounded archive worker...',
      [
        ['1.jpg', 'first'],
        ['2.jpg', 'second'],
      ],
    ],
    [
      'binary.cbt',
      binaryPathTar,
      'This CBT needs compatibility decoding (binary.cbt uses binary TAR PAX path encoding); trying the bounded archive worker...',
      [['p.png', 'png bytes']],
    ],
  ])('%s: pages by their last name component, in reading order', async (name, make, line, expected) => {
    const sessions = recording(nodeArchiveWorker);
    const log: string[] = [];
    const pages = await read(name, new Uint8Array(make()), log);
    expect(pages.map((p) => [p.name, new TextDecoder().decode(p.data)])).toEqual(expected);
    if (line) expect(log).toContain(line);
    expect(log.at(-1)).toBe(`Found ${expected.length} pages`);
    expect(sessions).toEqual([{ terminated: true }]);
  });

  it.each([
    ['garbage.cbr', bytes('Rar! but not really an archive'), 'No images found in comic archive', 1],
    ['garbage.cbt', new Uint8Array(Buffer.from(BZIP2_GARBAGE, 'base64')), 'No images found in comic archive', 1],
    [
      'garbage.gz.cbt',
      new Uint8Array(gzipSync(bytes('a gzip stream holding no TAR'))),
      'garbage.gz.cbt is not a complete block-aligned TAR archive',
      0,
    ],
    [
      'cut.cbr',
      new Uint8Array(buildRar5([{ name: '1.png', data: new Uint8Array(5000).fill(7) }]).subarray(0, 3000)),
      'Could not extract the archive after 2 worker attempts: I/O error when unstoring file',
      2,
    ],
  ])('%s ends with one sentence, no pages and every worker ended', async (name, data, message, workers) => {
    const sessions = recording(nodeArchiveWorker);
    const log: string[] = [];
    await expect(read(name, data, log)).rejects.toThrow(message);
    expect(log.some((l) => l.startsWith('Found'))).toBe(false);
    expect(sessions).toHaveLength(workers);
    expect(sessions.every((s) => s.terminated)).toBe(true);
  });
});

type Step = (reader: Scripted) => Promise<unknown>;
interface Scripted {
  onError: (detail: string) => void;
}
const never = () => new Promise<never>(() => {});
const FILE = (size: unknown, path = 'a.png') => ({ type: 'FILE', path, fileName: path, size });

/** A worker whose reader answers by script: `ready` on construction, then each method's step. */
function scriptedSession(script: { init?: Step; listing?: Step; extraction?: Step }, made: { terminated: boolean; extracted: boolean }[]) {
  const record = { terminated: false, extracted: false };
  made.push(record);
  const me: Scripted = { onError: () => {} };
  const session: ArchiveWorkerSession = {
    async construct(ready) {
      await (script.init ?? (async () => undefined))(me);
      const reader: RemoteArchiveReader = {
        open: async (_file, opened) => opened(),
        listFiles: () => (script.listing ?? (async () => [FILE(3)]))(me),
        extractFiles: () => {
          record.extracted = true;
          return (script.extraction ?? (async () => [{ ...FILE(3), fileData: bytes('png') }]))(me);
        },
      };
      queueMicrotask(ready);
      return reader;
    },
    watch: (onError) => (me.onError = onError),
    terminate: () => (record.terminated = true),
  };
  return session;
}

function scripted(attempts: Parameters<typeof scriptedSession>[0][]) {
  const made: { terminated: boolean; extracted: boolean }[] = [];
  setArchiveWorkerFactoryForTests(() => scriptedSession(attempts[made.length] ?? {}, made));
  return made;
}

describe('RAR page checksums', () => {
  const pages = [
    { name: '1.png', data: new Uint8Array(64).fill(0xab) },
    { name: 'inner/2.png', data: new Uint8Array(40).fill(0xcd) },
  ];
  it.each([
    ['RAR 5', buildRar5],
    ['RAR 4', buildRar4],
  ])('%s: a page whose bytes do not match its CRC-32 is refused by name; intact pages read', async (_, build) => {
    recording(nodeArchiveWorker);
    const archive = new Uint8Array(build(pages));
    expect((await read('story.cbr', archive)).map((p) => [p.name, p.data.length])).toEqual([
      ['1.png', 64],
      ['2.png', 40],
    ]);
    archive[archive.indexOf(0xcd) + 5] = 0;
    await expect(read('story.cbr', archive)).rejects.toThrow('Comic page 2.png is damaged: its data does not match the archive');
  });
});

describe('extractWithArchiveWorker', () => {
  it.each([
    [
      'too many entries',
      async () => Array.from({ length: 100_001 }, () => ({ type: 'DIR', path: 'd/' })),
      'The archive contains too many entries (100001 > 100000)',
    ],
    ['a negative size', async () => [FILE(-1)], 'The archive contains an invalid expanded file size'],
    ['a fractional size', async () => [FILE(1.5)], 'The archive contains an invalid expanded file size'],
    ['a size as text', async () => [FILE('3')], 'The archive contains an invalid expanded file size'],
    [
      'sizes over 512 MiB together',
      async () => [1, 2, 3, 4, 5].map((n) => FILE(110 * 2 ** 20, `${n}.png`)),
      'The archive exceeds the expanded size limit (536870912 bytes)',
    ],
    ['a page over 128 MiB', async () => [FILE(128 * 2 ** 20 + 1)], 'A comic page exceeds the 128 MiB per-page limit'],
  ])('%s in the listing ends at once: nothing extracted, no second worker', async (_, listing, message) => {
    const made = scripted([{ listing }, {}]);
    const failure = await extractWithArchiveWorker(new Blob([bytes('x')])).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(LibarchiveArchiveLimitError);
    expect((failure as Error).message).toBe(message);
    expect(made).toEqual([{ terminated: true, extracted: false }]);
  });

  it('retries a timed-out extraction with a fresh worker, each attempt within its share of the time', async () => {
    vi.useFakeTimers();
    const made = scripted([{ extraction: never }, {}]);
    const log: string[] = [];
    const result = extractWithArchiveWorker(new Blob([bytes('x')]), { overallTimeoutMs: 1000, log: (l) => log.push(l) });
    await vi.advanceTimersByTimeAsync(499);
    expect(made).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await expect(result).resolves.toEqual([{ ...FILE(3), fileData: bytes('png') }]);
    expect(log).toEqual(['Archive worker attempt 1/2 failed; retrying with a fresh worker...']);
    expect(made).toEqual([
      { terminated: true, extracted: true },
      { terminated: true, extracted: true },
    ]);
  });

  it.each([
    [
      'phase time-outs',
      [{ extraction: never }, { extraction: never }],
      { extractionTimeoutMs: 100 },
      'Could not extract the archive after 2 worker attempts: The archive worker did not finish archive extraction within 100ms',
    ],
    [
      'the budget running out',
      [{ init: never }],
      { overallTimeoutMs: 50, attempts: 1 },
      'Could not extract the archive after 1 worker attempt: The archive worker exhausted its attempt time budget during initialization',
    ],
    [
      'worker errors',
      [{ init: async (w: Scripted) => w.onError('Importing a module script failed.') }, { listing: async (w: Scripted) => (w.onError(''), never()) }],
      {},
      'Could not extract the archive after 2 worker attempts: The archive worker failed',
    ],
    [
      'a listing that is no list',
      [{ listing: async () => 'files' }, { extraction: async () => ({}) }],
      {},
      'Could not extract the archive after 2 worker attempts: The archive worker returned an invalid entry list',
    ],
  ])('%s give up after the attempts with the last sentence', async (_, attempts, options, message) => {
    vi.useFakeTimers();
    const made = scripted(attempts);
    const result = extractWithArchiveWorker(new Blob([bytes('x')]), options).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(300_000);
    const failure = await result;
    expect(failure).toBeInstanceOf(LibarchiveWorkerError);
    expect((failure as Error).message).toBe(message);
    expect(made.every((m) => m.terminated)).toBe(true);
  });

  it('a cancel ends the worker and starts no other', async () => {
    const job = await beginConversionJob(false);
    const made = scripted([{ extraction: never }, {}]);
    const running = extractWithArchiveWorker(new Blob([bytes('x')]));
    await new Promise((r) => setTimeout(r, 5));
    await job.cancel();
    await expect(running).rejects.toMatchObject({ name: 'AbortError', message: 'Conversion cancelled' });
    expect(made).toEqual([{ terminated: true, extracted: true }]);
    await job.finish();
  });
});
