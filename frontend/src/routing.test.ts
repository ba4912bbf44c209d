import { describe, expect, it } from 'vitest';
import { pickScreen } from './routing';

describe('pickScreen', () => {
  it.each([
    ['main', '', 'App'],
    ['something-else', '', 'App'],
    ['quick', '', 'QuickApp'],
    ['quick-job-not-a-uuid', '', 'QuickApp'],
    ['quick-jobs', '', 'App'],
    ['tool-setup', '?firstRun=true&autoInstall=false&complete=false', 'SetupApp'],
    ['settings', '', 'SettingsApp'],
    ['log', '?vxl-window=update', 'LogApp'],
    ['update', '', 'UpdateApp'],
    ['right-click-setup', '', 'RightClickApp'],
    ['main', '?vxl-window=update', 'App'],
    [undefined, '?vxl-window=update', 'UpdateApp'],
    [undefined, '?vxl-window=right-click-setup', 'RightClickApp'],
    [undefined, '?vxl-window=log', 'LogApp'],
    [undefined, '?vxl-window=settings', 'App'],
    [undefined, '?vxl-window=tool-setup', 'App'],
    [undefined, '?vxl-window=quick', 'App'],
    [undefined, '', 'App'],
  ] as const)('label %j with %j shows %s', (label, search, screen) => {
    expect(pickScreen(label, search)).toBe(screen);
  });
});
