import { registerTestHook } from '../shell/automation';
import type { TestConversionRequest } from './testEntry';

/**
 * Offers the engine's conversion entry to end-to-end tests under automation. The engine loads
 * only when a test calls it, so the first paint carries none of it.
 */
export function exposeEngineTestHooks(): void {
  registerTestHook('convert', async (request: TestConversionRequest) => (await import('./testEntry')).convertPaths(request));
  registerTestHook('lastFailureSentence', async () => (await import('./testEntry')).lastFailureSentence());
  registerTestHook('cancelConversion', async () => (await import('./testEntry')).cancelConversion());
}
