import { nativeBridge } from './native';

// Calls a native command. Rejects with the plain text the native side gave, or with
// "Not running inside Vextrel" outside the shell.
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = nativeBridge();
  if (!bridge) return Promise.reject('Not running inside Vextrel');
  return bridge.invoke(command, args) as Promise<T>;
}

// Subscribes to a native event; answers the function that ends the subscription.
export function listen<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  const bridge = nativeBridge();
  if (!bridge) return () => {};
  return bridge.listen(event, handler as (payload: unknown) => void);
}
