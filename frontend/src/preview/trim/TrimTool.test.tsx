// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../../ThemeChanger';
import { mountScreen, settle, stubColorScheme, type MountedScreen } from '../../testing/mountScreen';
import { TrimToolButton } from './TrimTool';

let screen: MountedScreen;
beforeEach(() => {
  stubColorScheme();
  screen = mountScreen();
});
afterEach(async () => screen.unmount());

const button = (text: string) => [...screen.container.querySelectorAll('button')].find((b) => b.textContent === text)!;

it('opens over the file, and Clear Trim reports no trim and closes', async () => {
  const onTrim = vi.fn();
  await act(async () =>
    screen.root.render(
      <LanguageProvider>
        <TrimToolButton kind="video" path="/videos/a.mp4" args={['-ss', '2']} limitBytes={1e6} disabled={false} onTrim={onTrim} />
      </LanguageProvider>,
    ),
  );
  await act(async () => button('Trim').click());
  await settle();
  const dialog = screen.container.querySelector('[role=dialog]')!;
  expect(dialog.getAttribute('aria-label')).toBe('Trim Video');
  // Nothing to apply before the media has told its length.
  expect(button('Apply Trim').disabled).toBe(true);
  await act(async () => button('Clear Trim').click());
  expect(onTrim).toHaveBeenCalledWith(null);
  expect(screen.container.querySelector('[role=dialog]')).toBeNull();
});
