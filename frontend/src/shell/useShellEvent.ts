// Following a shell event from a component: the subscription answers later than it is asked for,
// and whoever no longer wants it may say so before it has answered.
import { useEffect, useRef } from 'react';
import { listen, type ShellEvent, type Unlisten } from './invoke';

/**
 * Holds a subscription that is still being made. The stop it answers unsubscribes at once, or
 * as soon as the subscription stands when it is called before; a failed subscription goes to
 * `onError`.
 */
export function followShell(pending: Promise<Unlisten>, onError: (error: unknown) => void = () => undefined): Unlisten {
  let stopped = false;
  let stop: Unlisten | null = null;
  pending.then((unlisten) => (stopped ? unlisten() : (stop = unlisten)), onError);
  return () => {
    if (stopped) return;
    stopped = true;
    stop?.();
  };
}

/** Calls the latest `handler` for each `event` while the component is mounted and `enabled`. */
export function useShellEvent<T = unknown>(event: string, handler: (event: ShellEvent<T>) => void, enabled = true): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!enabled) return undefined;
    // An event that arrives while the subscription is being given up is not handled.
    let active = true;
    const stop = followShell(
      listen<T>(event, (shellEvent) => active && latest.current(shellEvent)),
      (error: unknown) => console.error(`Could not listen for ${event}:`, error),
    );
    return () => {
      active = false;
      stop();
    };
  }, [event, enabled]);
}
