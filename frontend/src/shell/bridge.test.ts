import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fs } from './components';
import { FakeShell } from './fake';
import { errorText, invoke, listen, OUTSIDE_SHELL } from './invoke';
import { StoreHandle, unwrapSetting } from './store';

describe('outside the shell', () => {
  it('rejects commands and delivers no events', async () => {
    await expect(invoke('anything')).rejects.toBe(OUTSIDE_SHELL);
    const stop = await listen('x', () => {});
    expect(() => stop()).not.toThrow();
  });
});

describe('bridge layer over the fake shell', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell('main').install();
  });
  afterEach(() => shell.uninstall());

  it('passes answers and plain-text rejections through unchanged', async () => {
    shell.handle('echo', (args) => args);
    shell.deny('plugin:fs|stat');
    await expect(invoke('echo', { a: 1 })).resolves.toEqual({ a: 1 });
    await expect(invoke('plugin:fs|stat', { path: '/x' })).rejects.toBe('Command plugin:fs|stat not allowed by ACL');
    await expect(invoke('nope')).rejects.toBe('Command nope not found');
  });

  it('hands listeners the event with its payload and releases them once', async () => {
    const seen: unknown[] = [];
    const stop = await listen<string>('ffmpeg-log', (event) => seen.push(event));
    shell.emit('ffmpeg-log', 'frame=1');
    stop();
    stop();
    shell.emit('ffmpeg-log', 'frame=2');
    expect(seen).toEqual([{ event: 'ffmpeg-log', payload: 'frame=1' }]);
    expect(shell.listenerCount('ffmpeg-log')).toBe(0);
  });

  it.each([
    [new Error('disk full'), 'disk full'],
    [{ message: 'as object' }, 'as object'],
    ['plain sentence', 'plain sentence'],
    [42, '42'],
  ])('shows a failure %# as text', (error, text) => {
    expect(errorText(error)).toBe(text);
  });

  it('opens a store lazily once and follows changes of its own file only', async () => {
    const settings = new StoreHandle('settings.json');
    const other = new StoreHandle('language.json');
    expect(shell.commands('plugin:store|load')).toHaveLength(0);
    await settings.set('theme', { value: 'dark' });
    expect(await settings.get('theme')).toEqual({ value: 'dark' });
    expect(await settings.get('missing')).toBeUndefined();
    expect(shell.commands('plugin:store|load')).toEqual([{ path: 'settings.json', options: {} }]);

    const keyChanges: unknown[] = [];
    const allChanges: unknown[] = [];
    await settings.onKeyChange('theme', (value) => keyChanges.push(value));
    await settings.onChange((key, value) => allChanges.push([key, value]));
    await other.resource();
    shell.storeSet('language.json', 'theme', 'ignored: another file');
    shell.storeSet('settings.json', 'theme', { value: 'light' });
    shell.storeSet('settings.json', 'theme', undefined);
    shell.storeSet('settings.json', 'max_concurrent_tasks', { value: 2 });
    expect(keyChanges).toEqual([{ value: 'light' }, undefined]);
    expect(allChanges).toEqual([
      ['theme', { value: 'light' }],
      ['theme', undefined],
      ['max_concurrent_tasks', { value: 2 }],
    ]);
  });

  it('retries a store whose load failed', async () => {
    let fail = true;
    const load = vi.fn(() => {
      if (fail) throw 'Store folder missing';
      return 7;
    });
    shell.handle('plugin:store|load', load);
    const store = new StoreHandle('settings.json');
    await expect(store.resource()).rejects.toBe('Store folder missing');
    fail = false;
    await expect(store.resource()).resolves.toBe(7);
  });

  it.each([
    [{ value: 3 }, 3],
    [{ value: null }, null],
    [3, undefined],
    ['dark', undefined],
    [null, undefined],
    [[1], undefined],
    [{ convert: true }, undefined],
  ])('reads the setting %j as %j', (stored, expected) => {
    expect(unwrapSetting(stored)).toEqual(expected);
  });

  it('moves file bytes over the binary channel with the invoke key', async () => {
    const bytes = new Uint8Array(3 * 1024 * 1024).map((_, i) => i % 251);
    const same = (a: Uint8Array | undefined) => a !== undefined && Buffer.from(a).equals(Buffer.from(bytes));
    await fs.writeFile('/tmp/vextrel-0/a.bin', bytes, { createNew: true });
    expect(same(shell.files.get('/tmp/vextrel-0/a.bin'))).toBe(true);
    expect(shell.commands('plugin:fs|write_file')).toEqual([{ path: '/tmp/vextrel-0/a.bin', options: { createNew: true } }]);
    expect(same(await fs.readFile('/tmp/vextrel-0/a.bin'))).toBe(true);
    await expect(fs.readFile('/tmp/vextrel-0/none')).rejects.toBe('No such file or directory: /tmp/vextrel-0/none');
    shell.deny('plugin:fs|read_file');
    await expect(fs.readFile('/tmp/vextrel-0/a.bin')).rejects.toBe('Command plugin:fs|read_file not allowed by ACL');
  });

  it('refuses a success answer that is not the channel bytes', async () => {
    const fake = globalThis.fetch;
    globalThis.fetch = (async () => new Response('<!doctype html>', { status: 200, headers: { 'Content-Type': 'text/html' } })) as typeof fetch;
    try {
      await expect(fs.readFile('/tmp/vextrel-0/a.bin')).rejects.toBe('Command plugin:fs|read_file was not answered by the shell');
      await expect(fs.writeFile('/tmp/vextrel-0/a.bin', new Uint8Array([1]))).rejects.toBe(
        'Command plugin:fs|write_file was not answered by the shell',
      );
    } finally {
      globalThis.fetch = fake;
    }
  });

  it('sends paths with any characters intact through the binary channel', async () => {
    const path = '/tmp/vextrel-0/a b&c=d?e#f%20|ü.txt';
    await fs.writeFile(path, new Uint8Array([1, 2]));
    expect([...shell.files.keys()]).toEqual([path]);
  });
});
