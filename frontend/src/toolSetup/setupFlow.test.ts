import { describe, expect, it } from 'vitest';
import type { InstallQueueState, ToolsOverview } from '../shell/toolRecords';
import { installed, overview, row } from '../testing/toolsOverview';
import {
  escapeStep,
  failedManualTools,
  initialSetup,
  primaryStep,
  retryStep,
  setupFlow,
  setupView,
  type SetupAction,
  type SetupState,
  type ToolsView,
} from './setupFlow';
import { HEADINGS } from './setupTexts';

const updatable = (source: string) => ({ ...installed(source), updateAvailable: true });

// FFmpeg (with an update) and LibreOffice (a managed copy with a download) and TeX are there;
// ImageMagick and Pandoc are missing.
function mixed(install: Partial<InstallQueueState> = {}): ToolsOverview {
  const base = overview([
    row('ffmpeg', updatable('bundle')),
    row('magick'),
    row('pandoc'),
    row('libreoffice', updatable('managed')),
    row('tex', installed('system')),
  ]);
  return { ...base, install: { ...base.install, ...install } };
}

const run = (state: SetupState, ...actions: SetupAction[]) => actions.reduce(setupFlow, state);

describe('the first overview', () => {
  it.each([
    ['plain', false, {}, ['photos', 'video', 'audio', 'documents', 'office', 'createpdf', 'pdfs', 'subtitles', 'comics'], []],
    ['automatic first run', true, {}, ['photos', 'documents'], ['ffmpeg', 'libreoffice']],
    [
      'while an install of ImageMagick and FFmpeg runs',
      false,
      { running: true, queue: ['magick', 'ffmpeg'] },
      ['photos', 'video', 'audio', 'office', 'pdfs', 'subtitles', 'comics'],
      ['ffmpeg'],
    ],
  ])('%s chooses its kinds and updates', (_, autoInstall, install, chosen, updates) => {
    const state = run(initialSetup({}), { type: 'overview', overview: mixed(install), autoInstall });
    expect(state.chosen).toEqual(chosen);
    expect(state.updates).toEqual(updates);
  });

  it('leaves the user’s choices alone when a later overview arrives', () => {
    const state = run(
      initialSetup({}),
      { type: 'overview', overview: mixed(), autoInstall: false },
      { type: 'category', id: 'video', on: false },
      { type: 'category', id: 'photos', on: true },
      { type: 'overview', overview: mixed({ running: true, queue: ['magick'] }), autoInstall: true },
    );
    expect(state.chosen).not.toContain('video');
    expect(state.chosen?.filter((id) => id === 'photos')).toEqual(['photos']);
    expect(state.updates).toEqual([]);
  });
});

it.each([
  [{}, 'choices'],
  [{ firstRun: true }, 'welcome'],
  [{ firstRun: true, autoInstall: true }, 'choices'],
  [{ firstRun: true, startComplete: true }, 'complete'],
])('opening with %o shows %s', (options, step) => {
  expect(initialSetup(options).step).toBe(step);
});

describe('the progress step', () => {
  const tools = (over: Partial<ToolsView> & { install?: Partial<InstallQueueState> }): ToolsView => ({
    overview: mixed(over.install),
    loading: false,
    error: null,
    finished: null,
    installing: false,
    ...over,
  });
  const done: InstallQueueState = { running: false, queue: ['magick', 'pandoc'], overallPercent: 100, completed: [], failed: [] };
  const choosing = (...ids: Array<'photos' | 'documents'>) => ({ ...initialSetup({}), step: 'progress' as const, chosen: ids });
  const allThere = overview(['ffmpeg', 'magick', 'pandoc', 'libreoffice', 'tex'].map((id) => row(id, installed('bundle'))));

  it.each<[string, SetupState, ToolsView, { heading: string; failedState: boolean; planDone: boolean }]>([
    [
      'running',
      choosing('photos'),
      tools({ installing: true, install: { running: true, queue: ['magick'] } }),
      { heading: HEADINGS.gettingReady, failedState: false, planDone: false },
    ],
    [
      'every tool cancelled',
      choosing('photos'),
      tools({ finished: done, install: { failed: [{ tool: 'magick', error: 'cancelled' }] } }),
      { heading: HEADINGS.cancelled, failedState: true, planDone: false },
    ],
    [
      'one tool failed',
      choosing('photos'),
      tools({
        finished: done,
        install: {
          failed: [
            { tool: 'magick', error: 'cancelled' },
            { tool: 'pandoc', error: 'bad checksum' },
          ],
        },
      }),
      { heading: HEADINGS.couldntFinish, failedState: true, planDone: false },
    ],
    [
      'finished without failures but a chosen tool still missing',
      choosing('photos'),
      tools({ finished: done }),
      { heading: HEADINGS.couldntFinish, failedState: true, planDone: false },
    ],
    ['the check failed', choosing('photos'), tools({ error: 'no answer' }), { heading: HEADINGS.couldntFinish, failedState: true, planDone: false }],
    [
      'the install was refused',
      { ...choosing('photos'), installError: 'busy' },
      tools({}),
      { heading: HEADINGS.couldntFinish, failedState: true, planDone: false },
    ],
    [
      'finished with everything there',
      choosing('photos', 'documents'),
      { ...tools({ finished: done }), overview: allThere },
      { heading: HEADINGS.gettingReady, failedState: false, planDone: true },
    ],
    [
      'finished but still checking',
      choosing('photos', 'documents'),
      { ...tools({ finished: done, loading: true }), overview: allThere },
      { heading: HEADINGS.gettingReady, failedState: false, planDone: false },
    ],
  ])('%s', (_, state, shown, expected) => {
    const view = setupView(state, shown, false);
    expect({ heading: view.heading, failedState: view.failedState, planDone: view.planDone }).toEqual(expected);
  });

  it('sends the failed known tools to the manual step, or every missing one', () => {
    expect(failedManualTools([{ tool: 'pandoc' }, { tool: 'whisper' }])).toEqual(['pandoc']);
    expect(failedManualTools([{ tool: 'whisper' }])).toBeNull();
    const state = run(choosing('photos', 'documents'), { type: 'openManual', tools: null });
    expect(setupView(state, tools({}), false).manualShown).toEqual(['magick', 'pandoc']);
  });
});

describe('the buttons and Escape', () => {
  const plan = (queued: string[], blocked: string[]) => ({ plan: { queued, blocked } }) as unknown as Parameters<typeof retryStep>[0];

  it.each([
    [{ busy: true, canInstall: true }, 'none'],
    [{ busy: false, canInstall: true }, 'install'],
    [{ busy: false, canInstall: false }, 'finish'],
  ] as const)('the primary button with %o does %s', (view, step) => {
    expect(primaryStep(view)).toBe(step);
  });

  it.each([
    [plan(['magick'], []), 'no answer', 'refresh'],
    [plan(['magick'], []), null, 'install'],
    [plan(['magick'], ['tex']), null, 'none'],
    [plan([], []), null, 'none'],
  ])('Try again after a failed install', (view, error, step) => {
    expect(retryStep(view, error)).toBe(step);
  });

  it.each([
    ['progress', false, true, 'cancel'],
    ['progress', false, false, 'none'],
    ['manual', true, false, 'none'],
    ['locate', false, false, 'choices'],
    ['choices', true, false, 'close'],
    ['complete', false, false, 'close'],
  ] as const)('Escape on %s (busy %s, installing %s) does %s', (step, busy, installing, action) => {
    expect(escapeStep(step, { busy }, installing)).toBe(action);
  });
});
