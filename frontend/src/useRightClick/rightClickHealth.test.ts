import { describe, expect, it, vi } from 'vitest';
import type { ShellMenuStatus } from '../shell/commands';
import { createShellMenuHealthMonitor, describeShellMenuStatus } from './rightClickHealth';

const status = (enabled: boolean, reason: string | null = null): ShellMenuStatus => ({
  platform: 'linux',
  supported: true,
  enabled,
  reason,
  places: [],
});

describe('describeShellMenuStatus', () => {
  it.each([
    [true, 'Right-click menu connected', 'Done'],
    [false, 'Reconnect the right-click menu', 'Reconnect'],
  ])('enabled %s reads %s', (enabled, title, action) => {
    expect(describeShellMenuStatus({ enabled })).toMatchObject({ title, action });
  });
});

describe('createShellMenuHealthMonitor', () => {
  it('tells about each problem once until the menu was seen connected again', async () => {
    const answers = [status(false), status(false), status(true), status(false), status(false, 'denied'), status(false, 'denied')];
    const notify = vi.fn();
    const changed = vi.fn();
    const monitor = createShellMenuHealthMonitor({ check: async () => answers.shift()!, notify, changed });
    for (let i = 0; i < 6; i++) await monitor.refresh();
    expect(notify.mock.calls.map(([s]) => (s as ShellMenuStatus).reason)).toEqual([null, null, 'denied']);
    expect(changed).toHaveBeenCalledTimes(6);
  });

  it('drops a refresh asked for while one runs, and a stopped one ends without effects', async () => {
    let release: (s: ShellMenuStatus) => void = () => {};
    const check = vi.fn(() => new Promise<ShellMenuStatus>((resolve) => (release = resolve)));
    const notify = vi.fn();
    const monitor = createShellMenuHealthMonitor({ check, notify });
    const first = monitor.refresh();
    await monitor.refresh();
    expect(check).toHaveBeenCalledTimes(1);
    monitor.stop();
    release(status(false));
    await first;
    expect(notify).not.toHaveBeenCalled();
  });

  it('never tells about an unsupported menu', async () => {
    const notify = vi.fn();
    const monitor = createShellMenuHealthMonitor({ check: async () => ({ ...status(false), supported: false }), notify });
    await monitor.refresh();
    expect(notify).not.toHaveBeenCalled();
  });
});
