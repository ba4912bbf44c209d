// The page's view of the native bridge script (`window.__VXL__`), which the program injects
// into every window before any page script runs.
export interface NativeBridge {
  readonly label: string;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

export function nativeBridge(): NativeBridge | undefined {
  return (globalThis as { __VXL__?: NativeBridge }).__VXL__;
}
