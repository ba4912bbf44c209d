// @vitest-environment jsdom
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import type { ActiveConversion } from '../engine/jobRunner';
import type { FakeShell } from '../shell/fake';
import type { QuickItem } from './types';

// The logic suites share their worker's modules: another file may have loaded the worker with the
// real batch runner already, so this file takes a fresh set of modules with the runner mocked.
let shell: FakeShell;
let convertFile: Mock;
let modules: {
  runQuickItems: typeof import('./worker').runQuickItems;
  EngineError: typeof import('../engine/errors').EngineError;
  translate: typeof import('../i18n/translate').translate;
  targetFormat: typeof import('../catalogue/targetFormat').targetFormat;
  FakeShell: typeof import('../shell/fake').FakeShell;
};
beforeAll(async () => {
  vi.resetModules();
  convertFile = vi.fn();
  vi.doMock('../engine/batchRunner', async (actual) => ({ ...(await actual<typeof import('../engine/batchRunner')>()), convertFile }));
  modules = {
    runQuickItems: (await import('./worker')).runQuickItems,
    EngineError: (await import('../engine/errors')).EngineError,
    translate: (await import('../i18n/translate')).translate,
    targetFormat: (await import('../catalogue/targetFormat')).targetFormat,
    FakeShell: (await import('../shell/fake')).FakeShell,
  };
  await (await import('../i18n/tables')).loadTable('de');
});
afterAll(() => {
  vi.doUnmock('../engine/batchRunner');
  vi.resetModules();
});
beforeEach(() => {
  shell = new modules.FakeShell('quick').install();
  shell.handle('plugin:fs|stat', () => ({ size: 10, isFile: true }));
  shell.handle('plugin:fs|read_file', () => new Uint8Array(10));
  shell.handle('quick_reserve_output', (a) => ({ path: `${String(a.source)}.out`, source: a.source }));
  for (const command of ['quick_discard_output', 'quick_release_output', 'quick_update_progress']) shell.handle(command, () => null);
});
afterEach(() => shell.uninstall());

describe('a quick job’s failed file', () => {
  it('is told with the sentence about the file, in the user’s language, and never in the tool’s words', async () => {
    const tool =
      'ffmpeg exited with code 1: [mov,mp4,m4a,3gp,3g2,mj2] moov atom not found\n/tmp/vextrel-0/in.mp4: Invalid data found when processing input';
    convertFile.mockRejectedValue(new modules.EngineError('FFmpeg conversion failed: {message}', { message: tool }, tool));
    const session = { cancelled: false } as ActiveConversion;
    const item: QuickItem = {
      path: '/in/broken.mp4',
      inputFormat: 'mp4',
      target: modules.targetFormat('webm'),
      compress: false,
      needsEdit: false,
      extraArgs: [],
    };
    const outcome = await modules.runQuickItems([item], {
      session,
      prepared: new Map(),
      concurrency: 1,
      tr: (m) => String(modules.translate('de', m)),
    });
    expect(outcome.results).toEqual([{ path: '/in/broken.mp4', status: 'failed', error: 'broken.mp4 ist beschädigt oder kein Video.' }]);
    // The tool's words reach the log through the progress record only.
    expect(shell.commands('quick_update_progress').map((a) => a.message)).toEqual([expect.stringContaining('moov atom not found')]);
  });
});
