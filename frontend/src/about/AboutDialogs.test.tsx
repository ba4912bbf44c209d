// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { LanguageProvider } from '../ThemeChanger';
import { FakeShell } from '../shell/fake';
import { resetPreferencesForTests } from '../shell/preferences';
import { mountScreen, settle, stubColorScheme, type MountedScreen } from '../testing/mountScreen';
import { AboutButton } from './AboutDialogs';

let screen: MountedScreen;
let shell: FakeShell;

beforeEach(() => {
  localStorage.clear();
  resetPreferencesForTests();
  stubColorScheme();
  shell = new FakeShell('settings').install();
  shell.handle('plugin:app|version', () => '2.3.1');
  screen = mountScreen();
});

afterEach(async () => {
  await screen.unmount();
  shell.uninstall();
});

it('About opens with the program’s icon, name and version above the notice', async () => {
  await act(async () =>
    screen.root.render(
      <LanguageProvider>
        <AboutButton />
      </LanguageProvider>,
    ),
  );
  await settle();
  const button = screen.container.querySelector('button') as HTMLButtonElement;
  await act(async () => button.click());
  await settle();
  const dialog = screen.container.querySelector('[data-testid="about-notice"]') as HTMLElement;
  expect(dialog.getAttribute('aria-label')).toBe('About');
  expect(dialog.querySelector('h2')?.textContent).toBe('About');
  expect(dialog.querySelector('[data-testid="about-version"]')?.textContent).toBe('Vextrel 2.3.1');
  expect(dialog.querySelector('img')?.getAttribute('src')).toBe('/app-icon.png');
  expect(dialog.textContent).toContain('NOTICE');
});
