import { describe, expect, it } from 'vitest';
import type { ConversionResult } from '../engine/types';
import {
  afterRun,
  converterFlow,
  convertDisabled,
  convertStep,
  FlowStore,
  initialFlow,
  isBusy,
  LARGE_FILE,
  LOG_LIMIT,
  locationStep,
  resultActions,
  resultsLetGo,
  type FlowAction,
  type FlowState,
} from './converterFlow';
import { NO_COMPATIBLE } from './formatOptions';
import type { FileRecord } from '../files/pathFiles';

const MB = 1024 * 1024;
const record = (name: string, size: number, extra: Partial<FileRecord> = {}) => ({ name, size, lastModified: 1, type: '', ...extra }) as FileRecord;
const result = (filename: string): ConversionResult => ({ filename, tempFilePath: `/tmp/${filename}` }) as ConversionResult;
const run = (actions: FlowAction[], from: FlowState = initialFlow) => actions.reduce(converterFlow, from);
const select = (records: FileRecord[]): FlowAction => ({ type: 'select', records, limitBytes: 100 * MB });
const logLines = (state: FlowState) => state.log.split('\n').filter(Boolean);

const a = record('a.wav', 10);
const b = record('b.wav', 20);

describe('accepting a selection', () => {
  it('resets the per-selection state and logs the files', () => {
    const before: FlowState = {
      ...initialFlow,
      results: [result('x.mp3')],
      saved: true,
      progress: 100,
      lastSaveFolder: '/out',
      lastSavedFile: '/out/x.mp3',
    };
    const onDisk = [record('a.wav', 10, { originalPath: '/in/a.wav' }), record('b.wav', 20, { originalPath: '/in/b.wav' })];
    const state = run([select(onDisk)], before);
    expect(state).toMatchObject({
      records: onDisk,
      results: null,
      saved: false,
      progress: 0,
      lastSaveFolder: null,
      lastSavedFile: null,
    });
    expect(logLines(state)).toEqual(['Original file paths: /in/a.wav, /in/b.wav', 'File 1: a.wav (10 B)', 'File 2: b.wav (20 B)']);
  });

  it.each([
    ['the same selection twice', [select([a]), select([a])], 1],
    ['a different one after it', [select([a]), select([b])], 2],
    ['the same after the list was emptied', [select([a]), select([]), select([a])], 2],
    [
      'the same name from another folder',
      [select([record('a.wav', 10, { originalPath: '/in/a.wav' })]), select([record('a.wav', 10, { originalPath: '/x/a.wav' })])],
      2,
    ],
    ['any during a run', [{ type: 'runStarted' } as FlowAction, select([a])], 0],
    ['any while cancelling', [{ type: 'runStarted' } as FlowAction, { type: 'cancelRequested' } as FlowAction, select([a])], 0],
  ])('takes %s as often as it should', (_, actions, taken) => {
    const state = run(actions);
    expect(logLines(state).filter((l) => l.startsWith('File 1:'))).toHaveLength(taken);
  });

  it('logs nothing again when a file is removed, but still resets the per-selection state', () => {
    const c = record('c.wav', 30);
    let state = run([select([a, b, c]), { type: 'runSucceeded', results: [result('a.mp3')], saved: true } as FlowAction]);
    const logged = state.log;
    state = converterFlow(state, { type: 'select', records: [a, c], limitBytes: 100 * MB, removal: true });
    expect(state).toMatchObject({ records: [a, c], results: null, saved: false });
    expect(state.log).toBe(logged);
    // Listing the same two files afresh (a drop) is an intake, and is logged.
    state = converterFlow(state, select([c, a]));
    expect(logLines(state).slice(-2)).toEqual(['File 1: c.wav (30 B)', 'File 2: a.wav (10 B)']);
  });

  it.each([
    ['a first file over 20 GiB', record('big.mkv', LARGE_FILE + 1), 'Warning: Large file detected (20 GB). Preview disabled to save memory.'],
    ['a first file over the in-memory limit', record('big.mp4', 150 * MB), 'Preview disabled for large file (150 MB) to save memory.'],
    ['a path-backed first file', record('disk.mp4', 5 * MB, { pathBacked: true }), 'Preview disabled for large file (5 MB) to save memory.'],
    ['a small first file', record('small.mp4', 5 * MB), undefined],
  ])('logs the preview decision for %s', (_, first, line) => {
    const lines = logLines(run([select([first])]));
    expect(lines.slice(1)).toEqual(line ? [line] : []);
  });
});

