// @vitest-environment jsdom
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import App from '../App';
import { loadLaterViews } from './laterViews';
import { everySourceHasPath } from '../planner/pathSearch';
import { DRAG_DROP_EVENT } from '../shell/api';
import { FakeShell, fakeFileInfo } from '../shell/fake';
import { resetMemoryDefaultForTests } from '../shell/memoryLimit';
import { resetPreferencesForTests } from '../shell/preferences';
import { FOLDERS_NOT_ADDED, resetMemoryLimitCacheForTests } from '../files/pathFiles';
import type { SettingsWindowData } from '../conversionSettings/settingsWindow';
import { scaled } from '../testing/timeScale';
import { UI_FONT_TEXT } from '../testing/uiFont';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// A full collection, so that what nothing references any more is gone.
setFlagsFromString('--expose-gc');
const collectGarbage = runInNewContext('gc') as () => void;

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 20)));
const MB = 1024 * 1024;

let root: Root;
let container: HTMLElement;
let shell: FakeShell;
let sizes: Map<string, number>;
let handedOver: string[];
let recovery: { reloaded: boolean; state: unknown };

// The editor and the window's other later views load after its first paint; here they are in
// from the start, as they are by the time a person has picked a file.
beforeAll(loadLaterViews);

beforeEach(async () => {
  localStorage.clear();
  resetPreferencesForTests();
  resetMemoryDefaultForTests();
  resetMemoryLimitCacheForTests();
  window.matchMedia = vi.fn().mockReturnValue({ matches: false, addEventListener: () => {}, removeEventListener: () => {} });
  URL.createObjectURL = vi.fn(() => 'blob:preview');
  URL.revokeObjectURL = vi.fn();
  shell = new FakeShell('main').install();
  sizes = new Map();
  handedOver = [];
  recovery = { reloaded: false, state: null };
  shell.handle('__shell|page_recovery', () => recovery);
  shell.handle('__shell|keep_page_state', () => null);
  shell.handle('plugin:os|platform', () => 'linux');
  shell.handle('publish_update_activity', () => null);
  shell.handle('publish_log_snapshot', () => null);
  shell.handle('take_open_files', () => handedOver.splice(0));
  shell.handle('plugin:fs|stat', (a) => {
    const size = sizes.get(String(a.path));
    if (size === undefined) throw `No such file or directory: ${String(a.path)}`;
    return fakeFileInfo(size);
  });
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
  await act(async () => root.render(<App />));
  await settle();
});

afterEach(async () => {
  await act(async () => root.unmount());
  container.remove();
  shell.uninstall();
});

function disk(path: string, size: number) {
  sizes.set(path, size);
  shell.files.set(path, new TextEncoder().encode(path));
}

async function drop(paths: string[]) {
  await act(async () => shell.emit(DRAG_DROP_EVENT, { paths, position: { x: 1, y: 1 } }));
  await settle();
}

const listed = () => [...container.querySelectorAll('[data-testid="drop-zone"] li span')].map((s) => s.getAttribute('title'));
const picker = () => container.querySelector('[data-testid="format-picker"]') as HTMLInputElement;
async function options() {
  await act(async () => picker().focus());
  return [...container.querySelectorAll('[role="option"]')].map((o) => o.getAttribute('data-value')!);
}

