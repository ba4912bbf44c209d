// The page's view of the native bridge script (`window.__VXL__`), which the program injects
// into every window before any page script runs. Its presence is the one test of running
// inside the shell.
export interface NativeBridge {
  /** The label of the window the page runs in. */
  readonly label: string;
  /** Resolves with the JSON answer; rejects with the plain failure text. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to events sent to every window or to this one; answers the unsubscribe function. */
  listen(event: string, handler: (payload: unknown) => void): () => void;
  /** The per-process key the binary channel carries in its X-Vxl-Key header. */
  readonly invokeKey?: string;
  /** True when the program runs under --automation: the page then offers its test entry points. */
  readonly automation?: boolean;
}

export function nativeBridge(): NativeBridge | undefined {
  return (globalThis as { __VXL__?: NativeBridge }).__VXL__;
}
