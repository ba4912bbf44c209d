// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ShellMenuStatus } from '../shell/commands';
import type { ToolsOverview } from '../shell/toolRecords';
import { FakeShell } from '../shell/fake';
import { resetPreferencesForTests } from '../shell/preferences';
import { LanguageProvider } from '../ThemeChanger';
import { ToolSetup } from './ToolSetup';
import { mountScreen, settle, stubColorScheme, type MountedScreen } from '../testing/mountScreen';
import { UI_FONT_TEXT } from '../testing/uiFont';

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
      return { platform: 'windows', supported: true, enabled: true, reason: null, places: [] } satisfies ShellMenuStatus;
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

// A Linux copy without a catalogue address: FFmpeg missing, nothing to download.
function linuxOverview(packageManager: string | null): ToolsOverview {
  const row = (id: string, name: string, installed: boolean) => ({
    id,
    name,
    installed,
    detected: installed ? { path: `/usr/bin/${id}`, version: '1', source: 'system' } : null,
    bundleVersion: null,
    downloadSize: null,
    license: null,
    homepage: null,
    origin: null,
    installable: false,
    updateAvailable: false,
    notes: '',
    severity: '',
  });
  return {
    platform: 'linux_x86_64',
    bundle: null,
    bundleError: 'Tool downloads are not set up for this copy of Vextrel',
    releaseUrl: null,
    sourcesUrl: null,
    tools: [
      row('ffmpeg', 'FFmpeg', false),
      row('magick', 'ImageMagick', true),
      row('pandoc', 'Pandoc', true),
      row('libreoffice', 'LibreOffice', true),
      row('tex', 'TeX', true),
    ],
    install: { running: false, queue: [], overallPercent: 0, current: null, completed: [], failed: [] },
    bundleConfigured: false,
    packageManager,
  };
}

describe('tool setup, first run', () => {
  it('draws only characters of the UI font on its welcome and choices steps, its arrows as icons', async () => {
    shell.handle('tools_overview', () => linuxOverview('apt'));
    await act(async () =>
      screen.root.render(
        <LanguageProvider>
          <ToolSetup firstRun onClose={() => undefined} />
        </LanguageProvider>,
      ),
    );
    const next = container.querySelector<HTMLButtonElement>('button[aria-label="Next"]')!;
    // The language list names each language in its own script, as it must.
    const textBesideLanguages = () => {
      const copy = container.cloneNode(true) as HTMLElement;
      copy.querySelectorAll('select').forEach((list) => list.remove());
      return copy.textContent;
    };
    expect(next.querySelector('svg')).not.toBeNull();
    expect(textBesideLanguages()).toMatch(UI_FONT_TEXT);
    await act(async () => next.click());
    const footer = () => container.querySelector<HTMLButtonElement>('button.btn-primary:not(.btn-circle)');
    for (let turn = 0; turn < 200 && !footer()?.querySelector('svg'); turn += 1) await settle();
    expect(footer()?.querySelector('svg')).not.toBeNull();
    expect(textBesideLanguages()).toMatch(UI_FONT_TEXT);
  });
});

describe('tool setup on Linux with a tool missing', () => {
  it.each([
    ['apt', 'sudo apt install ffmpeg'],
    [null, null],
  ])('with %s says there are no downloads, gives the distribution way and always lets the user go on', async (manager, command) => {
    shell.handle('tools_overview', () => linuxOverview(manager));
    let closed = 0;
    await act(async () =>
      screen.root.render(
        <LanguageProvider>
          <ToolSetup onClose={() => (closed += 1)} />
        </LanguageProvider>,
      ),
    );
    // The overview arrives after some turns of the event loop, however busy the machine.
    for (let turn = 0; turn < 200 && !container.querySelector('[data-testid="no-catalogue"]'); turn += 1) await settle();
    const text = () => container.textContent ?? '';
    const button = (label: string) => [...container.querySelectorAll('button')].find((b) => b.textContent?.startsWith(label));
    expect(container.querySelector('[data-testid="no-catalogue"]')?.textContent).toBe(
      'Tool downloads aren’t set up for this copy of Vextrel. Install the tools from your distribution instead.',
    );
    expect(text()).not.toContain("Couldn't download tools");
    await act(async () => button('Install manually')!.click());
    await settle();
    expect(container.querySelector('[data-testid="install-command"]')?.textContent ?? null).toBe(command);
    expect(text()).toContain(
      command ? 'Install them with your system’s package manager:' : 'Install them with your distribution’s software manager.',
    );
    expect(text()).not.toContain('Run the downloaded installers');
    await act(async () => button('Back to choices')!.click());
    await settle();
    const done = button('Done')!;
    expect(done.disabled).toBe(false);
    await act(async () => done.click());
    expect(closed).toBe(1);
  });
});

describe('tool setup, last step with a chosen kind lacking its tool', () => {
  it('is not "ready": it names the missing tool and the command, and is ready once a check finds it', async () => {
    let overview = linuxOverview('apt');
    shell.handle('tools_overview', () => overview);
    await act(async () =>
      screen.root.render(
        <LanguageProvider>
          <ToolSetup onClose={() => {}} startComplete />
        </LanguageProvider>,
      ),
    );
    const heading = () => container.querySelector('h1')?.textContent;
    for (let turn = 0; turn < 200 && !container.querySelector('[data-testid="still-missing"]'); turn += 1) await settle();
    expect(heading()).toBe('Almost ready');
    expect(container.querySelector('[data-testid="still-missing"] p')?.textContent).toBe(
      'Not installed yet: FFmpeg. Conversions that need them won’t work until they’re installed.',
    );
    expect(container.querySelector('[data-testid="install-command"]')?.textContent).toBe('sudo apt install ffmpeg');

    overview = { ...overview, tools: overview.tools.map((tool) => ({ ...tool, installed: true })) };
    const check = [...container.querySelectorAll('button')].find((button) => button.textContent === 'Check again')!;
    await act(async () => check.click());
    for (let turn = 0; turn < 200 && container.querySelector('[data-testid="still-missing"]'); turn += 1) await settle();
    expect(heading()).toBe('You’re ready');
  });
});
