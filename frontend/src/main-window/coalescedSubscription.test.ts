import { describe, expect, it } from 'vitest';
import { FlowStore } from './converterFlow';
import { subscribeCoalesced } from './coalescedSubscription';
import { QUIET_FIELDS } from './useConverterFlow';

// A hand-driven timer: `fire` runs what is due.
function timers() {
  const due = new Map<number, () => void>();
  let next = 0;
  return {
    options: {
      delayMs: 50,
      setTimer: (fn: () => void) => (due.set((next += 1), fn), next),
      clearTimer: (handle: unknown) => due.delete(handle as number),
    },
    pending: () => due.size,
    fire: () => [...due.entries()].forEach(([id, fn]) => (due.delete(id), fn())),
  };
}

const quiet = new Set(['log', 'progress'] as const);

describe('subscribeCoalesced', () => {
  it('tells a change of other fields at once and a burst of log lines once, with the latest state', () => {
    const store = new FlowStore();
    const clock = timers();
    const heard: string[] = [];
    subscribeCoalesced(store, quiet, () => heard.push(store.get().log), clock.options);
    store.dispatch({ type: 'log', line: 'a' });
    store.dispatch({ type: 'progress', percent: 10 });
    store.dispatch({ type: 'log', line: 'b' });
    expect(heard).toEqual([]);
    expect(clock.pending()).toBe(1);
    clock.fire();
    expect(heard).toEqual(['\na\nb']);
    store.dispatch({ type: 'runStarted' });
    expect(heard).toHaveLength(2);
  });

  it('a change of other fields during a burst tells the burst with it, once', () => {
    const store = new FlowStore();
    const clock = timers();
    let heard = 0;
    subscribeCoalesced(store, quiet, () => (heard += 1), clock.options);
    store.dispatch({ type: 'log', line: 'a' });
    store.dispatch({ type: 'runStarted' });
    expect(heard).toBe(1);
    expect(clock.pending()).toBe(0);
    clock.fire();
    expect(heard).toBe(1);
  });

  it('draws a Convert click’s chosen location together with the run’s start, once', () => {
    const store = new FlowStore();
    const clock = timers();
    const heard: (string | null)[] = [];
    subscribeCoalesced(store, QUIET_FIELDS, () => heard.push(store.get().lastSaveFolder), clock.options);
    store.dispatch({ type: 'locationChosen', lastSaveFolder: '/out', lastSavedFile: '/out/a.mp3' });
    expect(heard).toEqual([]);
    store.dispatch({ type: 'runStarted' });
    expect(heard).toEqual(['/out']);
    clock.fire();
    expect(heard).toEqual(['/out']);
  });

  it('ends with the subscription, a pending call included', () => {
    const store = new FlowStore();
    const clock = timers();
    let heard = 0;
    const stop = subscribeCoalesced(store, quiet, () => (heard += 1), clock.options);
    store.dispatch({ type: 'log', line: 'a' });
    stop();
    clock.fire();
    store.dispatch({ type: 'runStarted' });
    expect(heard).toBe(0);
  });
});
