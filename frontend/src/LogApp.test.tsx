// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import LogApp from './LogApp';
import { FakeShell } from './shell/fake';
import { resetPreferencesForTests } from './shell/preferences';
import { mountScreen, settle, stubColorScheme, type MountedScreen } from './testing/mountScreen';

let screen: MountedScreen;
let container: HTMLElement;
let shell: FakeShell;
let stored: { revision: number; text: string } | Promise<never>;

beforeEach(async () => {
  localStorage.clear();
  resetPreferencesForTests();
  stubColorScheme();
  stored = { revision: 3, text: 'stored text' };
  shell = new FakeShell('log').install();
  shell.handle('log_snapshot', () => stored);
  shell.handle('plugin:window|set_title', () => null);
  screen = mountScreen();
  container = screen.container;
});

afterEach(async () => {
  await screen.unmount();
  shell.uninstall();
});

async function render() {
  await act(async () => screen.root.render(<LogApp />));
  await settle();
  await settle();
}

const view = () => container.querySelector('pre[aria-label="Log"]') as HTMLPreElement;
const button = () => container.querySelector('footer button') as HTMLButtonElement;

describe('log screen', () => {
  it('shows the stored text, follows newer snapshots only, and titles its window', async () => {
    await render();
    expect(view().textContent).toBe('stored text');
    expect(document.title).toBe('Log');
    expect(shell.commands('plugin:window|set_title').at(-1)).toEqual({ title: 'Log' });
    await act(async () => shell.emit('log://snapshot', { revision: 3, text: 'same revision' }));
    expect(view().textContent).toBe('stored text');
    await act(async () => shell.emit('log://snapshot', { revision: 4, text: 'newer' }));
    expect(view().textContent).toBe('newer');
  });

  it('says so when there is nothing yet, with copying disabled', async () => {
    stored = { revision: 0, text: '' };
    await render();
    expect(view().textContent).toBe('No log data available.');
    expect(button().disabled).toBe(true);
  });

  it('shows nothing until the first snapshot, then what it carries', async () => {
    let answer: (snapshot: { revision: number; text: string }) => void = () => {};
    shell.handle('log_snapshot', () => new Promise((resolve) => (answer = resolve)));
    await render();
    expect(view().textContent).toBe('');
    await act(async () => answer({ revision: 0, text: '' }));
    expect(view().textContent).toBe('No log data available.');
  });

  it('shows a load failure', async () => {
    stored = Promise.reject('Read the log from the log window');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await render();
    expect(view().textContent).toBe('Couldn’t load log.');
  });

  it('copies the whole text and says so for a while; a failure shows an alert', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    await render();
    vi.useFakeTimers();
    try {
      await act(async () => button().click());
      expect(writeText).toHaveBeenCalledWith('stored text');
      expect(button().textContent).toBe('Copied');
      await act(async () => vi.advanceTimersByTime(1800));
      expect(button().textContent).toBe('Copy');
    } finally {
      vi.useRealTimers();
    }
    writeText.mockRejectedValue(new Error('denied'));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await act(async () => button().click());
    await settle();
    expect(container.querySelector('[role="alert"]')?.textContent).toBe('Couldn’t copy log.');
  });

  it('keeps following the end only while scrolled near it', async () => {
    await render();
    const pre = view();
    Object.defineProperty(pre, 'scrollHeight', { configurable: true, get: () => 1000 });
    Object.defineProperty(pre, 'clientHeight', { configurable: true, get: () => 400 });
    pre.scrollTop = 500; // 100 pixels from the end
    await act(async () => pre.dispatchEvent(new Event('scroll')));
    await act(async () => shell.emit('log://snapshot', { revision: 9, text: 'more' }));
    expect(pre.scrollTop).toBe(500);
    pre.scrollTop = 590;
    await act(async () => pre.dispatchEvent(new Event('scroll')));
    await act(async () => shell.emit('log://snapshot', { revision: 10, text: 'even more' }));
    expect(pre.scrollTop).toBe(1000);
  });
});
