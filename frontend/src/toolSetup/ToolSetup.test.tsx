// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ShellMenuStatus } from '../shell/commands';
import { FakeShell } from '../shell/fake';
import { resetPreferencesForTests } from '../shell/preferences';
import { LanguageProvider } from '../ThemeChanger';
import { ToolSetup } from './ToolSetup';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const settle = async () => {
  for (let i = 0; i < 3; i += 1) await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
};

let root: Root;
let container: HTMLElement;
let shell: FakeShell;

beforeEach(() => {
  localStorage.clear();
  resetPreferencesForTests();
  window.matchMedia = vi.fn().mockReturnValue({ matches: false, addEventListener: () => {}, removeEventListener: () => {} });
  shell = new FakeShell('tool-setup').install();
  shell.handle('installed_tools', () => []);
  shell.handle('get_user_os', () => 'windows_x86_64');
  shell.handle('tools_overview', () => {
    throw new Error('not needed here');
  });
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
});

afterEach(async () => {
  await act(async () => root.unmount());
  container.remove();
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
      root.render(
        <LanguageProvider>
          <ToolSetup onClose={() => {}} startComplete />
        </LanguageProvider>,
      ),
    );
    await settle();
    const text = () => container.textContent ?? '';
    expect(container.querySelector('[data-settings-group="right-click-menu"] h2')?.textContent).toBe('Or just right click any file');
    expect(text()).toContain('Couldn’t set up the right-click menu.');
    expect(text()).not.toContain('On Windows 11');
    const retry = [...container.querySelectorAll('button')].find((button) => button.textContent === 'Try again')!;
    await act(async () => retry.click());
    await settle();
    expect(shell.commands('ensure_shell_menu').at(-1)?.interactive).toBe(true);
    expect(text()).not.toContain('Couldn’t set up the right-click menu.');
    expect(text()).toContain('On Windows 11, choose Show more options to find Convert to and Compress.');
  });
});
