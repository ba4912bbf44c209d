// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../../ThemeChanger';
import { mountScreen, settle, stubColorScheme, type MountedScreen } from '../../testing/mountScreen';
import { TrimTimeline } from './TrimTimeline';

let screen: MountedScreen;
const media = { currentTime: 2, paused: true, play: vi.fn(), pause: vi.fn() };
const onTrim = vi.fn();

beforeEach(async () => {
  stubColorScheme();
  onTrim.mockClear();
  media.currentTime = 2;
  screen = mountScreen();
  await act(async () =>
    screen.root.render(
      <LanguageProvider>
        <TrimTimeline
          duration={10}
          args={[]}
          kind="video"
          src={null}
          limitBytes={1e6}
          media={() => media as unknown as HTMLMediaElement}
          disabled={false}
          onTrim={onTrim}
        />
      </LanguageProvider>,
    ),
  );
  await settle(2);
});
afterEach(async () => screen.unmount());

const key = async (k: string, extra: KeyboardEventInit = {}, target: EventTarget = window) =>
  act(async () => void target.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, ...extra })));
const lastTrim = () => onTrim.mock.calls.at(-1)?.[0];

describe('trim timeline', () => {
  it('cuts at the playhead from the keys, and undoes back to the trim as opened', async () => {
    await key('s');
    media.currentTime = 6;
    await settle(2);
    await key('C');
    expect(lastTrim()).toMatchObject({ start: 0, end: 10, cuts: [2, 6], duration: 10 });
    expect(screen.container.querySelectorAll('[data-segment]')).toHaveLength(3);
    expect(screen.container.querySelector<HTMLButtonElement>('[aria-label^=Undo]')!.disabled).toBe(false);
    await key('z', { ctrlKey: true });
    expect(lastTrim()).toMatchObject({ cuts: [2] });
    await key('z', { ctrlKey: true });
    expect(lastTrim()).toBeNull();
    await key('Z', { metaKey: true, shiftKey: true });
    expect(lastTrim()).toMatchObject({ cuts: [2] });
  });

  it('leaves keys typed into its fields alone and writes the Start field as a plain trim', async () => {
    const start = screen.container.querySelector<HTMLInputElement>('[data-trim=start]')!;
    await key('s', {}, start);
    expect(onTrim).not.toHaveBeenCalled();
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(start, '1.5');
      start.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(lastTrim()).toEqual({ start: 1.5, end: 10, duration: 8.5 });
  });
});
