// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ShellMenuStatus } from '../shell/commands';
import { FakeShell } from '../shell/fake';
import { resetPreferencesForTests } from '../shell/preferences';
import { LanguageProvider } from '../ThemeChanger';
import { ToolSetup } from './ToolSetup';
import { mountScreen, settle, stubColorScheme, type MountedScreen } from '../testing/mountScreen';

let screen: MountedScreen;
let container: HTMLElement;
let shell: FakeShell;

beforeEach(() => {
  localStorage.clear();
  resetPreferencesForTests();
  stubColorScheme();
  shell = new FakeShell('tool-setup').install();
  shell.handle('installed_tools', () => []);
  shell.handle('get_user_os', () => 'windows_x86_64');
  shell.handle('tools_overview', () => {
    throw new Error('not needed here');
  });
  screen = mountScreen();
  container = screen.container;
});

afterEach(async () => {
  await screen.unmount();
  shell.uninstall();
});

describe('tool setup, last step', () => {
  it('offers the menu settings, retries a failed menu setup interactively and then shows the Windows hint', async () => {
    // Only the press of a button gets the system's permission; the silent registration is refused.
    shell.handle('ensure_shell_menu', (args) => {
      if (!args.interactive) throw new Error('Access is denied.');
      return { platform: 'windows', supported: true, enabled: true, reason: null } satisfies ShellMenuStatus;
    });
    await act(async () =>
      screen.root.render(
        <LanguageProvider>
          <ToolSetup onClose={() => {}} startComplete />
        </LanguageProvider>,
      ),
    );
    await settle(3);
    const text = () => container.textContent ?? '';
    expect(container.querySelector('[data-settings-group="right-click-menu"] h2')?.textContent).toBe('Or just right click any file');
    expect(text()).toContain('Couldn’t set up the right-click menu.');
    expect(text()).not.toContain('On Windows 11');
    const retry = [...container.querySelectorAll('button')].find((button) => button.textContent === 'Try again')!;
    await act(async () => retry.click());
    await settle(3);
    expect(shell.commands('ensure_shell_menu').at(-1)?.interactive).toBe(true);
    expect(text()).not.toContain('Couldn’t set up the right-click menu.');
    expect(text()).toContain('On Windows 11, choose Show more options to find Convert to and Compress.');
  });
});
