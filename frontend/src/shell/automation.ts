import type { StoreOptions } from './api';
import { nativeBridge } from './native';
import { StoreHandle } from './store';

/** Entry points that end-to-end tests reach in the page; only offered under --automation. */
export interface TestHooks {
  /** A handle on a store file, as the screens use them. */
  store(path: string, options?: StoreOptions): StoreHandle;
  [name: string]: unknown;
}

declare global {
  interface Window {
    __VXL_TEST__?: TestHooks;
  }
}

/** Offers `window.__VXL_TEST__` when the bridge says the program runs under automation. */
export function exposeTestHooks(): void {
  if (nativeBridge()?.automation !== true) return;
  window.__VXL_TEST__ = { store: (path, options) => new StoreHandle(path, options) };
}

/** Adds an entry point for tests (the engine's conversion entry, ...); nothing outside automation. */
export function registerTestHook(name: string, value: unknown): void {
  if (window.__VXL_TEST__ && name !== 'store') window.__VXL_TEST__[name] = value;
}
