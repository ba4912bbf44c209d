// @vitest-environment jsdom
// Convert after the save dialog: a preview that never lets go must not stall the run.
import { act } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import App from '../App';
import { loadLaterViews } from './laterViews';
import { DRAG_DROP_EVENT } from '../shell/api';
import { FakeShell, fakeFileInfo } from '../shell/fake';
import { resetMemoryDefaultForTests } from '../shell/memoryLimit';
import { resetPreferencesForTests } from '../shell/preferences';
import { resetMemoryLimitCacheForTests } from '../files/pathFiles';
import { mountScreen, stubColorScheme, type MountedScreen } from '../testing/mountScreen';
import { scaled } from '../testing/timeScale';

const batch = vi.hoisted(() => ({ run: vi.fn(), svgStops: 0 }));

// The tracing preview's stop is the one that never settles here; the batch stands in for the engine.
vi.mock('../preview/useSvgLivePreview', () => ({
  useSvgLivePreview: () => ({
    svg: null,
    error: null,
    loading: false,
    stop: () => {
      batch.svgStops += 1;
      return new Promise<void>(() => undefined);
    },
  }),
}));
vi.mock('./batch', () => ({ runConversionBatch: batch.run }));

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 20)));

let screen: MountedScreen;
let container: HTMLElement;
let shell: FakeShell;

// The editor and the window's other later views load after its first paint; here they are in
// from the start, as they are by the time a person has picked a file.
beforeAll(loadLaterViews);

beforeEach(async () => {
  batch.run.mockReset();
  batch.svgStops = 0;
  localStorage.clear();
  resetPreferencesForTests();
  resetMemoryDefaultForTests();
  resetMemoryLimitCacheForTests();
  stubColorScheme();
  shell = new FakeShell('main').install();
  shell.handle('plugin:os|platform', () => 'linux');
  shell.handle('publish_update_activity', () => null);
  shell.handle('publish_log_snapshot', () => null);
  shell.handle('publish_settings_snapshot', () => null);
  shell.handle('allow_portable_preview', () => null);
  shell.handle('take_open_files', () => []);
  shell.handle('installed_tools', () => ['ffmpeg', 'magick', 'pandoc', 'libreoffice', 'pdflatex']);
  shell.handle('plugin:path|resolve_directory', () => '/home/user/Documents');
  shell.handle('plugin:path|join', (a) => (a.paths as string[]).join('/'));
  shell.handle('plugin:path|dirname', (a) => String(a.path).replace(/\/[^/]*$/, ''));
  shell.handle('plugin:dialog|save', () => '/out/a.txt');
  shell.handle('plugin:fs|stat', () => fakeFileInfo(10));
  shell.files.set('/in/a.docx', new TextEncoder().encode('a'));
  shell.storeSet('settings.json', 'tool_setup_seen', { value: true });
  screen = mountScreen();
  container = screen.container;
  await act(async () => screen.root.render(<App />));
  await settle();
});

afterEach(async () => {
  await screen.unmount();
  shell.uninstall();
});

const convertButton = () => [...container.querySelectorAll('button')].find((b) => b.textContent?.startsWith('Convert'))!;
const statusLine = () => container.querySelector('[data-testid="run-status"]')?.textContent;

async function dropAndConvert() {
  await act(async () => shell.emit(DRAG_DROP_EVENT, { paths: ['/in/a.docx'], position: { x: 1, y: 1 } }));
  await settle();
  await act(async () => convertButton().click());
}

describe('Convert after the location was chosen', () => {
  it('starts the run when a preview never lets go, and logs that it went on without it', { timeout: scaled(30_000) }, async () => {
    batch.run.mockResolvedValue({ results: [], bundles: [], owners: [], failed: 0, cancelled: false, missingTools: [] });
    await dropAndConvert();
    await vi.waitFor(() => expect(batch.run).toHaveBeenCalledTimes(1), { timeout: 20_000, interval: 50 });
    expect(batch.svgStops).toBeGreaterThan(0);
    expect(batch.run.mock.calls[0]![0]).toMatchObject({ outputPath: '/out/a.txt' });
    const logged = () => shell.commands('publish_log_snapshot').some((a) => String(a.text).includes('The SVG preview did not stop within 2 s'));
    await vi.waitFor(() => expect(logged()).toBe(true), { timeout: 20_000, interval: 50 });
  });

  it('says in the status line why a run could not start', { timeout: scaled(30_000) }, async () => {
    batch.run.mockResolvedValue({ notStarted: 'A conversion is already running' });
    await dropAndConvert();
    await vi.waitFor(() => expect(statusLine()).toBe('The conversion could not start: A conversion is already running'), {
      timeout: 20_000,
      interval: 50,
    });
    expect(convertButton().textContent).toBe('Convert');
  });
});
