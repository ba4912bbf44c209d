// @vitest-environment jsdom
import { act, createElement } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { mountScreen } from '../testing/mountScreen';
import type { ShellEvent, Unlisten } from './invoke';

const subscriptions = vi.hoisted(() => [] as { handler: (event: ShellEvent<unknown>) => void; resolve: (stop: () => void) => void }[]);
vi.mock('./invoke', () => ({
  listen: (_event: string, handler: (event: ShellEvent<unknown>) => void) =>
    new Promise<Unlisten>((resolve) => subscriptions.push({ handler, resolve })),
}));

const { followShell, useShellEvent } = await import('./useShellEvent');

afterEach(() => {
  subscriptions.length = 0;
});

function deferred() {
  let resolve!: (stop: Unlisten) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<Unlisten>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

describe('followShell', () => {
  it.each([
    ['before the subscription stands', true],
    ['after the subscription stands', false],
  ])('unsubscribes exactly once when stopped %s', async (_, early) => {
    const pending = deferred();
    const unlisten = vi.fn();
    const stop = followShell(pending.promise);
    if (early) stop();
    pending.resolve(unlisten);
    await pending.promise;
    await Promise.resolve();
    if (!early) stop();
    stop();
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  it('reports a subscription that failed', async () => {
    const pending = deferred();
    const onError = vi.fn();
    followShell(pending.promise, onError);
    pending.reject(new Error('no bridge'));
    await pending.promise.catch(() => undefined);
    await Promise.resolve();
    expect(onError).toHaveBeenCalledWith(new Error('no bridge'));
  });
});

describe('useShellEvent', () => {
  function Follower({ onEvent }: { onEvent: (payload: unknown) => void }) {
    useShellEvent('main://open-files', ({ payload }) => onEvent(payload));
    return null;
  }

  it('gives up a subscription that answers after the component left, and hands it nothing', async () => {
    const screen = mountScreen();
    const onEvent = vi.fn();
    await act(async () => screen.root.render(createElement(Follower, { onEvent })));
    expect(subscriptions).toHaveLength(1);
    await screen.unmount();
    const unlisten = vi.fn();
    subscriptions[0]!.resolve(unlisten);
    await act(async () => undefined);
    subscriptions[0]!.handler({ event: 'main://open-files', payload: 'late' });
    expect(unlisten).toHaveBeenCalledTimes(1);
    expect(onEvent).not.toHaveBeenCalled();
  });

  it('hands each event to the latest handler while mounted', async () => {
    const screen = mountScreen();
    const first = vi.fn();
    const second = vi.fn();
    await act(async () => screen.root.render(createElement(Follower, { onEvent: first })));
    await act(async () => screen.root.render(createElement(Follower, { onEvent: second })));
    subscriptions[0]!.handler({ event: 'main://open-files', payload: ['/a.png'] });
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledWith(['/a.png']);
    expect(subscriptions).toHaveLength(1);
    await screen.unmount();
  });
});
