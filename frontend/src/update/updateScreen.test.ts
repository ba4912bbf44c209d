import { describe, expect, it } from 'vitest';
import { INITIAL_SNAPSHOT, isBusy, progressFigures, screenActions, screenTexts, type ScreenSnapshot } from './updateScreen';

const snap = (fields: ScreenSnapshot): ScreenSnapshot => ({ revision: 1, currentVersion: '2.0.0', ...fields });

describe('update screen texts', () => {
  it.each<[string, ScreenSnapshot, string, string[], string | null]>([
    ['before any snapshot', INITIAL_SNAPSHOT, 'Checking for updates', [], null],
    ['current', snap({ phase: 'current' }), 'You’re up to date', ['Vextrel {version}=2.0.0'], null],
    [
      'available with notes',
      snap({ phase: 'available', latestVersion: '2.1.0', notes: 'Faster' }),
      'An update is ready',
      ['Version {version}=2.1.0', 'Update now. Vextrel will install and reopen automatically.'],
      'Faster',
    ],
    [
      'available without notes or version',
      snap({ phase: 'available', latestVersion: null, notes: null }),
      'An update is ready',
      ['Update now. Vextrel will install and reopen automatically.'],
      null,
    ],
    ['downloading', snap({ phase: 'downloading', latestVersion: '2.1.0', notes: 'x' }), 'Downloading update', ['Version {version}=2.1.0'], null],
    [
      'installing',
      snap({ phase: 'installing', latestVersion: '2.1.0' }),
      'Installing update',
      ['Version {version}=2.1.0', 'Vextrel will reopen in a moment.'],
      null,
    ],
    ['error', snap({ phase: 'error' }), 'Couldn’t check for updates', ['Vextrel {version}=2.0.0'], null],
    [
      'error after an offer',
      snap({ phase: 'error', latestVersion: '2.1.0' }),
      'Couldn’t check for updates',
      ['Vextrel {version}=2.0.0', 'Version {version}=2.1.0'],
      null,
    ],
    ['error before the version is known', { phase: 'error' }, 'Couldn’t check for updates', [], null],
    ['unknown phase', snap({ phase: 'paused' as never, latestVersion: '2.1.0' }), 'An update is ready', ['Version {version}=2.1.0'], null],
  ])('%s', (_name, snapshot, heading, lines, notes) => {
    const texts = screenTexts(snapshot);
    expect(texts.heading).toBe(heading);
    expect(texts.lines.map((l) => (l.values ? `${l.text}=${Object.values(l.values).join()}` : l.text))).toEqual(lines);
    expect(texts.notes).toBe(notes);
  });
});

describe('update screen progress and actions', () => {
  it.each<[number, number | null, string, number | null]>([
    [5_767_168, 20_971_520, '5.5 / 20.0 MB', 20_971_520],
    [5_767_168, null, '5.5 MB', null],
    [0, 0, '0.0 MB', null],
  ])('%s of %s bytes', (downloaded, total, label, max) => {
    expect(progressFigures(snap({ phase: 'downloading', downloaded, total }))).toEqual({ label, value: downloaded, max });
  });

  it.each<[string, boolean, boolean, boolean, string | null, boolean]>([
    ['available', false, true, false, 'Later', false],
    ['current', false, false, false, 'Done', true],
    ['error', false, false, true, 'Done', false],
    ['paused', false, false, false, 'Done', false],
    ['available', true, false, false, null, false],
  ])('%s (command running: %s)', (phase, running, install, retry, close, primary) => {
    const actions = screenActions(phase, isBusy(phase, running));
    expect(actions.install).toBe(install);
    expect(actions.retry).toBe(retry);
    expect(actions.close?.text ?? null).toBe(close);
    expect(actions.close?.primary ?? false).toBe(primary);
  });

  it.each(['checking', 'downloading', 'verifying', 'installing'])('%s is busy and offers nothing', (phase) => {
    expect(screenActions(phase, isBusy(phase, false))).toEqual({ install: false, retry: false, close: null });
  });
});
