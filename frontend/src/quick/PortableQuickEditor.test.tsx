// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../ThemeChanger';
import { resetMemoryLimitCacheForTests } from '../files/pathFiles';
import { CLOSE_ANSWER, CLOSE_INTERCEPT, CLOSE_REQUESTED_EVENT } from '../shell/api';
import { FakeShell, fakeFileInfo } from '../shell/fake';
import { resetMemoryDefaultForTests } from '../shell/memoryLimit';
import { resetPreferencesForTests } from '../shell/preferences';
import { PortableQuickEditor } from './PortableQuickEditor';
import { choosePortableQuickEdit } from './portableQuickEditor';
import type { QuickEditChoice } from './quickEditor';
import type { QuickAction } from './types';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 20)));

let root: Root;
let container: HTMLElement;
let shell: FakeShell;

beforeEach(async () => {
  localStorage.clear();
  resetPreferencesForTests();
  resetMemoryDefaultForTests();
  resetMemoryLimitCacheForTests();
  window.matchMedia = vi.fn().mockReturnValue({ matches: false, addEventListener: () => {}, removeEventListener: () => {} });
  shell = new FakeShell('quick').install();
  for (const op of ['set_title', 'set_size', 'set_resizable', 'center', 'show', 'set_focus', 'hide']) shell.handle(`plugin:window|${op}`, () => null);
  shell.handle('plugin:os|platform', () => 'linux');
  shell.handle(CLOSE_INTERCEPT, () => null);
  shell.handle(CLOSE_ANSWER, () => null);
  shell.handle('allow_portable_preview', () => null);
  shell.handle('remove_owned_temp_file', () => true);
  shell.handle('plugin:fs|stat', () => fakeFileInfo(4096));
  shell.handle('quick_editor_metadata', (a) =>
    (a.files as string[]).map((f) =>
      f.endsWith('.png')
        ? { temporal: false, video: false, width: 64, height: 48, poster: `/tmp/stage-temp-${f.length}.png` }
        : { temporal: true, video: true, duration: 12, width: 64, height: 48, frameRate: 25, poster: '/tmp/stage-temp-v.png' },
    ),
  );
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
  await act(async () =>
    root.render(
      <LanguageProvider>
        <PortableQuickEditor />
      </LanguageProvider>,
    ),
  );
  await settle();
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  shell.uninstall();
});

const ask = (action: QuickAction, files: string[]) => {
  const answer = choosePortableQuickEdit({ id: 'j', action, files }, {}, () => ({ args: [] }));
  const outcome: { value?: QuickEditChoice | null; error?: unknown } = {};
  answer.then(
    (value) => (outcome.value = value),
    (error: unknown) => (outcome.error = error),
  );
  return outcome;
};
const button = (text: string) => [...container.querySelectorAll('button')].find((b) => b.textContent === text);
const windowOps = () => shell.calls.filter((c) => c.command.startsWith('plugin:window|')).map((c) => [c.command.slice(14), c.args]);

