// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, it } from 'vitest';
import type { UpdateSnapshot } from '../shell/commands';
import { FakeShell } from '../shell/fake';
import { resetPreferencesForTests } from '../shell/preferences';
import { useStartupJobs } from './useStartupJobs';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let shell: FakeShell;
let root: Root;

function Probe() {
  useStartupJobs();
  return null;
}

beforeEach(() => {
  resetPreferencesForTests();
  shell = new FakeShell('main').install();
  shell.storeSet('settings.json', 'tool_setup_seen', { value: true });
  shell.handle('open_update_window', () => null);
  root = createRoot(document.createElement('div'));
});

afterEach(async () => {
  await act(async () => root.unmount());
  shell.uninstall();
});

const snapshot = (phase: UpdateSnapshot['phase']): UpdateSnapshot => ({
  revision: 3,
  phase,
  currentVersion: '2.0.0',
  latestVersion: phase === 'available' ? '2.1.0' : null,
  notes: null,
  downloaded: null,
  total: null,
  error: null,
});

it.each([
  ['available', [{ manual: false }]],
  ['current', []],
  ['error', []],
] as const)('an update check answering "%s" at start opens the update window %j', async (phase, opened) => {
  shell.handle('check_for_updates', () => snapshot(phase));
  await act(async () => root.render(<Probe />));
  await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
  expect(shell.commands('check_for_updates')).toEqual([{ force: false }]);
  expect(shell.commands('open_update_window')).toEqual(opened);
});
