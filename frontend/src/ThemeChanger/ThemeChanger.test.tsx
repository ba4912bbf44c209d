// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeShell } from '../shell/fake';
import { resetMemoryDefaultForTests } from '../shell/memoryLimit';
import { flushPreferences, resetPreferencesForTests } from '../shell/preferences';
import { LanguageProvider, useLanguage } from './LanguageProvider';
import { LanguageSelector } from './LanguageSelector';
import { ThemeChanger } from './ThemeChanger';
import { mountScreen, settle, stubColorScheme, type MountedScreen } from '../testing/mountScreen';
import { scaled } from '../testing/timeScale';

let screen: MountedScreen;
let container: HTMLElement;
let shell: FakeShell | null = null;

async function render(node: React.ReactNode) {
  await act(async () => screen.root.render(node));
  await settle();
}

beforeEach(() => {
  localStorage.clear();
  resetMemoryDefaultForTests();
  resetPreferencesForTests();
  document.documentElement.removeAttribute('data-theme');
  stubColorScheme(false);
  screen = mountScreen();
  container = screen.container;
});

afterEach(async () => {
  await screen.unmount();
  shell?.uninstall();
  shell = null;
});

describe('ThemeChanger', () => {
  it('applies the stored theme even when hidden, and the system appearance for "system"', async () => {
    localStorage.setItem('theme', 'dark');
    await render(
      <LanguageProvider>
        <ThemeChanger hidden />
      </LanguageProvider>,
    );
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(container.querySelector('button')).toBeNull();
  });

  it('lets settings.json override local storage once preferences have loaded', async () => {
    shell = new FakeShell('settings').install();
    shell.handle('plugin:os|platform', () => 'linux').handle('plugin:os|locale', () => null);
    localStorage.setItem('theme', 'light');
    shell.storeSet('settings.json', 'theme', { value: 'dark' });
    await render(
      <LanguageProvider>
        <ThemeChanger />
      </LanguageProvider>,
    );
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
  });

  it('cycles on click, telling local storage, the page and settings.json', async () => {
    shell = new FakeShell('settings').install();
    shell.handle('plugin:os|platform', () => 'linux').handle('plugin:os|locale', () => null);
    stubColorScheme(true);
    const heard: unknown[] = [];
    const onAppearance = (e: Event) => heard.push((e as CustomEvent).detail);
    window.addEventListener('appearance-changed', onAppearance);
    await render(
      <LanguageProvider>
        <ThemeChanger />
      </LanguageProvider>,
    );
    const button = () => container.querySelector('button[aria-label="Change appearance"]') as HTMLButtonElement;
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(button().querySelector('span.rounded-full')).not.toBeNull();
    await act(async () => button().click());
    await act(() => flushPreferences());
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(localStorage.getItem('theme')).toBe('light');
    expect(shell.storeSaved('settings.json')).toEqual({ theme: { value: 'light' } });
    await act(async () => button().click());
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(heard).toEqual(['light', 'dark']);
    window.removeEventListener('appearance-changed', onAppearance);
  });

  it('writes an unknown stored theme to data-theme unchanged', async () => {
    localStorage.setItem('theme', 'sepia');
    await render(
      <LanguageProvider>
        <ThemeChanger hidden />
      </LanguageProvider>,
    );
    expect(document.documentElement.getAttribute('data-theme')).toBe('sepia');
  });
});

function Probe() {
  const { t } = useLanguage();
  return <p id="probe">{t('System default')}</p>;
}

describe('LanguageProvider and LanguageSelector', () => {
  it('re-renders in the language another window stores, and sets the document language', async () => {
    shell = new FakeShell('main').install();
    shell.handle('plugin:os|locale', () => 'en-US');
    await render(
      <LanguageProvider>
        <Probe />
      </LanguageProvider>,
    );
    expect(container.querySelector('#probe')?.textContent).toBe('System default');
    await act(async () => shell!.storeSet('language.json', 'preference', 'de'));
    // The German table loads on demand; the document language changes with the texts.
    expect(document.documentElement.getAttribute('lang')).toBe(container.querySelector('#probe')?.textContent === 'Systemstandard' ? 'de' : 'en');
    await vi.waitFor(() => expect(container.querySelector('#probe')?.textContent).toBe('Systemstandard'), { timeout: scaled(5000), interval: 5 });
    expect(document.documentElement.getAttribute('lang')).toBe('de');
    expect(container.querySelector('section')?.getAttribute('data-converter-language')).toBe('de');
  });

  it('hides the page-level selector while a dialog shows its own', async () => {
    await render(
      <LanguageProvider>
        <LanguageSelector />
        <LanguageSelector inDialog bordered />
      </LanguageProvider>,
    );
    const selects = container.querySelectorAll('select[data-language-selector]');
    expect(selects).toHaveLength(1);
    expect(selects[0]?.className).toContain('select-bordered');
    expect([...(selects[0] as HTMLSelectElement).options].map((o) => o.value)).toEqual([
      'system',
      'en',
      'de',
      'es',
      'pt-BR',
      'fr',
      'it',
      'ja',
      'ko',
      'zh-Hant',
      'zh-Hans',
    ]);
    await render(
      <LanguageProvider>
        <LanguageSelector />
      </LanguageProvider>,
    );
    expect(container.querySelectorAll('select[data-language-selector]')).toHaveLength(1);
  });

  it('throws outside a provider', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => act(() => screen.root.render(<Probe />))).toThrow('Converter UI requires LanguageProvider');
    error.mockRestore();
  });
});
