import type { ComponentOperation, OperationAnswer, OperationArgs } from './api';
import { nativeBridge } from './native';

/** Rejection text of a call made outside the shell, where no command exists. */
export const OUTSIDE_SHELL = 'Not running inside Vextrel';

/** The one test, used everywhere, of running inside the shell: its bridge object is present. */
export function insideShell(): boolean {
  return nativeBridge() !== undefined;
}

/**
 * Calls a native command or a shell component ("plugin:<component>|<operation>"). Resolves with
 * the JSON answer; rejects with the plain text the native side gave, or OUTSIDE_SHELL.
 */
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = nativeBridge();
  if (!bridge) return Promise.reject(OUTSIDE_SHELL);
  try {
    return bridge.invoke(command, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/** A shell component operation with the argument and answer shapes of the contract. */
export function call<K extends ComponentOperation>(operation: K, args: OperationArgs<K>): Promise<OperationAnswer<K>> {
  return invoke<OperationAnswer<K>>(operation, args as Record<string, unknown>);
}

/** What a listener receives: the event's name and the JSON payload (undefined for events without one). */
export interface ShellEvent<T> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

/**
 * Subscribes to an event sent to every window or to this one. Resolves to the function that
 * ends the subscription; calling it twice, or after a failure, does nothing. Outside the shell
 * no event ever arrives.
 */
export function listen<T = unknown>(event: string, handler: (event: ShellEvent<T>) => void): Promise<Unlisten> {
  const bridge = nativeBridge();
  if (!bridge) return Promise.resolve(() => {});
  try {
    const stop = bridge.listen(event, (payload) => handler({ event, payload: payload as T }));
    let active = true;
    return Promise.resolve(() => {
      if (!active) return;
      active = false;
      try {
        stop();
      } catch {
        // A failure to unsubscribe changes nothing the page could act on.
      }
    });
  } catch (error) {
    return Promise.reject(error);
  }
}

/** The text a screen shows for a failed call: the error's message, else the rejection value as text. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && 'message' in error && typeof error.message === 'string') return error.message;
  return String(error);
}
