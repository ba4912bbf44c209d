// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { targetFormat } from '../catalogue/targetFormat';
import { convertFile } from '../engine/batchRunner';
import { EngineError } from '../engine/errors';
import type { ActiveConversion } from '../engine/jobRunner';
import { loadTable } from '../i18n/tables';
import { translate } from '../i18n/translate';
import { FakeShell } from '../shell/fake';
import type { QuickItem } from './types';
import { runQuickItems } from './worker';

vi.mock('../engine/batchRunner', async (actual) => ({ ...(await actual<typeof import('../engine/batchRunner')>()), convertFile: vi.fn() }));

let shell: FakeShell;
beforeAll(() => loadTable('de'));
beforeEach(() => {
  shell = new FakeShell('quick').install();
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
    vi.mocked(convertFile).mockRejectedValue(new EngineError('FFmpeg conversion failed: {message}', { message: tool }, tool));
    const session = { cancelled: false } as ActiveConversion;
    const item: QuickItem = {
      path: '/in/broken.mp4',
      inputFormat: 'mp4',
      target: targetFormat('webm'),
      compress: false,
      needsEdit: false,
      extraArgs: [],
    };
    const outcome = await runQuickItems([item], { session, prepared: new Map(), concurrency: 1, tr: (m) => String(translate('de', m)) });
    expect(outcome.results).toEqual([{ path: '/in/broken.mp4', status: 'failed', error: 'broken.mp4 ist beschädigt oder kein Video.' }]);
    // The tool's words reach the log through the progress record only.
    expect(shell.commands('quick_update_progress').map((a) => a.message)).toEqual([expect.stringContaining('moov atom not found')]);
  });
});
