import { describe, expect, it, vi } from 'vitest';
import type { ConversionResult } from '../engine/types';
import { sourceRecord } from '../files/pathFiles';
import type { BatchOutcome } from './batch';
import { FlowStore } from './converterFlow';
import { FILES_NOT_SAVED, SAVE_FILE_FAILED } from './saving';
import { convert, RUNNER_TEXTS, save, type ConvertRequest, type RunnerDeps } from './converterRunner';
import { STATUS_TEXTS } from './statusLine';

type Batch = Awaited<ReturnType<RunnerDeps['loadBatch']>>;
type Saving = Awaited<ReturnType<RunnerDeps['loadSaving']>>;

const result = (filename: string) => ({ filename, data: new Uint8Array(1) }) as unknown as ConversionResult;

const outcome = (over: Partial<BatchOutcome> = {}): BatchOutcome => ({
  bundles: [],
  results: [result('a.jpg')],
  owners: [0],
  failed: 0,
  failures: [],
  cancelled: false,
  missingTools: [],
  ...over,
});

/** A screen with one PNG listed and JPG picked, its engine, saving and dialogs faked. */
function screen(
  options: { batch?: Partial<Batch>; saving?: Partial<Saving>; answer?: number | null; insideShell?: boolean; autoSave?: boolean } = {},
) {
  const flow = new FlowStore();
  const record = sourceRecord(new File([new Uint8Array(4)], 'a.png'), '/in/a.png');
  flow.dispatch({ type: 'select', records: [record], limitBytes: 1 << 30 });
  flow.dispatch({ type: 'pick', format: 'jpg', inputKey: 'png' });
  const run = vi.fn(async () => outcome());
  const deps: RunnerDeps = {
    flow,
    memory: { bundles: [], owners: [], conversion: null },
    t: (text) => text,
    log: (line) => flow.dispatch({ type: 'log', line }),
    insideShell: options.insideShell ?? false,
    preferences: { autoSave: options.autoSave ?? false, limitBytes: 1 << 30, concurrency: 2, useLastOpenedLocation: true, defaultExportLocation: '' },
    dialogs: { alert: vi.fn(), ask: vi.fn(async () => options.answer ?? null), revealItem: vi.fn(async () => undefined) },
    openSetup: vi.fn(),
    loadBatch: async () => ({ runConversionBatch: run, ...options.batch }) as unknown as Batch,
    loadSaving: async () => ({ defaultFolder: async () => '/out', ...options.saving }) as unknown as Saving,
  };
  const request: ConvertRequest = {
    formats: ['png'],
    compatible: true,
    args: [],
    missingTools: async () => [],
    crops: { request: () => true, cropsForRun: () => [undefined] },
    previews: [],
    frameSize: async () => null,
  };
  return { flow, deps, request, run };
}

describe('convert', () => {
  it('runs nothing when Cancel comes while the frames are read, and leaves the screen idle', async () => {
    const { flow, deps, request, run } = screen();
    let measured!: () => void;
    request.crops.cropsForRun = () => [{ x: 0, y: 0, width: 2, height: 2 }];
    request.frameSize = () => new Promise((resolve) => (measured = () => resolve(null)));
    const converting = convert(deps, request);
    await vi.waitFor(() => expect(measured).toBeDefined());
    await convert(deps, request);
    measured();
    await converting;
    expect(run).not.toHaveBeenCalled();
    expect(flow.get().log).toContain('Conversion cancelled');
    expect(flow.get().phase).toBe('idle');
  });

  it('converts nothing when the output location dialog is closed', async () => {
    const { flow, deps, request, run } = screen({ insideShell: true, autoSave: true, saving: { chooseOutputLocation: async () => null } });
    await convert(deps, request);
    expect(run).not.toHaveBeenCalled();
    expect(flow.get().phase).toBe('idle');
  });

  it('says on the status line when the output is the source kept as it was', async () => {
    const kept = { ...result('a.jpg'), sourceKept: true } as ConversionResult;
    const { flow, deps, request } = screen({ batch: { runConversionBatch: async () => outcome({ results: [kept] }) } });
    await convert(deps, request);
    expect(flow.get().status).toEqual({ text: STATUS_TEXTS.oneKept, values: { name: 'a.png', format: 'JPG' } });
  });

  it('ends a run whose engine would not load, and logs why', async () => {
    const { flow, deps, request } = screen();
    deps.loadBatch = () => Promise.reject(new Error('chunk gone'));
    await convert(deps, request);
    expect(flow.get().log).toContain('Batch conversion error: chunk gone');
    expect(flow.get()).toMatchObject({ phase: 'idle', results: null });
  });

  it.each([
    ['a tool the prompt knows opens the prompt', [{ tool: 'pandoc', name: 'Pandoc' }], 0, ['pandoc'], false],
    ['an unknown tool asks to open setup, and Yes opens it', [{ tool: null, name: null }], 0, null, true],
    ['an unknown tool asks to open setup, and No leaves it', [{ tool: null, name: null }], 1, null, false],
  ])('after a run that missed a tool: %s', async (_, missingTools, answer, prompted, setup) => {
    const { flow, deps, request } = screen({ answer, batch: { runConversionBatch: async () => outcome({ results: [], failed: 1, missingTools }) } });
    await convert(deps, request);
    expect(flow.get().missingTools).toEqual(prompted);
    expect(deps.openSetup).toHaveBeenCalledTimes(setup ? 1 : 0);
    expect(flow.get().phase).toBe('idle');
  });
});

