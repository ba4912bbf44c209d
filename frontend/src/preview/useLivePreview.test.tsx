// @vitest-environment jsdom
import { act, useImperativeHandle, type Ref } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mountScreen, type MountedScreen } from '../testing/mountScreen';
import { useLivePreview, type LivePreviewRequest } from './useLivePreview';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const engine = vi.hoisted(() => ({ begun: 0 }));
vi.mock('../engine/jobRunner', () => ({
  beginConversionJob: async () => {
    engine.begun += 1;
    return { cancel: async () => undefined, finish: async () => undefined };
  },
}));
vi.mock('../engine/batchRunner', () => ({ convertFile: () => Promise.reject(new Error('no engine here')) }));

const request: LivePreviewRequest & { limitBytes: number } = {
  file: { name: 'in.png', size: 10 },
  path: '/in/in.png',
  format: 'jpg',
  args: [],
  temporal: false,
  large: false,
  limitBytes: 1 << 20,
};

function Probe({ handle }: { handle: Ref<{ stop: () => Promise<void> }> }) {
  const live = useLivePreview(request);
  useImperativeHandle(handle, () => ({ stop: live.stop }), [live.stop]);
  return null;
}

let mounted: MountedScreen;
beforeEach(() => {
  engine.begun = 0;
  mounted = mountScreen();
});
afterEach(async () => {
  await mounted.unmount();
});

describe('useLivePreview', () => {
  it('starts a render for a request', async () => {
    act(() => mounted.root.render(<Probe handle={{ current: null }} />));
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(engine.begun).toBe(1);
  });

  it('starts no render once stopped, even when its start was already on its way', async () => {
    const handle: { current: { stop: () => Promise<void> } | null } = { current: null };
    // The render's start waits for a timer; Convert stops the preview before it fires.
    act(() => mounted.root.render(<Probe handle={handle} />));
    await act(async () => {
      await handle.current!.stop();
    });
    await act(() => new Promise((resolve) => setTimeout(resolve, 200)));
    expect(engine.begun).toBe(0);
  });
});
