// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeShell, fakeFileInfo } from '../shell/fake';
import { resetMemoryDefaultForTests } from '../shell/memoryLimit';
import { resetPreferencesForTests } from '../shell/preferences';
import { extensionOf } from '../paths/paths';
import {
  formatFileSize,
  getMaxInMemoryFileSizeMB,
  pathsToFiles,
  readFileWithinMemoryLimit,
  requireMemoryBudget,
  resetMemoryLimitCacheForTests,
  shortenName,
  sourceRecord,
  sourcePaths,
} from './pathFiles';

const MB = 1024 * 1024;
let shell: FakeShell;
// Sizes as the file system reports them; the bytes behind them stay small.
let sizes: Map<string, number>;

beforeEach(() => {
  resetMemoryDefaultForTests();
  resetMemoryLimitCacheForTests();
  resetPreferencesForTests();
  shell = new FakeShell('main').install();
  sizes = new Map();
  shell.handle('plugin:os|platform', () => 'linux');
  shell.handle('plugin:fs|stat', (a) => {
    const size = sizes.get(String(a.path));
    if (size === undefined) throw `No such file or directory: ${String(a.path)}`;
    return fakeFileInfo(size);
  });
});
afterEach(() => shell.uninstall());

function disk(path: string, size: number, text = path) {
  sizes.set(path, size);
  shell.files.set(path, new TextEncoder().encode(text));
}

describe('in-memory budget of a selection', () => {
  it('is spent in path order: 60, 60 and 30 MB under 100 MB give memory, disk, memory', async () => {
    disk('/in/a.wav', 60 * MB);
    disk('/in/b.wav', 60 * MB);
    disk('/in/c.wav', 30 * MB);
    const records = await pathsToFiles(['/in/a.wav', '/in/b.wav', '/in/c.wav'], 100);
    expect(records.map((r) => !!r.pathBacked)).toEqual([false, true, false]);
    expect(records.map((r) => r.name)).toEqual(['a.wav', 'b.wav', 'c.wav']);
  });

  it.each([0, -5, Number.NaN, Infinity])('keeps every file on disk with a budget of %s', async (budget) => {
    disk('/in/a.wav', 10);
    const [record] = await pathsToFiles(['/in/a.wav'], budget);
    expect(record!.pathBacked).toBe(true);
  });

  it.each([
    [0, 100],
    [-3, 100],
    ['lots', 100],
    [250, 250],
  ])('reads a limit setting of %s as %s MB', async (stored, mb) => {
    shell.storeSet('settings.json', 'max_in_memory_file_size_mb', { value: stored });
    expect(await getMaxInMemoryFileSizeMB()).toBe(mb);
  });

  it('refuses to read what it cannot size or what is over the limit', () => {
    expect(() => requireMemoryBudget(undefined, 100 * MB)).toThrow('Could not determine file size');
    expect(() => requireMemoryBudget(150 * MB, 100 * MB)).toThrow(
      'This operation needs to load the file into memory, but it exceeds the 100 MB limit in Settings.',
    );
    expect(() => requireMemoryBudget(100 * MB, 100 * MB)).not.toThrow();
  });
});

describe('the source a record stands for', () => {
  it.each([
    ['held in memory', '/in/Photo.PNG', 10, false],
    ['backed by its path', '/in/Big.MP4', 500 * MB, true],
  ])('keeps its path and its format id when %s', async (_, path, size, backed) => {
    disk(path, size);
    const [record] = await pathsToFiles([path], 100);
    expect([!!record!.pathBacked, record!.originalPath, record!.format]).toEqual([backed, path, extensionOf(path)]);
  });

  it('of a page object has a format id and no path, given once however often it is asked', () => {
    const file = new File(['x'], 'Clip.MOV');
    const record = sourceRecord(file);
    expect([record.format, record.originalPath, sourceRecord(record, '/elsewhere')]).toEqual(['mov', undefined, file]);
    expect(sourcePaths([record, sourceRecord(new File([], 'a.png'), '/in/a.png')])).toEqual(['/in/a.png']);
  });
});

describe('path-backed records', () => {
  it('carry the path and real size, read-only, and read the disk only when asked', async () => {
    disk('/in/big.mp4', 500 * MB, 'movie bytes');
    const [record] = await pathsToFiles(['/in/big.mp4'], 100);
    expect(record).toMatchObject({
      name: 'big.mp4',
      type: 'video/mp4',
      size: 500 * MB,
      actualSize: 500 * MB,
      pathBacked: true,
      originalPath: '/in/big.mp4',
    });
    expect(() => {
      (record as { originalPath: string }).originalPath = '/elsewhere';
    }).toThrow();
    expect(shell.commands('plugin:fs|read_file')).toHaveLength(0);
    // Over the limit, a late read fails with the limit sentence instead of loading 500 MB.
    await expect(record!.arrayBuffer()).rejects.toThrow('exceeds the 100 MB limit');
  });

  it('read within the limit when the disk file is small enough by then', async () => {
    disk('/in/notes.txt', 200 * MB, 'héllo');
    const [record] = await pathsToFiles(['/in/notes.txt'], 100);
    sizes.set('/in/notes.txt', 6);
    expect(await record!.text()).toBe('héllo');
  });

  it('enter the list with no size when the size cannot be read', async () => {
    shell.files.set('/in/ghost.png', new Uint8Array([1]));
    const [record] = await pathsToFiles(['/in/ghost.png'], 100);
    expect(record).toMatchObject({ name: 'ghost.png', pathBacked: true, size: null });
    await expect(readFileWithinMemoryLimit('/in/ghost.png')).rejects.toThrow('Could not determine file size');
  });

  it('are named by the last "/" component only: a "\\" belongs to the name', async () => {
    disk('/in/a\\b.png', 10);
    disk('/in/big\\clip.mp4', 500 * MB);
    const records = await pathsToFiles(['/in/a\\b.png', '/in/big\\clip.mp4'], 100);
    expect(records.map((r) => [r.name, r.type, !!r.pathBacked])).toEqual([
      ['a\\b.png', 'image/png', false],
      ['big\\clip.mp4', 'video/mp4', true],
    ]);
  });
});

describe('list texts', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1536 * 1024, '1.5 MB'],
    [150 * MB, '150 MB'],
    [25 * 1024 * MB, '25 GB'],
    [3 * 1024 * 1024 * MB, '3072 GB'],
  ])('formats %s bytes as %s', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });

  it('shortens long names but keeps the extension', () => {
    expect(shortenName('abcdefghijklmnopqrstuvwxy.jpeg')).toBe('abcdefghijkl....jpeg');
    expect(shortenName('short.png')).toBe('short.png');
    expect(shortenName('a-name-without-any-dot-at-all')).toHaveLength(20);
  });
});