describe('failed files', () => {
  it('shows each file’s own sentence, translated with its values, in the alert and the status line', async () => {
    const failures = [{ name: 'bomb.png', source: '{name} is {width} pixels wide.', values: { name: 'bomb.png', width: 16000 }, generic: false }];
    const { flow, deps, request } = screen({ batch: { runConversionBatch: async () => outcome({ results: [], failed: 1, failures }) } });
    deps.t = (text, values) => `«${text.replace(/\{(\w+)\}/g, (_, key: string) => String(values?.[key] ?? `{${key}}`))}»`;
    await convert(deps, request);
    expect(deps.dialogs.alert).toHaveBeenCalledWith('«Conversion failed:\n\n«bomb.png is 16000 pixels wide.»\n\nCheck the log for full details.»');
    expect(flow.get().status).toEqual({ text: '{name} is {width} pixels wide.', values: { name: 'bomb.png', width: 16000 } });
  });

  it('points to the log when no file’s sentence says more than that it failed', async () => {
    const failures = [{ name: 'a.mp4', source: '{name} could not be converted. The log has the details.', values: { name: 'a.mp4' }, generic: true }];
    const { deps, request } = screen({ batch: { runConversionBatch: async () => outcome({ results: [], failed: 1, failures }) } });
    await convert(deps, request);
    expect(deps.dialogs.alert).toHaveBeenCalledWith('Some files failed to convert. Check the log for details.');
  });
});

describe('save', () => {
  it('saves results that all came with their media files as bundles, and says when that failed', async () => {
    const artifacts = [result('doc.html'), result('media/a.png')];
    const saveBundlesWithDialog = vi.fn(async () => ({ saved: false, lastSaveFolder: '/out', folder: '/out' }));
    const saveResults = vi.fn();
    const { flow, deps, request } = screen({
      batch: {
        runConversionBatch: async () => outcome({ results: artifacts, owners: [0, 0], bundles: [{ filename: 'doc', artifacts }] }),
      },
      saving: { saveBundlesWithDialog, saveResults },
    });
    await convert(deps, request);
    await save(deps);
    expect(saveBundlesWithDialog).toHaveBeenCalledTimes(1);
    expect(saveResults).not.toHaveBeenCalled();
    expect(flow.get()).toMatchObject({ saved: false, lastSaveFolder: '/out' });
    expect(deps.dialogs.alert).toHaveBeenCalledWith(RUNNER_TEXTS.saveError);
  });

  it('hands the bundles of a mixed run to the save of the results, so that each is saved as one unit', async () => {
    const artifacts = [result('doc.html'), result('media/a.png')];
    const bundles = [{ filename: 'doc', artifacts }];
    const results = [...artifacts, result('b.jpg')];
    const saveBundlesWithDialog = vi.fn();
    const saveResults = vi.fn(async () => ({ saved: true, lastSaveFolder: '/out', lastSavedFile: null, results }));
    const { deps, request } = screen({
      batch: { runConversionBatch: async () => outcome({ results, owners: [0, 0, 1], bundles }) },
      saving: { saveBundlesWithDialog, saveResults },
    });
    await convert(deps, request);
    await save(deps);
    expect(saveBundlesWithDialog).not.toHaveBeenCalled();
    expect(saveResults).toHaveBeenCalledWith(results, '/out', ['/in/a.png'], deps.log, deps.t, bundles);
  });

  // What the save of the results said reaches the user as an alert, its values filled in.
  it.each([
    [{ text: FILES_NOT_SAVED, values: { value: 2 } }, ['2 files failed to save. Check the log for details.']],
    [{ text: SAVE_FILE_FAILED }, ['Error saving file. Please try again.']],
    [undefined, []],
  ])('alerts %j as %j', async (alert, shown) => {
    const saveResults = vi.fn(async () => ({ saved: !alert, lastSaveFolder: '/out', lastSavedFile: null, results: [result('a.jpg')], alert }));
    const { deps, request } = screen({ saving: { saveResults } });
    deps.t = (text, values) => text.replace(/\{(\w+)\}/g, (_, name: string) => String(values?.[name]));
    await convert(deps, request);
    await save(deps);
    expect(saveResults).toHaveBeenCalledTimes(1);
    expect(vi.mocked(deps.dialogs.alert).mock.calls.map(([text]) => text)).toEqual(shown);
  });
});
