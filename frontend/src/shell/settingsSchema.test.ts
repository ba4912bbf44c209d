import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Json } from './api';
import { readSetting, resetSettingReportsForTests, type SettingKey } from './settingsSchema';

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  resetSettingReportsForTests();
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => warn.mockRestore());

describe('readSetting', () => {
  it.each<[SettingKey, Json | undefined, unknown, boolean]>([
    // key, as stored, read as, logged
    ['max_concurrent_tasks', { value: 1e9 }, 3, true],
    ['max_concurrent_tasks', { value: 20 }, 20, false],
    ['max_concurrent_tasks', { value: 1 }, 1, false],
    ['max_concurrent_tasks', { value: 0 }, 3, true],
    ['max_concurrent_tasks', { value: 2.5 }, 3, true],
    ['max_concurrent_tasks', { value: '4' }, 3, true],
    ['max_in_memory_file_size_mb', { value: 2000 }, 2000, false],
    ['max_in_memory_file_size_mb', { value: 10 }, 100, true],
    ['default_export_location', { value: 42 }, '', true],
    ['default_export_location', { value: '/home/u/Out' }, '/home/u/Out', false],
    ['auto_save_on_convert', { value: 'no' }, true, true],
    ['auto_save_on_convert', { value: false }, false, false],
    ['tool_setup_seen', { value: 'yes' }, false, true],
    ['theme', { value: 'blue' }, null, true],
    ['theme', { value: 'dark' }, 'dark', false],
    ['ffmpeg_install_location', { value: ['/opt/ffmpeg'] }, '', true],
    // Absent: no key, a bare value (not written by the front end), a null value.
    ['max_concurrent_tasks', undefined, 3, false],
    ['max_concurrent_tasks', 7, 3, false],
    ['right_click_reveal', { value: null }, true, false],
  ])('%s stored as %j reads %j', (key, stored, expected, logged) => {
    expect(readSetting(key, stored)).toEqual(expected);
    expect(warn).toHaveBeenCalledTimes(logged ? 1 : 0);
  });

  it('names the key, the value and the default in one line, once per value', () => {
    readSetting('max_concurrent_tasks', { value: 1e9 });
    readSetting('max_concurrent_tasks', { value: 1e9 });
    expect(warn.mock.calls).toEqual([['settings.json: max_concurrent_tasks = 1000000000 is not a whole number from 1 to 20; using 3']]);
    readSetting('max_concurrent_tasks', { value: 99 });
    expect(warn).toHaveBeenCalledTimes(2);
  });

  it('falls back to the default the caller gives (the platform memory default)', () => {
    expect(readSetting('max_in_memory_file_size_mb', { value: -1 }, 500)).toBe(500);
    expect(readSetting('max_in_memory_file_size_mb', undefined, 500)).toBe(500);
  });
});
