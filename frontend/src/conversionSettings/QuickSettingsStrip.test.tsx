// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { mountScreen, type MountedScreen } from '../testing/mountScreen';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../ThemeChanger';
import { QuickSettingsStrip, type QuickSettingsStripProps } from './QuickSettingsStrip';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let mounted: MountedScreen;
let container: HTMLElement;

beforeEach(() => {
  localStorage.clear();
  window.matchMedia = vi.fn().mockReturnValue({ matches: false, addEventListener: () => {}, removeEventListener: () => {} });
  mounted = mountScreen();
  ({ container, root } = mounted);
});

afterEach(async () => {
  await mounted.unmount();
  vi.restoreAllMocks();
});

async function render(props: Partial<QuickSettingsStripProps>) {
  const onEdit = vi.fn();
  await act(async () =>
    root.render(
      <LanguageProvider>
        <QuickSettingsStrip inputFormats={['wav']} outputFormat="mp3" settings={{}} argsString="" onEdit={onEdit} {...props} />
      </LanguageProvider>,
    ),
  );
  return onEdit;
}

const strip = () => container.querySelector<HTMLElement>('[data-testid="quick-settings"]');

it('moves a row’s setting through the field edit', async () => {
  const onEdit = await render({});
  const range = strip()!.querySelector<HTMLInputElement>('input[type="range"]')!;
  expect(range.value).toBe('192');
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  await act(async () => {
    setter.call(range, '256');
    range.dispatchEvent(new Event('input', { bubbles: true }));
  });
  expect(onEdit).toHaveBeenCalledWith('b:a', 256);
});

it('shows nothing when the converter already shows the only control', async () => {
  await render({ inputFormats: ['mp4'], outputFormat: 'mp4', visibleCompressionControl: 'crf' });
  expect(strip()).toBeNull();
});

it('holds its height to the first two rows that fit', async () => {
  // Five raw toggles, 24 pixels apart, below a strip whose top is at 100.
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    const rows = this.parentElement ? [...this.parentElement.children] : [];
    const index = this.dataset.quickSetting !== undefined ? rows.indexOf(this) : -1;
    const top = index >= 0 ? 100 + index * 24 : 100;
    return { top, bottom: top + 20, left: 0, right: 0, width: 0, height: 20, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
  });
  await render({ inputFormats: ['cr2'], outputFormat: 'ico' });
  expect(strip()!.children.length).toBeGreaterThan(2);
  expect(strip()!.style.maxHeight).toBe('44px');
});
