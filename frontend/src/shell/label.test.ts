import { afterEach, describe, expect, it } from 'vitest';
import { windowLabel } from './label';

describe('windowLabel', () => {
  afterEach(() => {
    delete (globalThis as { __VXL__?: unknown }).__VXL__;
  });

  it('reads the label the bridge script announces', () => {
    (globalThis as { __VXL__?: unknown }).__VXL__ = { label: 'log' };
    expect(windowLabel()).toBe('log');
  });

  it('falls back outside the shell', () => {
    expect(windowLabel()).toBe('vxl-window');
  });
});