describe('the target', () => {
  const offers = (offered: string[], inputKey: string): FlowAction => ({ type: 'offersRebuilt', formats: inputKey.split(','), offered, inputKey });

  it.each([
    ['takes the top offer without a choice', [], 'wav', ['mp3', 'flac'], 'mp3'],
    ['keeps a choice for the same inputs', [{ type: 'pick', format: 'flac', inputKey: 'wav' }], 'wav', ['mp3', 'flac'], 'flac'],
    ['drops a choice made for other inputs', [{ type: 'pick', format: 'flac', inputKey: 'wav' }], 'png', ['webp', 'flac'], 'webp'],
    ['falls back when the choice is no longer offered', [{ type: 'pick', format: 'flac', inputKey: 'wav' }], 'wav', ['mp3'], 'mp3'],
  ] as [string, FlowAction[], string, string[], string][])('%s', (_, before, inputKey, offered, target) => {
    const state = run([select([a]), ...before, offers(offered, inputKey)]);
    expect(state.target).toBe(target);
  });

  it('binds a choice made before any file to the first inputs it meets', () => {
    const state = run([{ type: 'pick', format: 'flac', inputKey: 'wav' }, select([a]), offers(['mp3', 'flac'], 'wav')]);
    expect(state.choice).toEqual({ format: 'flac', inputKey: 'wav' });
    expect(state.target).toBe('flac');
  });

  it('holds a target named in capitals, as a stored choice may name it, by its id', () => {
    const state = run([select([a]), { type: 'pick', format: 'FLAC', inputKey: 'wav' }]);
    expect([state.target, state.choice?.format]).toEqual(['flac', 'flac']);
  });

  it('ignores a rebuilt list while nothing is listed', () => {
    expect(run([offers(['mp3'], '')]).target).toBeNull();
  });

  it('forgets the results and the save places when another target is picked', () => {
    const before: FlowState = { ...initialFlow, records: [a], results: [result('a.mp3')], lastSaveFolder: '/out', lastSavedFile: '/out/a.mp3' };
    expect(run([{ type: 'pick', format: 'ogg', inputKey: 'wav' }], before)).toMatchObject({
      target: 'ogg',
      results: null,
      lastSaveFolder: null,
      lastSavedFile: null,
    });
  });
});

describe('a click on Convert', () => {
  const ready: FlowState = { ...initialFlow, records: [a], target: 'mp3' };
  it.each([
    ['cancels a running conversion', { ...ready, phase: 'running' }, true, { kind: 'cancel' }],
    ['asks for files first', initialFlow, true, { kind: 'alert', alert: { text: 'Please select files first.' } }],
    [
      'asks for a target',
      { ...ready, target: null },
      true,
      { kind: 'alert', alert: { text: 'Please select an output format and then click convert' } },
    ],
    ['refuses an incompatible target', ready, false, { kind: 'alert', alert: { text: NO_COMPATIBLE } }],
    ['checks the tools inside the shell', ready, true, { kind: 'checkTools' }],
    [
      'skips the check once after "Try anyway"',
      run([{ type: 'askTools', tools: ['pandoc'] }, { type: 'tryAnyway' }], ready),
      true,
      { kind: 'prepare' },
    ],
  ] as [string, FlowState, boolean, unknown][])('%s', (_, state, compatible, step) => {
    expect(convertStep(state, { compatible, insideShell: true })).toEqual(step);
  });

  it('checks the tools again after a skipped check', () => {
    const state = run([{ type: 'tryAnyway' }, { type: 'toolCheckPassed' }], ready);
    expect(convertStep(state, { compatible: true, insideShell: true })).toEqual({ kind: 'checkTools' });
  });

  it.each([
    ['auto-save', [record('a.wav', 1)], true, { ask: true, explain: false }],
    ['no auto-save, small files', [record('a.wav', 1)], false, { ask: false, explain: false }],
    ['no auto-save, a file over the limit', [record('a.wav', 1), record('b.wav', 150 * MB)], false, { ask: true, explain: true }],
    ['no auto-save, a path-backed file', [record('a.wav', 1, { pathBacked: true })], false, { ask: true, explain: true }],
  ] as [string, FileRecord[], boolean, unknown][])('asks for the output location with %s', (_, records, autoSave, expected) => {
    expect(locationStep(records, { autoSave, limitBytes: 100 * MB, insideShell: true })).toEqual(expected);
    expect(locationStep(records, { autoSave, limitBytes: 100 * MB, insideShell: false }).ask).toBe(false);
  });

  it.each([
    ['idle with a compatible target', { ...ready }, true, false],
    ['idle without a compatible target', { ...ready }, false, true],
    ['idle with nothing listed', initialFlow, false, false],
    ['running (the click cancels)', { ...ready, phase: 'running' }, false, false],
    ['cancelling', { ...ready, phase: 'cancelling' }, true, true],
  ] as [string, FlowState, boolean, boolean][])('leaves the button enabled unless it has nothing to do: %s', (_, state, compatible, disabled) => {
    expect(convertDisabled(state, compatible)).toBe(disabled);
  });
});

