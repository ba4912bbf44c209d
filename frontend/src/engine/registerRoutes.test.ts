import { beforeEach, describe, expect, it, vi } from 'vitest';

// Each module a window converts through, loaded on its own as that window loads it: its route
// table must hold every route the dispatcher can name.
const windows: [string, () => Promise<unknown>][] = [
  ['main window', () => import('../main-window/batch')],
  ['quick window', () => import('../quick/worker')],
  ['test entry', () => import('./testEntry')],
];

describe('route registration', () => {
  beforeEach(() => vi.resetModules());

  it.each(windows)(
    'the %s registers every route',
    async (_name, load) => {
      await load();
      const { unregisteredRoutes } = await import('./registerRoutes');
      expect(unregisteredRoutes()).toEqual([]);
    },
    60_000,
  );

  it('a module that registers nothing leaves routes missing', async () => {
    const { unregisteredRoutes } = await import('./registerRoutes');
    expect(unregisteredRoutes()).toContain('icns');
  });
});
