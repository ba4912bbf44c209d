import { describe, expect, it, vi } from 'vitest';
import type { CommandCall } from '../shell/commands';
import type { SettingsWindowAction } from './settingsFlow';
import { createSettingsRunner, type SettingsServices } from './settingsRunner';

function fake(answer: (command: string) => Promise<unknown>, chooseFolder: SettingsServices['chooseFolder'] = async () => null) {
  const actions: SettingsWindowAction[] = [];
  const call = vi.fn((command: string) => answer(command)) as unknown as CommandCall;
  const runner = createSettingsRunner({ call, chooseFolder }, (action) => actions.push(action));
  return { runner, actions, call };
}

describe('the settings window’s calls', () => {
  it.each([
    ['opens', () => Promise.resolve(null), [{ type: 'setupOpening' }]],
    ['fails to open', () => Promise.reject(new Error('no window')), [{ type: 'setupOpening' }, { type: 'setupFailed' }]],
  ])('a setup window that %s', async (_, answer, expected) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { runner, actions, call } = fake(answer);
    await runner.openSetup('open_window_sizes');
    expect(call).toHaveBeenCalledWith('open_window_sizes');
    expect(actions).toEqual(expected);
  });

  it('shows the update check as opening until the window answers, also when it fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { runner, actions, call } = fake(() => Promise.reject(new Error('gone')));
    await runner.checkUpdates();
    expect(call).toHaveBeenCalledWith('open_update_window', { manual: true });
    expect(actions).toEqual([
      { type: 'checking', on: true },
      { type: 'checking', on: false },
    ]);
  });

  it.each([
    ['a chosen folder', async () => '/home/u/out', '/home/u/out'],
    ['no choice', async () => null, null],
    ['a failed dialog', () => Promise.reject(new Error('no dialog')), null],
  ])('the export folder from %s', async (_, chooseFolder, expected) => {
    const { runner } = fake(() => Promise.resolve(null), chooseFolder);
    expect(await runner.chooseExportFolder('Select default export location')).toBe(expected);
  });
});
