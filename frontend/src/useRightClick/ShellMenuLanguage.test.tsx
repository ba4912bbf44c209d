// @vitest-environment jsdom
// A language chosen in a window reaches the right-click menu from that window.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeShell } from '../shell/fake';
import { resetPreferencesForTests } from '../shell/preferences';
import { LanguageProvider, LanguageSelector } from '../ThemeChanger';
import { mountScreen, settle, stubColorScheme, type MountedScreen } from '../testing/mountScreen';
import { ShellMenuLanguage } from './ShellMenuLanguage';

let screen: MountedScreen;
let shell: FakeShell;

beforeEach(async () => {
  localStorage.clear();
  resetPreferencesForTests();
  stubColorScheme();
  shell = new FakeShell('settings').install();
  shell.handle('installed_tools', () => []);
  shell.handle('get_user_os', () => 'linux_x86_64');
  shell.handle('ensure_shell_menu', () => ({ platform: 'linux', supported: true, enabled: true, reason: null, places: [] }));
  screen = mountScreen();
  await act(async () =>
    screen.root.render(
      <LanguageProvider>
        <LanguageSelector />
        <ShellMenuLanguage />
      </LanguageProvider>,
    ),
  );
  await settle(3);
});

afterEach(async () => {
  await screen.unmount();
  shell.uninstall();
});

const sentLabels = () => shell.commands('ensure_shell_menu').map((a) => (a.menu as { labels: { convertTo: string } }).labels.convertTo);

async function choose(code: string) {
  const select = screen.container.querySelector<HTMLSelectElement>('[data-language-selector]')!;
  await act(async () => {
    select.value = code;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await settle(3);
}

describe('the right-click menu follows the language chosen in this window', () => {
  it('registers nothing at mount, then the menu in each language chosen, the last one last', async () => {
    expect(sentLabels()).toEqual([]);
    await choose('de');
    await choose('fr');
    expect(sentLabels()).toEqual(['Konvertieren in', 'Convertir en']);
    await choose('en');
    expect(sentLabels().at(-1)).toBe('Convert to');
  });
});
