// The suites' time scale in a test file: vite.config.ts works the factor out (from CTest's
// VXL_TEST_TIME_FACTOR, or the cores and VXL_TEST_TIME_SCALE) and provides it to every file.
import { inject } from 'vitest';

declare module 'vitest' {
  export interface ProvidedContext {
    timeFactor: number;
  }
}

/** A time limit in milliseconds written for a quiet 8-core machine, on this machine's scale. */
export const scaled = (ms: number): number => Math.ceil(ms * inject('timeFactor'));
