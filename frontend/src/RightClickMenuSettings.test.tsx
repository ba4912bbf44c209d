// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Json } from './shell/api';
import { FakeShell } from './shell/fake';
import { resetPreferencesForTests } from './shell/preferences';
import { LanguageProvider, LanguageSelector } from './ThemeChanger';
import { RightClickMenuSettings } from './RightClickMenuSettings';
import { ShellMenuLanguage } from './useRightClick';
import { mountScreen, settle, stubColorScheme, type MountedScreen } from './testing/mountScreen';
import { scaled } from './testing/timeScale';

let screen: MountedScreen;
let container: HTMLElement;
let shell: FakeShell;

// The menu's route table loads with the first menu a window sends; here it is in from the start,
// so that a case's few turns see the menu sent.
beforeAll(async () => {
  await import('./tools/toolRoutes');
});

beforeEach(() => {
  localStorage.clear();
  resetPreferencesForTests();
  stubColorScheme();
  shell = new FakeShell('settings').install();
  shell.handle('installed_tools', () => []);
  shell.handle('get_user_os', () => 'linux_x86_64');
  shell.handle('ensure_shell_menu', () => ({ platform: 'linux', supported: true, enabled: true, reason: null, places: [] }));
  screen = mountScreen();
  container = screen.container;
});

afterEach(async () => {
  await screen.unmount();
  shell.uninstall();
});

async function render(stored?: Json) {
  if (stored !== undefined) shell.storeSet('settings.json', 'right_click_visibility', stored);
  await act(async () =>
    screen.root.render(
      <LanguageProvider>
        <RightClickMenuSettings />
      </LanguageProvider>,
    ),
  );
  await settle(3);
}

const boxes = () => [...container.querySelectorAll<HTMLInputElement>('input[type=checkbox]')];
const checked = () => Object.fromEntries(boxes().map((box) => [box.dataset.menuAction, box.checked]));
const preview = () => container.querySelector('[aria-label="Right-click menu preview"]')!;
const previewRows = () => [...preview().querySelectorAll(':scope > [role=menuitem]')].map((row) => row.textContent);
const alert = () => container.querySelector('[role=alert]')?.textContent ?? null;
const toggle = async (action: string) => {
  await act(async () => container.querySelector<HTMLInputElement>(`[data-menu-action=${action}]`)!.click());
  await settle(3);
};
const hover = async (text: string) => {
  const row = [...preview().querySelectorAll('[role=menuitem]')].find((item) => item.textContent?.startsWith(text))!;
  await act(async () => row.dispatchEvent(new MouseEvent('mouseover', { bubbles: true, relatedTarget: document.body })));
};

describe('right-click menu settings', () => {
  it.each<[string, Json | undefined, Record<string, boolean>]>([
    ['nothing stored', undefined, { convert: true, compress: true, trim: true, crop: true }],
    ['convert hidden', { convert: false }, { convert: false, compress: true, trim: true, crop: true }],
    ['a string', 'hidden', { convert: true, compress: true, trim: true, crop: true }],
    ['null', null, { convert: true, compress: true, trim: true, crop: true }],
    ['a wrapped value', { value: { convert: false } }, { convert: true, compress: true, trim: true, crop: true }],
  ])('with %s stored, shows the checks %j', async (_name, stored, expected) => {
    await render(stored);
    expect(checked()).toEqual(expected);
    expect(container.querySelector('fieldset')!.disabled).toBe(false);
    const shownLabels = { convert: 'Convert to›', compress: 'Compress', trim: 'Trim', crop: 'Crop' } as const;
    expect(previewRows()).toEqual(
      Object.entries(expected)
        .filter(([, on]) => on)
        .map(([action]) => shownLabels[action as keyof typeof shownLabels]),
    );
  });

  it('unchecking all four stores the bare object and registers a menu with nothing in it', async () => {
    await render();
    for (const action of ['convert', 'compress', 'trim', 'crop']) await toggle(action);
    expect(shell.storeSaved('settings.json').right_click_visibility).toEqual({ convert: false, compress: false, trim: false, crop: false });
    expect(preview().textContent).toBe('No menu actions selected');
    const sent = shell.commands('ensure_shell_menu');
    expect(sent).toHaveLength(4);
    const last = sent[3] as { interactive: boolean; menu: Record<string, unknown> };
    const { targets, popular, compress, trim, crop, compressEnabled } = last.menu as {
      targets: Record<string, unknown[]>;
      popular: object;
      compress: unknown[];
      trim: unknown[];
      crop: unknown[];
      compressEnabled: boolean;
    };
    expect(Object.keys(targets).length).toBeGreaterThan(0);
    expect([last.interactive, Object.values(targets).flat(), popular, compress, trim, crop, compressEnabled]).toEqual([
      false,
      [],
      {},
      [],
      [],
      [],
      false,
    ]);
  });

  it('follows a change made in another window', async () => {
    await render();
    await act(async () => shell.storeSet('settings.json', 'right_click_visibility', { trim: false }));
    expect(checked()).toEqual({ convert: true, compress: true, trim: false, crop: true });
    await act(async () => shell.storeSet('settings.json', 'right_click_visibility', undefined));
    expect(checked().trim).toBe(true);
  });

  it('opens at most four MP4 targets and the open entry under Convert to, only while convert is shown', async () => {
    await render();
    await hover('Convert to');
    const submenu = preview().querySelector('[role=menu]')!;
    const entries = [...submenu.querySelectorAll('[role=menuitem]')].map((item) => item.textContent!);
    expect(entries).toHaveLength(5);
    expect(entries.slice(0, 4).every((format) => /^[A-Z0-9]+$/.test(format))).toBe(true);
    expect(entries[4]).toBe('Open in Vextrel…');
    await hover('Compress');
    expect(preview().querySelector('[role=menu]')).toBeNull();
  });

  it.each([
    ['a failed read', 'plugin:store|get', 'Couldn’t load menu preferences.', true],
    ['a failed registration', 'ensure_shell_menu', 'Couldn’t update the right-click menu. Please try again.', false],
  ])('shows %s as its sentence', async (_name, command, sentence, disabled) => {
    shell.handle(command, () => {
      throw new Error('native failure');
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await render();
    if (!disabled) await toggle('crop');
    expect(alert()).toBe(sentence);
    expect(container.querySelector('fieldset')!.disabled).toBe(disabled);
  });
});

describe('the right-click menu follows the language chosen in this window', () => {
  const sentLabels = () => shell.commands('ensure_shell_menu').map((a) => (a.menu as { labels: { convertTo: string } }).labels.convertTo);
  async function choose(code: string) {
    const select = container.querySelector<HTMLSelectElement>('[data-language-selector]')!;
    await act(async () => {
      select.value = code;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    // Its table loads on demand: the screen shows the language once it is in.
    const shown = () => container.querySelector('[data-converter-language]')?.getAttribute('data-converter-language');
    await vi.waitFor(() => expect(shown()).toBe(code), { timeout: scaled(5000), interval: 5 });
    await settle(3);
  }

  it('registers nothing at mount, then the menu in each language chosen, the last one last', async () => {
    await act(async () =>
      screen.root.render(
        <LanguageProvider>
          <LanguageSelector />
          <ShellMenuLanguage />
        </LanguageProvider>,
      ),
    );
    await settle(3);
    expect(sentLabels()).toEqual([]);
    await choose('de');
    await choose('fr');
    expect(sentLabels()).toEqual(['Konvertieren in', 'Convertir en']);
    await choose('en');
    expect(sentLabels().at(-1)).toBe('Convert to');
  });
});