describe('a run', () => {
  it('keeps the newest whole lines of a log that outgrows its limit', () => {
    const line = 'x'.repeat(999);
    let state = run([select([a])]);
    for (let i = 0; i < (LOG_LIMIT / 1000) * 2; i += 1) state = converterFlow(state, { type: 'log', line: `${i} ${line}` });
    state = converterFlow(state, { type: 'log', line: 'the last line' });
    expect(state.log.length).toBeLessThanOrEqual(LOG_LIMIT);
    expect(state.log.length).toBeGreaterThan(LOG_LIMIT / 2);
    const lines = state.log.split('\n');
    expect(lines[0]).toBe('…');
    expect(lines.slice(1, -1).every((l) => l.endsWith(line) && /^\d+ x/.test(l))).toBe(true);
    expect(lines.at(-1)).toBe('the last line');
  });

  it('goes from running to results and back to idle, busy until saved', () => {
    let state = run([select([a]), { type: 'runStarted' }, { type: 'progress', percent: 50 }]);
    expect(state).toMatchObject({ phase: 'running', progress: 50, results: null });
    expect(isBusy(state)).toBe(true);
    state = run([{ type: 'runSucceeded', results: [result('a.mp3')], saved: false }, { type: 'runEnded' }], state);
    expect(state).toMatchObject({ phase: 'idle', success: true, results: [result('a.mp3')], saved: false });
    expect(isBusy(state)).toBe(true);
    state = run(
      [
        { type: 'successShown' },
        { type: 'savedResults', results: [result('a.mp3')], lastSaveFolder: '/out', lastSavedFile: '/out/a.mp3', saved: true },
      ],
      state,
    );
    expect(state).toMatchObject({ success: false, saved: true, lastSaveFolder: '/out' });
    expect(isBusy(state)).toBe(false);
  });

  it('cancels only a running conversion', () => {
    expect(run([{ type: 'cancelRequested' }]).phase).toBe('idle');
    expect(run([{ type: 'runStarted' }, { type: 'cancelRequested' }]).phase).toBe('cancelling');
    expect(run([{ type: 'runStarted' }, { type: 'cancelRequested' }, { type: 'runEnded' }]).phase).toBe('idle');
  });

  const failedLog = "\n[a.mp4] Error: x\n[a.mp4] [vf#0] No such filter: 'zoom'";
  it.each([
    ['nothing after a clean run', { failed: 0, missingTools: [] }, '', { kind: 'none' }],
    [
      'the prompt for known missing tools, once each',
      { failed: 2, missingTools: [{ tool: 'pandoc' }, { tool: 'pandoc' }, { tool: null }] },
      '',
      { kind: 'promptTools', tools: ['pandoc'] },
    ],
    ['the setup question for an unknown tool', { failed: 1, missingTools: [{ tool: null }] }, '', { kind: 'askSetup' }],
    [
      'the tool error from the log',
      { failed: 1, missingTools: [] },
      failedLog,
      {
        kind: 'alert',
        alert: { text: 'Conversion failed:\n\n{cmdError}\n\nCheck the log for full details.', values: { cmdError: "No such filter: 'zoom'" } },
      },
    ],
    [
      'the general failure alert',
      { failed: 1, missingTools: [] },
      '\n[a] Error: broken',
      { kind: 'alert', alert: { text: 'Some files failed to convert. Check the log for details.' } },
    ],
    [
      'each file’s own sentence in place of the general alert',
      { failed: 2, missingTools: [], failures: [{ name: 'bomb.png', source: 'Too big: {n}', values: { n: 256 } }] },
      '\n[bomb.png] Error: Too big: 256',
      {
        kind: 'failures',
        alert: { text: 'Conversion failed:\n\n{cmdError}\n\nCheck the log for full details.' },
        failures: [{ name: 'bomb.png', sentence: { text: 'Too big: {n}', values: { n: 256 } } }],
      },
    ],
  ])('ends with %s', (_, outcome, log, expected) => {
    expect(afterRun({ results: [], cancelled: false, ...outcome }, log)).toEqual(expected);
  });
});

