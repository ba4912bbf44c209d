import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeShell } from './fake';
import { resetMemoryDefaultForTests } from './memoryLimit';
import { flushPreferences, PreferencesController, preferenceDefaults, resetPreferencesForTests, type PreferencesState } from './preferences';

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

function controller() {
  const states: PreferencesState[] = [];
  const c = new PreferencesController((s) => states.push(s));
  return { c, states, last: () => states.at(-1) ?? c.current };
}

beforeEach(() => {
  resetMemoryDefaultForTests();
  resetPreferencesForTests();
});

describe('preferences outside the shell', () => {
  it('are ready at once with every default and the roomy memory default', async () => {
    const { c, last } = controller();
    expect(c.current.ready).toBe(true);
    await c.start();
    expect(last().values).toEqual({ ...preferenceDefaults, max_in_memory_file_size_mb: 500 });
    expect(last().memoryDefault).toBe(500);
  });
});

describe('preferences inside the shell', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell('settings').install();
    shell.handle('plugin:os|platform', () => 'linux');
  });
  afterEach(() => shell.uninstall());

  it('read wrapped values; bare or missing ones give their defaults', async () => {
    shell.storeSet('settings.json', 'max_concurrent_tasks', { value: 6 });
    shell.storeSet('settings.json', 'theme', 'dark');
    shell.storeSet('settings.json', 'auto_save_on_convert', { value: false });
    const { c, last } = controller();
    expect(c.current.ready).toBe(false);
    await c.start();
    expect(last()).toMatchObject({ ready: true, error: false, memoryDefault: 100 });
    expect(last().values).toEqual({ ...preferenceDefaults, max_concurrent_tasks: 6, auto_save_on_convert: false, theme: null });
  });

  it('read a value its control could not have written as the default, at start and on a change', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    shell.storeSet('settings.json', 'max_concurrent_tasks', { value: 1e9 });
    shell.storeSet('settings.json', 'default_export_location', { value: 7 });
    shell.storeSet('settings.json', 'auto_save_on_convert', { value: 'no' });
    const { c, last } = controller();
    await c.start();
    expect(last().values).toEqual(preferenceDefaults);
    shell.storeSet('settings.json', 'max_in_memory_file_size_mb', { value: 'lots' });
    expect(last().values.max_in_memory_file_size_mb).toBe(100);
    expect(warn).toHaveBeenCalledTimes(4);
    warn.mockRestore();
  });

  it('lets a change notification that arrives during the first read win', async () => {
    shell.storeSet('settings.json', 'theme', { value: 'light' });
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const realGet = shell.handlerOf('plugin:store|get')!;
    shell.handle('plugin:store|get', async (args) => {
      const answer = realGet(args);
      await gate;
      return answer;
    });
    const { c, last } = controller();
    const started = c.start();
    await tick();
    shell.storeSet('settings.json', 'theme', { value: 'dark' });
    release();
    await started;
    expect(last().values.theme).toBe('dark');
  });

  it('follows changes from other windows; a deleted key returns to its default', async () => {
    const { c, last } = controller();
    await c.start();
    shell.storeSet('settings.json', 'max_in_memory_file_size_mb', { value: 300 });
    expect(last().values.max_in_memory_file_size_mb).toBe(300);
    shell.storeSet('settings.json', 'max_in_memory_file_size_mb', undefined);
    expect(last().values.max_in_memory_file_size_mb).toBe(100);
    shell.storeSet('settings.json', 'unrelated_key', { value: 1 });
    expect(last().values).not.toHaveProperty('unrelated_key');
  });

  it('stores updates as {value} followed by a save, in the order made', async () => {
    const { c, last } = controller();
    await c.start();
    void c.update('theme', 'dark');
    expect(last().values.theme).toBe('dark');
    void c.update('max_concurrent_tasks', 5);
    await flushPreferences();
    const sequence = shell.calls
      .filter((x) => x.command === 'plugin:store|set' || x.command === 'plugin:store|save')
      .map((x) => [x.command, x.args.key ?? null, x.args.value ?? null]);
    expect(sequence).toEqual([
      ['plugin:store|set', 'theme', { value: 'dark' }],
      ['plugin:store|save', null, null],
      ['plugin:store|set', 'max_concurrent_tasks', { value: 5 }],
      ['plugin:store|save', null, null],
    ]);
    expect(shell.storeSaved('settings.json')).toMatchObject({ theme: { value: 'dark' }, max_concurrent_tasks: { value: 5 } });
  });

  it('reports a failed save, and the next update still goes out', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { c, last } = controller();
    await c.start();
    shell.deny('plugin:store|save');
    await c.update('theme', 'dark');
    expect(last().error).toBe(true);
    expect(error).toHaveBeenCalledWith('Could not save preference:', 'Command plugin:store|save not allowed by ACL');
    shell.allow('plugin:store|save');
    await c.update('theme', 'light');
    expect(last().error).toBe(false);
    expect(shell.storeSaved('settings.json')).toMatchObject({ theme: { value: 'light' } });
    error.mockRestore();
  });

  it('stays not ready and flags the error when the store cannot be read', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    shell.deny('plugin:store|load');
    const { c, last } = controller();
    await c.start();
    expect(last()).toMatchObject({ ready: false, error: true, values: { ...preferenceDefaults } });
    expect(error.mock.calls[0]?.[0]).toBe('Could not load preferences:');
    error.mockRestore();
  });

  it('ignores everything after stop', async () => {
    const { c, states } = controller();
    await c.start();
    c.stop();
    const count = states.length;
    shell.storeSet('settings.json', 'theme', { value: 'dark' });
    expect(states).toHaveLength(count);
    expect(shell.listenerCount('store://change')).toBe(0);
  });
});
