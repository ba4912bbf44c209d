// Mounting a screen in jsdom for a test: a fresh container with a React root and act() switched
// on, an appearance query that stays quiet, and a way to let zero-delay work run.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { vi } from 'vitest';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** Lets `turns` rounds of zero-delay timers, and the promises queued before them, run inside act(). */
export async function settle(turns = 1): Promise<void> {
  for (let i = 0; i < turns; i += 1) await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

/** The system appearance query answers `dark` and never changes. */
export function stubColorScheme(dark = false): void {
  window.matchMedia = vi.fn().mockReturnValue({ matches: dark, addEventListener: () => {}, removeEventListener: () => {} });
}

export interface MountedScreen {
  readonly container: HTMLElement;
  readonly root: Root;
  /** Unmounts inside act() and removes the container. */
  unmount(): Promise<void>;
}

export function mountScreen(): MountedScreen {
  const container = document.createElement('div');
  document.body.append(container);
  const root = createRoot(container);
  return {
    container,
    root,
    unmount: async () => {
      await act(async () => root.unmount());
      container.remove();
    },
  };
}