describe('main window intake', () => {
  it('takes a repeated drop of the same paths within a second once', async () => {
    ['/in/a.wav', '/in/b.wav', '/in/c.wav'].forEach((p) => disk(p, 10));
    // The clock stands still, so that a slow machine cannot spread the two drops over a second.
    const clock = vi.spyOn(Date, 'now').mockReturnValue(1_000_000);
    try {
      await drop(['/in/a.wav', '/in/b.wav', '/in/c.wav']);
      await drop(['/in/c.wav', '/in/a.wav', '/in/b.wav']);
    } finally {
      clock.mockRestore();
    }
    expect(listed()).toEqual(['a.wav', 'b.wav', 'c.wav']);
    // Reading a source's header states the file once more; intake itself states each file once.
    await settle();
    const probes = shell.commands('compression_source_headers').length;
    expect(shell.commands('plugin:fs|stat').length - probes).toBe(3);
  });

  it('spends the budget of the settings on the files in order, and reads path-backed ones lazily', async () => {
    shell.storeSet('settings.json', 'max_in_memory_file_size_mb', { value: 100 });
    disk('/in/a.wav', 60 * MB);
    disk('/in/b.wav', 60 * MB);
    disk('/in/c.wav', 30 * MB);
    await drop(['/in/a.wav', '/in/b.wav', '/in/c.wav']);
    const read = shell.commands('plugin:fs|read_file').map((a) => a.path);
    expect(read).toEqual(['/in/a.wav', '/in/c.wav']);
    expect(container.textContent).toContain('a.wav');
  });

  // A folder is no file to convert: it neither replaces the list nor enters it, and says why.
  it('refuses a drop or a pick that holds a folder, and keeps the list', async () => {
    const names = Array.from({ length: 30 }, (_, i) => `/in/p${i + 1}.png`);
    names.forEach((p) => disk(p, 10));
    shell.handle('plugin:fs|stat', (a) =>
      String(a.path).startsWith('/in/photos') ? fakeFileInfo(4096, { isDirectory: true }) : fakeFileInfo(sizes.get(String(a.path)) ?? 0),
    );
    await drop(names);
    for (const paths of [['/in/photos'], ['/in/p1.png', '/in/photos2']]) {
      await drop(paths);
      expect(listed()).toHaveLength(30);
      expect(container.querySelector('[data-testid="drop-refused"]')?.textContent).toBe(FOLDERS_NOT_ADDED);
    }
    expect(shell.commands('plugin:fs|read_file')).toHaveLength(30);
    await drop(['/in/p1.png', '/in/p2.png']);
    expect(listed()).toEqual(['p1.png', 'p2.png']);
    expect(container.querySelector('[data-testid="drop-refused"]')).toBeNull();
    // The open dialog of an empty list.
    for (const name of ['p1.png', 'p2.png']) {
      const remove = container.querySelector(`button[aria-label="Remove ${name}"]`) as HTMLButtonElement;
      await act(async () => remove.click());
      await settle();
    }
    shell.handle('plugin:dialog|open', () => ['/in/photos']);
    await act(async () => (container.querySelector('[data-testid="drop-zone"]') as HTMLElement).click());
    await settle();
    expect(container.querySelector('[data-testid="drop-refused"]')?.textContent).toBe(FOLDERS_NOT_ADDED);
    expect(container.textContent).toContain("Drag 'n' drop files here");
  });

  it('takes files handed over by the native side and shows the list', async () => {
    disk('/in/x.png', 10);
    disk('/in/y.jpg', 10);
    handedOver = ['/in/x.png', '/in/y.jpg'];
    await act(async () => shell.emit('main://open-files'));
    await settle();
    expect(listed()).toEqual(['x.png', 'y.jpg']);
  });

  it('offers a mixed selection only targets every format reaches, with no via texts', async () => {
    ['/in/a.png', '/in/b.png', '/in/c.jpg'].forEach((p) => disk(p, 10));
    await drop(['/in/a.png', '/in/b.png', '/in/c.jpg']);
    // The top recommended target is chosen at once.
    expect(container.querySelector('[role="listbox"]')).toBeNull();
    const chosen = picker().value;
    const values = await options();
    expect(values.length).toBeGreaterThan(0);
    expect(values.every((v) => everySourceHasPath(['jpg', 'png'], v))).toBe(true);
    expect(container.querySelector('[role="listbox"]')!.textContent).not.toContain('(via');
    expect(chosen).toBe(values[0]!.toUpperCase());
  });

  it('filters the offers by what is typed and takes the picked one', async () => {
    disk('/in/a.wav', 10);
    await drop(['/in/a.wav']);
    await options();
    const input = picker();
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    await act(async () => {
      setter.call(input, 'fla');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    const listed = [...container.querySelectorAll('[role="option"]')].map((o) => o.getAttribute('data-value'));
    expect(listed).toEqual(['flac']);
    await act(async () => {
      container.querySelector('[role="option"]')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(picker().value).toBe('FLAC');
    await act(async () => {
      setter.call(input, 'zzz');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    // Typing again right after a pick keeps the list open past the close the pick's blur set off.
    await act(() => new Promise((resolve) => setTimeout(resolve, 200)));
    expect(container.querySelector('[role="listbox"]')!.textContent).toBe('No matching formats');
  });

  it('opens the picker again without the search typed before', async () => {
    disk('/in/a.wav', 10);
    await drop(['/in/a.wav']);
    const all = await options();
    const input = picker();
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    await act(async () => {
      setter.call(input, 'fla');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(await options()).toEqual(['flac']);
    await act(async () => input.blur());
    await act(() => new Promise((resolve) => setTimeout(resolve, 200)));
    expect(container.querySelector('[role="listbox"]')).toBeNull();
    expect(await options()).toEqual(all);
    expect(input.value).toBe('');
  });

  it('empties the list when its only file is removed and shows the hint again', async () => {
    disk('/in/one.wav', 10);
    await drop(['/in/one.wav']);
    const remove = container.querySelector('button[aria-label="Remove one.wav"]') as HTMLButtonElement;
    await act(async () => remove.click());
    await settle();
    expect(container.textContent).toContain("Drag 'n' drop files here");
    // The same file dropped later is taken again: the forgotten key does not block it.
    await new Promise((r) => setTimeout(r, 1010));
    await drop(['/in/one.wav']);
    expect(container.textContent).toContain('one.wav');
  });

  it('lets go of the files removed from the list, also once a target was chosen for them', async () => {
    // The records the intake makes, watched without being held.
    const made: WeakRef<File>[] = [];
    const PageFile = globalThis.File;
    globalThis.File = new Proxy(PageFile, {
      construct: (target, args: ConstructorParameters<typeof File>) => {
        const file = new target(...args);
        made.push(new WeakRef(file));
        return file;
      },
    });
    try {
      ['/in/a.wav', '/in/b.wav', '/in/c.wav', '/in/d.wav'].forEach((p) => disk(p, 10));
      await drop(['/in/a.wav', '/in/b.wav', '/in/c.wav', '/in/d.wav']);
    } finally {
      globalThis.File = PageFile;
    }
    expect(made).toHaveLength(4);
    expect(picker().placeholder).not.toBe('Select…');
    for (const name of ['a', 'b', 'c', 'd']) {
      const remove = container.querySelector(`button[aria-label="Remove ${name}.wav"]`) as HTMLButtonElement;
      await act(async () => remove.click());
    }
    await settle();
    collectGarbage();
    expect(made.filter((ref) => ref.deref() !== undefined)).toHaveLength(0);
  });

  it('says at once that dropped files are being read, until the list takes them', async () => {
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (release = resolve));
    disk('/in/big.wav', 10);
    shell.handle('plugin:fs|stat', async () => {
      await held;
      return fakeFileInfo(10);
    });
    await drop(['/in/big.wav']);
    expect(container.querySelector('[data-testid="reading-files"]')?.textContent).toBe('Reading files…');
    await act(async () => release());
    await vi.waitFor(() => expect(container.querySelector('[data-testid="drop-zone"]')!.textContent).toContain('big.wav'));
    expect(container.querySelector('[data-testid="reading-files"]')).toBeNull();
  });

  it('asks for files first when Convert is clicked with none', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined);
    const convert = [...container.querySelectorAll('button')].find((b) => b.textContent?.startsWith('Convert'))!;
    await act(async () => convert.click());
    await settle();
    expect(alert.mock.calls).toEqual([['Please select files first.']]);
    expect(container.querySelector('[data-testid="run-status"]')?.textContent).toBe('Please select files first.');
    alert.mockRestore();
  });

  it('logs that a first file over the in-memory limit gets no preview', async () => {
    disk('/in/big.mp4', 150 * MB);
    await drop(['/in/big.mp4']);
    expect(container.querySelector('[data-testid="log-line"]')!.textContent).toBe('Preview disabled for large file (150 MB) to save memory.');
    expect(shell.commands('plugin:fs|read_file')).toHaveLength(0);
  });

  it('opens first-run tool setup when setup was never seen, and drops the overlay', async () => {
    expect(shell.commands('open_tool_setup')).toEqual([{ firstRun: true, autoInstall: false }]);
    expect(container.textContent).not.toContain('Checking local tools...');
  });
});

describe('a page loaded again after its page ended', () => {
  const kept = () => shell.commands('__shell|keep_page_state').at(-1)?.state;
  const statusLine = () => container.querySelector('[data-testid="run-status"]')?.textContent ?? null;
  async function loadAgain() {
    await act(async () => root.unmount());
    root = createRoot(container);
    await act(async () => root.render(<App />));
    await settle();
    await settle();
  }

  it('takes back the files and the target the last page kept, and says so on the status line', async () => {
    disk('/in/a.wav', 10);
    disk('/in/b.wav', 10);
    await drop(['/in/a.wav', '/in/b.wav']);
    await options();
    await act(async () => {
      container.querySelector('[role="option"][data-value="flac"]')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(picker().value).toBe('FLAC');
    await settle();
    expect(kept()).toEqual({ paths: ['/in/a.wav', '/in/b.wav'], target: 'flac' });
    expect(statusLine()).toBeNull();

    recovery = { reloaded: true, state: kept() ?? null };
    await loadAgain();
    expect(listed()).toEqual(['a.wav', 'b.wav']);
    expect(picker().value).toBe('FLAC');
    expect(statusLine()).toBe('This window stopped working and was loaded again.');
  });

  it('says so with nothing to take back, and a first page says nothing', async () => {
    expect(statusLine()).toBeNull();
    recovery = { reloaded: true, state: { paths: [] } };
    await loadAgain();
    expect(listed()).toEqual([]);
    expect(statusLine()).toBe('This window stopped working and was loaded again.');
  });
});

describe('the empty window', () => {
  it('draws only characters of the UI font, its symbols as icons', () => {
    expect(container.textContent).toMatch(UI_FONT_TEXT);
    expect(
      [...container.querySelectorAll('button')].filter((b) => b.querySelector('svg')).map((b) => b.getAttribute('aria-label') ?? b.textContent),
    ).toEqual(['Convert', 'Open conversion settings']);
  });
});

describe('a window whose tool setup was seen', () => {
  it('opens no setup', async () => {
    await act(async () => root.unmount());
    shell.calls.length = 0;
    shell.storeSet('settings.json', 'tool_setup_seen', { value: true });
    root = createRoot(container);
    await act(async () => root.render(<App />));
    await settle();
    expect(shell.commands('open_tool_setup')).toEqual([]);
  });
});

describe('the editor state of the selection', () => {
  beforeEach(() => {
    shell.handle('allow_portable_preview', () => null);
    shell.handle('publish_settings_snapshot', () => null);
  });

  const sharedArgs = () => String((shell.commands('publish_settings_snapshot').at(-1)?.data as { argsString?: string } | undefined)?.argsString);
  const buttonNamed = (text: string) => [...container.querySelectorAll('button')].find((b) => b.textContent === text);

  async function showFrame(width: number, height: number) {
    const image = container.querySelector('img[data-testid="preview-media"]') as HTMLImageElement;
    Object.defineProperty(image, 'naturalWidth', { value: width });
    Object.defineProperty(image, 'naturalHeight', { value: height });
    await act(async () => image.dispatchEvent(new Event('load')));
  }

  it('drops the crop when another file of the same format replaces the selection', async () => {
    disk('/in/a.png', 10);
    disk('/in/b.png', 10);
    await drop(['/in/a.png']);
    await showFrame(640, 360);
    await act(async () => buttonNamed('Crop')!.click());
    const width = container.querySelector('input[data-crop="width"]') as HTMLInputElement;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    await act(async () => {
      setter.call(width, '320');
      width.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await settle();
    expect(sharedArgs()).toContain('crop=320:360:0:0');

    await drop(['/in/b.png']);
    expect(container.querySelector('[data-testid="log-line"]')!.textContent).toContain('File 1: b.png');
    expect(sharedArgs()).not.toContain('crop=');
  });

  it('hands what FFmpeg read from the shown file to the editor’s compression slider', async () => {
    // An MP4 that holds only sound: into WebM its slider sets the audio bitrate, not a video quality.
    shell.handle(
      'compression_source_headers',
      () => "Input #0, mov,mp4, from '/in/a.mp4':\n  Duration: 00:00:05.00\n  Stream #0:0: Audio: aac (LC), 48000 Hz, stereo, fltp, 128 kb/s\n",
    );
    shell.handle('video_encoder_pixel_formats', () => ({}));
    disk('/in/a.mp4', 10);
    await drop(['/in/a.mp4']);
    await options();
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    await act(async () => {
      setter.call(picker(), 'webm');
      picker().dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(async () => {
      container.querySelector('[role="option"][data-value="webm"]')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    // The header is read on its own time: the slider is moved once the window holds what it says.
    const metadata = () => (shell.commands('publish_settings_snapshot').at(-1)?.data as SettingsWindowData | undefined)?.props.sourceMetadata;
    await vi.waitFor(() => expect(metadata()?.[0]?.audioCodec).toBe('aac'), { timeout: scaled(10_000), interval: 20 });
    await settle();
    const slider = container.querySelector<HTMLInputElement>('[data-portable-preview="true"] input[type="range"][aria-label="Compression"]')!;
    await act(async () => {
      setter.call(slider, '80');
      slider.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await settle();
    expect(sharedArgs()).toContain('-b:a');
    expect(sharedArgs()).not.toContain('-crf');
  });

  it('takes the shown file out of the list with the editor\'s "Remove file"', async () => {
    disk('/in/a.png', 10);
    await drop(['/in/a.png']);
    await act(async () => container.querySelector<HTMLButtonElement>('button[aria-label="Remove file"]')!.click());
    await settle();
    expect(listed()).toEqual([]);
    expect(container.querySelector('[data-portable-preview="true"] [data-testid="editor-remove"]')).toBeNull();
  });

  it('puts the Crop button under the log when the layout asks for it, else beside the drop area', async () => {
    // Two files: the editor waits for compare mode, so the main window's own buttons stand.
    ['/in/a.png', '/in/b.png'].forEach((p) => disk(p, 10));
    await drop(['/in/a.png', '/in/b.png']);
    const placeOfActions = () => {
      const actions = container.querySelector('.converter-edit-actions')!;
      const log = container.querySelector('[data-testid="log-line"]')!;
      return log.compareDocumentPosition(actions) & Node.DOCUMENT_POSITION_FOLLOWING ? 'below the log' : 'beside the drop area';
    };
    expect(placeOfActions()).toBe('beside the drop area');
    const computed = window.getComputedStyle;
    const spy = vi.spyOn(window, 'getComputedStyle').mockImplementation((element, pseudo) => {
      const style = computed(element, pseudo);
      if ((element as HTMLElement).dataset.screen !== 'App') return style;
      return new Proxy(style, {
        get: (target, key) =>
          key === 'getPropertyValue'
            ? (name: string) => (name === '--converter-controls-below-log' ? ' 1' : target.getPropertyValue(name))
            : Reflect.get(target, key),
      });
    });
    await act(async () => window.dispatchEvent(new Event('resize')));
    expect(placeOfActions()).toBe('below the log');
    spy.mockRestore();
  });
});
