// @vitest-environment jsdom
import { act, useImperativeHandle, type Ref } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mountScreen, type MountedScreen } from '../testing/mountScreen';
import { STOPPED_PAUSED, useLivePreview, type LivePreviewRequest } from './useLivePreview';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const engine = vi.hoisted(() => ({
  begun: 0,
  // Each conversion waits until the test answers it with a page URL.
  conversions: [] as { args: string[]; answer: (url: string) => void; cancel: () => void }[],
  // Whether a cancel ends the conversions still waiting, as a tool's end does.
  cancelEnds: false,
}));
vi.mock('../engine/jobRunner', () => ({
  beginConversionJob: async () => {
    engine.begun += 1;
    return {
      cancel: async () => {
        if (engine.cancelEnds) for (const conversion of engine.conversions) conversion.cancel();
      },
      finish: async () => undefined,
    };
  },
}));
vi.mock('../engine/registerRoutes', () => ({ registerEveryRoute: () => undefined }));
vi.mock('../engine/batchRunner', () => ({
  convertFile: ({ args }: { args: string[] }) =>
    new Promise((resolve, reject) => {
      engine.conversions.push({
        args,
        answer: (url) => resolve({ kind: 'single', output: { url, filename: 'in.jpg' } }),
        cancel: () => reject(new DOMException('Conversion cancelled', 'AbortError')),
      });
    }),
}));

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

type Live = ReturnType<typeof useLivePreview>;
function Viewer({ args, seen, off = false }: { args: string[]; seen: { current: Live | null }; off?: boolean }) {
  seen.current = useLivePreview(off ? null : { ...request, args });
  return null;
}

let mounted: MountedScreen;
beforeEach(() => {
  engine.begun = 0;
  engine.conversions = [];
  engine.cancelEnds = false;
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

  it('does not start again a render that Convert stopped unfinished, until a setting changes', async () => {
    engine.cancelEnds = true;
    const seen: { current: Live | null } = { current: null };
    const wait = (ms: number) => act(() => new Promise((resolve) => setTimeout(resolve, ms)));
    act(() => mounted.root.render(<Viewer args={['-q', '1']} seen={seen} />));
    while (engine.conversions.length < 1) await wait(10);
    // Convert stops the render, which never answered; its own run is cancelled, and the view
    // asks for the same preview again.
    await act(() => seen.current!.stop());
    act(() => mounted.root.render(<Viewer args={['-q', '1']} seen={seen} off />));
    act(() => mounted.root.render(<Viewer args={['-q', '1']} seen={seen} />));
    await wait(200);
    expect(engine.begun).toBe(1);
    expect(seen.current).toMatchObject({ loading: false, error: STOPPED_PAUSED });

    act(() => mounted.root.render(<Viewer args={['-q', '2']} seen={seen} />));
    while (engine.conversions.length < 2) await wait(10);
    expect(engine.conversions[1]!.args).toEqual(['-q', '2']);
  });

  it('shows an output of changed arguments as out of date until the newer render answers', async () => {
    const seen: { current: Live | null } = { current: null };
    const wait = (ms: number) => act(() => new Promise((resolve) => setTimeout(resolve, ms)));
    const conversions = async (count: number) => {
      while (engine.conversions.length < count) await wait(10);
    };
    act(() => mounted.root.render(<Viewer args={['-quality', '1']} seen={seen} />));
    await conversions(1);
    await act(async () => engine.conversions[0]!.answer('blob:first'));
    expect(seen.current).toMatchObject({ output: { src: 'blob:first' }, stale: false, loading: false });

    // A second change comes while the render of the first is still converting, and its answer
    // arrives before the runner has been given the newest arguments.
    act(() => mounted.root.render(<Viewer args={['-quality', '2']} seen={seen} />));
    await conversions(2);
    act(() => mounted.root.render(<Viewer args={['-quality', '3']} seen={seen} />));
    await act(async () => engine.conversions[1]!.answer('blob:second'));
    expect(seen.current).toMatchObject({ output: { src: 'blob:second' }, stale: true, loading: true });

    await conversions(3);
    expect(engine.conversions.map((c) => c.args)).toEqual([
      ['-quality', '1'],
      ['-quality', '2'],
      ['-quality', '3'],
    ]);
    await act(async () => engine.conversions[2]!.answer('blob:third'));
    expect(seen.current).toMatchObject({ output: { src: 'blob:third' }, stale: false, loading: false });
  });
});
