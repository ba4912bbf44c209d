import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeShell } from '../shell/fake';
import { resetPreferencesForTests } from '../shell/preferences';
import { beginConversionJob, resetConversionSlotForTests } from './jobRunner';
import { manualToolPath } from './toolLocation';

let shell: FakeShell;
beforeEach(() => {
  resetPreferencesForTests();
  shell = new FakeShell('main').install();
});
afterEach(() => {
  resetConversionSlotForTests();
  shell.uninstall();
  resetPreferencesForTests();
});

const reads = () => shell.commands('plugin:store|get').length;

describe('the tool a user chose', () => {
  it('is read once per conversion and tool, and afresh for the next conversion', async () => {
    const first = await beginConversionJob(false);
    await Promise.all([1, 2, 3].map(() => manualToolPath('ffmpeg_install_location')));
    await manualToolPath('magick_install_location');
    expect(reads()).toBe(2);
    await first.finish();
    // The settings may have changed between two conversions: the next one reads them again.
    await beginConversionJob(false);
    await manualToolPath('ffmpeg_install_location');
    expect(reads()).toBe(3);
  });

  it('is read each time outside a conversion', async () => {
    await manualToolPath('pandoc_install_location');
    await manualToolPath('pandoc_install_location');
    expect(reads()).toBe(2);
  });
});
