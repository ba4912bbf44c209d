// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CropRect } from '../../engine/fileArgs';
import { mountScreen, settle, stubColorScheme, type MountedScreen } from '../../testing/mountScreen';
import { LanguageProvider } from '../../ThemeChanger';
import { CropTool } from './CropTool';

let screen: MountedScreen;
let reported: (CropRect | null)[];
let closed: number;

beforeEach(() => {
  stubColorScheme();
  URL.createObjectURL = vi.fn(() => 'blob:crop');
  URL.revokeObjectURL = vi.fn();
  reported = [];
  closed = 0;
  screen = mountScreen();
});
afterEach(async () => screen.unmount());

// The host keeps the crop: every report comes back as the tool's crop, as in the main window.
async function open(gif = false) {
  let crop: CropRect | null = null;
  const render = () =>
    screen.root.render(
      <LanguageProvider>
        <CropTool
          file={new Blob(['x'])}
          kind="image"
          gif={gif}
          crop={crop}
          onCrop={(next) => {
            reported.push(next);
            crop = next;
            render();
          }}
          onClose={() => (closed += 1)}
        />
      </LanguageProvider>,
    );
  await act(async () => render());
  const image = screen.container.querySelector('img')!;
  expect(image.getAttribute('src')).toBe('blob:crop');
  Object.defineProperty(image, 'naturalWidth', { value: 640 });
  Object.defineProperty(image, 'naturalHeight', { value: 360 });
  await act(async () => image.dispatchEvent(new Event('load')));
  await settle();
}

const button = (text: string) => [...screen.container.querySelectorAll('button')].find((b) => b.textContent === text)!;
const field = (key: string) => (screen.container.querySelector(`[data-crop-tool=${key}]`) as HTMLInputElement).value;
const ratioSelect = () => screen.container.querySelector('select') as HTMLSelectElement;

describe('the crop tool without the editor', () => {
  it('starts on the whole frame, reported at once, and shows it in the read-only fields', async () => {
    await open();
    expect(reported).toEqual([{ x: 0, y: 0, width: 640, height: 360 }]);
    expect([field('x'), field('y'), field('width'), field('height')]).toEqual(['0', '0', '640', '360']);
    expect(screen.container.querySelector('h2')?.textContent).toBe('Crop Image');
  });

  it('a ratio reports the largest box of that shape; Apply reports it once more and closes', async () => {
    await open();
    const select = ratioSelect();
    const square = [...select.options].findIndex((o) => o.textContent === '1:1 (Square)');
    await act(async () => {
      select.value = String(square);
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(reported.at(-1)).toEqual({ x: 0, y: 0, width: 360, height: 360 });
    await act(async () => button('Apply Crop').click());
    expect(reported.at(-1)).toEqual({ x: 0, y: 0, width: 360, height: 360 });
    expect(closed).toBe(1);
  });

  it('Clear reports no crop and closes; a GIF offers free cropping only', async () => {
    await open(true);
    expect(ratioSelect().disabled).toBe(true);
    expect(screen.container.textContent).toContain('GIFs only support free cropping');
    await act(async () => button('Clear Crop').click());
    expect(reported.at(-1)).toBeNull();
    expect(closed).toBe(1);
  });
});