describe('results after crop, trim or settings changed', () => {
  const edited = (argsKey: string): FlowAction => ({ type: 'edited', argsKey });
  const started = run([select([a]), { type: 'pick', format: 'mp3', inputKey: 'wav' }, edited('["-b:a","192k"]'), { type: 'runStarted' }]);
  const succeeded: FlowAction = { type: 'runSucceeded', results: [result('a.mp3')], saved: true };
  const savedTo: FlowAction = { type: 'locationChosen', lastSaveFolder: '/out', lastSavedFile: '/out/a.mp3' };
  const finished = run([savedTo, succeeded, { type: 'runEnded' }], started);

  it('offers Save and Open folder after a run that used the current choices', () => {
    expect(resultActions(finished)).toEqual({ shown: true, openFolder: true });
    expect(resultActions(run([{ type: 'runSucceeded', results: [result('a.mp3')], saved: true }], started))).toEqual({
      shown: true,
      openFolder: false,
    });
  });

  it.each<[string, FlowAction[]]>([
    ['a crop, trim or setting edited', [edited('["-b:a","192k","-ss","00:00:01.000"]')]],
    ['a crop of one file of a batch (the shared list unchanged)', [edited('["-b:a","192k"]')]],
    ['include timestamps toggled', [{ type: 'timestamps', on: false }]],
  ])('hides them after %s, until the next run', (_, actions) => {
    const changed = run(actions, finished);
    expect(resultActions(changed)).toEqual({ shown: false, openFolder: false });
    expect(changed.results).toEqual([result('a.mp3')]);
    const again = run([{ type: 'runStarted' }, succeeded], changed);
    expect(resultActions(again).shown).toBe(true);
  });

  it.each<[string, FlowAction[], boolean]>([
    ['the shared arguments changed', [edited('["-b:a","320k"]')], false],
    ['include timestamps toggled', [{ type: 'timestamps', on: false }], false],
    ['the target changed', [{ type: 'pick', format: 'ogg', inputKey: 'wav' }], false],
    ['a crop of one file of a batch', [edited('["-b:a","192k"]')], true],
    ['the arguments changed and changed back', [edited('["-b:a","320k"]'), edited('["-b:a","192k"]')], true],
  ])('during the run, %s: results shown = %s', (_, during, shown) => {
    expect(resultActions(run([...during, succeeded], started)).shown).toBe(shown);
  });
});

describe('FlowStore', () => {
  it('tells its listeners of real changes only and answers the latest state', () => {
    const store = new FlowStore();
    let heard = 0;
    const stop = store.subscribe(() => (heard += 1));
    store.dispatch({ type: 'log', line: 'one' });
    store.dispatch({ type: 'cancelRequested' }); // nothing runs: no change
    store.dispatch({ type: 'toolCheckPassed' }); // no check was skipped: no change
    expect(heard).toBe(1);
    expect(store.get().log).toBe('\none');
    stop();
    store.dispatch({ type: 'log', line: 'two' });
    expect(heard).toBe(1);
  });
});

describe('results the window lets go of', () => {
  const x = result('x.png');
  const y = result('y.png');
  const held = run([select([a]), { type: 'runSucceeded', results: [x, y], saved: false }]);
  const savedY = { ...y, tempFilePath: '/out/y.png' };
  it.each<[string, FlowAction, ConversionResult[]]>([
    ['new files', select([b]), [x, y]],
    ['another target', { type: 'pick', format: 'jpg', inputKey: 'wav' }, [x, y]],
    ['another run', { type: 'runStarted' }, [x, y]],
    ['a Save that failed', { type: 'savedResults', results: [x, y], lastSaveFolder: null, lastSavedFile: null, saved: false }, []],
    ['a Save of one of two', { type: 'savedResults', results: [x, savedY], lastSaveFolder: '/out', lastSavedFile: null, saved: false }, [y]],
  ])('%s', (_, action, gone) => {
    expect(resultsLetGo(held.results, converterFlow(held, action).results)).toEqual(gone);
  });
});
