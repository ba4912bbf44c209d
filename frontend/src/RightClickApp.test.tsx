// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import RightClickApp from './RightClickApp';
import type { ShellMenuStatus } from './shell/commands';
import { FakeShell } from './shell/fake';
import { resetPreferencesForTests } from './shell/preferences';
import { mountScreen, settle, stubColorScheme, type MountedScreen } from './testing/mountScreen';

const status = (enabled: boolean): ShellMenuStatus => ({ platform: 'linux', supported: true, enabled, reason: null, places: [] });

let screen: MountedScreen;
let container: HTMLElement;
let shell: FakeShell;
let current: ShellMenuStatus;

// The menu's route table loads with the first menu a window sends; here it is in from the start,
// so that a case's few turns see the menu sent.
beforeAll(async () => {
  await import('./tools/toolRoutes');
});

beforeEach(() => {
  localStorage.clear();
  resetPreferencesForTests();
  stubColorScheme();
  current = status(false);
  shell = new FakeShell('right-click-setup').install();
  shell.handle('shell_menu_status', () => current);
  shell.handle('installed_tools', () => []);
  shell.handle('get_user_os', () => 'linux_x86_64');
  shell.handle('plugin:window|close', () => null);
  shell.handle('fit_utility_window', () => null);
  screen = mountScreen();
  container = screen.container;
});

afterEach(async () => {
  await screen.unmount();
  shell.uninstall();
});

async function render() {
  await act(async () => screen.root.render(<RightClickApp />));
  await settle();
  await settle();
}

const buttons = () => [...container.querySelectorAll('button')].map((b) => b.textContent);
const press = async (text: string) => {
  const button = [...container.querySelectorAll('button')].find((b) => b.textContent === text)!;
  await act(async () => button.click());
  await settle();
  await settle();
};

describe('right-click setup screen', () => {
  it('reconnects with the stored visibility and then offers only Done, which closes the window', async () => {
    shell.storeSet('settings.json', 'right_click_visibility', { compress: false });
    shell.handle('ensure_shell_menu', () => {
      current = status(true);
      return current;
    });
    await render();
    expect(container.querySelector('h1')?.textContent).toBe('Reconnect the right-click menu');
    expect(buttons()).toEqual(['Reconnect', 'Not now']);
    await press('Reconnect');
    const sent = shell.commands('ensure_shell_menu')[0] as { menu: { compress: string[]; compressEnabled: boolean }; interactive: boolean };
    expect([sent.interactive, sent.menu.compress, sent.menu.compressEnabled]).toEqual([true, [], false]);
    expect(container.querySelector('h1')?.textContent).toBe('Right-click menu connected');
    expect(container.querySelector('[data-testid="right-click-places"]')).toBeNull();
    current = { ...status(true), places: [{ fileManager: 'Nautilus', folder: '/home/u/.local/share/nautilus/scripts/Vextrel' }] };
    await act(async () => window.dispatchEvent(new Event('focus')));
    await settle();
    expect(container.querySelector('[data-testid="right-click-places"]')?.textContent).toBe(
      'The entries are in the menus of:Nautilus (/home/u/.local/share/nautilus/scripts/Vextrel)',
    );
    expect(buttons()).toEqual(['Done']);
    await press('Done');
    expect(shell.commands('plugin:window|close')).toHaveLength(1);
  });

  it('shows a failed registration as its text and keeps the button', async () => {
    shell.handle('ensure_shell_menu', () => {
      throw new Error('Software\\Classes: Access is denied. (os error 5)');
    });
    await render();
    await press('Reconnect');
    expect(container.querySelector('[role="alert"]')?.textContent).toBe('Software\\Classes: Access is denied. (os error 5)');
    expect(buttons()).toEqual(['Reconnect', 'Not now']);
  });
});