describe('the right-click editor', () => {
  it('probes, removes the probe’s files, shows the window as "Crop" and cancels on Cancel', async () => {
    const first = ask({ action: 'crop' }, ['/in/a.png', '/in/b.png']);
    await settle();
    expect(shell.commands('quick_editor_metadata')).toEqual([
      { files: ['/in/a.png', '/in/b.png'], mode: 'crop', temporal: [false, false], video: [false, false] },
    ]);
    expect(shell.commands('remove_owned_temp_file')).toEqual([{ filePath: '/tmp/stage-temp-9.png' }, { filePath: '/tmp/stage-temp-9.png' }]);
    expect(windowOps()).toEqual([
      ['set_title', { title: 'Crop' }],
      ['set_size', { width: 640, height: 640 }],
      ['set_resizable', { resizable: true }],
      ['center', {}],
      ['show', {}],
      ['set_focus', {}],
    ]);
    const layout = container.querySelector('main.portable-quick-window > .converter-layout.portable-quick-layout');
    expect(layout?.getAttribute('data-portable-preview')).toBe('true');
    expect(container.querySelector('[data-testid=compare-navigation]')).not.toBeNull();
    // Crop jobs apply by leaving crop mode; the footer has only Cancel.
    expect(container.querySelector('.portable-quick-apply')).toBeNull();

    const second = ask({ action: 'crop' }, ['/in/c.png']);
    await settle();
    expect(second.error).toEqual(new Error('An editor is already open in this job'));

    await act(async () => button('Cancel')!.click());
    await settle();
    expect(first.value).toBeNull();
    expect(windowOps().at(-1)).toEqual(['hide', {}]);
    expect(container.querySelector('main')).toBeNull();
  });

  it('a close of the window is a Cancel', async () => {
    const asked = ask({ action: 'trim' }, ['/in/a.mp4']);
    await settle();
    await act(async () => shell.emit(CLOSE_REQUESTED_EVENT, { id: 7 }));
    await settle();
    expect(asked.value).toBeNull();
    expect(shell.commands(CLOSE_ANSWER)).toEqual([{ id: 7, prevent: true }]);
  });

  it('"Remove file" ends the job as a Cancel does', async () => {
    const asked = ask({ action: 'crop' }, ['/in/a.png']);
    await settle();
    const remove = container.querySelector<HTMLButtonElement>('button[aria-label="Remove file"]')!;
    expect(remove.disabled).toBe(false);
    await act(async () => remove.click());
    await settle();
    expect(asked.value).toBeNull();
    expect(windowOps().at(-1)).toEqual(['hide', {}]);
  });

  it('GIF set-up: refuses invalid settings in the alert line, then hands back the clip and look', async () => {
    const asked = ask({ action: 'convert', format: 'gif' }, ['/in/a.mp4']);
    await settle();
    expect(shell.commands('quick_editor_metadata')[0]).toMatchObject({ mode: 'trim', temporal: [true], video: [true] });
    expect(windowOps()[0]).toEqual(['set_title', { title: 'Trim' }]);
    const rate = container.querySelector<HTMLInputElement>('[data-testid=gif-settings] input')!;
    const width = container.querySelector<HTMLSelectElement>('[data-testid=gif-settings] select')!;
    expect([rate.value, width.value]).toEqual(['15', '640']);
    const type = async (element: HTMLInputElement | HTMLSelectElement, value: string) => {
      const proto = element instanceof HTMLInputElement ? HTMLInputElement.prototype : HTMLSelectElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(element, value);
      await act(async () => element.dispatchEvent(new Event(element instanceof HTMLInputElement ? 'input' : 'change', { bubbles: true })));
    };
    await type(rate, '3');
    await act(async () => button('Create GIF')!.click());
    await settle();
    expect(container.querySelector('[role=alert]')?.textContent).toBe('Choose valid GIF settings');
    expect(asked.value).toBeUndefined();

    await type(rate, '');
    await type(width, '320');
    await act(async () => button('Create GIF')!.click());
    await settle();
    expect(asked.value).toEqual({
      strength: 101,
      edits: { '/in/a.mp4': { gif: { frameRate: 15, width: '320' }, trim: { start: 0, end: 10 } } },
      compressionArgs: { '/in/a.mp4': [] },
    });
  });

  it('"Adjust…" shows "Compress" and no probe; unmounting settles an open request with none', async () => {
    const asked = ask({ action: 'compress', preset: 'adjust' }, ['/in/a.mp4']);
    await settle();
    expect(shell.commands('quick_editor_metadata')).toEqual([]);
    expect(windowOps()[0]).toEqual(['set_title', { title: 'Compress' }]);
    expect(button('Compress')?.classList.contains('portable-quick-apply')).toBe(true);
    act(() => root.unmount());
    await settle();
    expect(asked.value).toBeNull();
    root = createRoot(container);
  });

  it('a failing probe rejects the request with its sentence', async () => {
    shell.handle('quick_editor_metadata', () => {
      throw "Couldn't read the duration of /in/a.mp4";
    });
    const asked = ask({ action: 'trim' }, ['/in/a.mp4']);
    await settle();
    expect(String(asked.error)).toContain("Couldn't read the duration of /in/a.mp4");
    expect(container.querySelector('main')).toBeNull();
  });
});
