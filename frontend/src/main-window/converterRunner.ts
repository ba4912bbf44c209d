// What the converter's buttons do once clicked: Convert (the tool check, the output location,
// the previews letting go, the batch and what follows it), Save and Open folder. Plain async
// functions over the flow and what the screen hands in (dialogs, the engine, saving), so that
// each step can be driven without a page.
import type { TargetFormat } from '../catalogue/targetFormat';
import type { FormatId } from '../catalogue/types';
import type { CropRect } from '../engine/fileArgs';
import type { ActiveConversion } from '../engine/jobRunner';
import { failureText } from '../engine/errors';
import { sourcePaths, type FileRecord } from '../files/pathFiles';
import { textKey, type TextValues } from '../i18n/translate';
import { afterNextPaint } from '../shell/firstFrame';
import type { KnownTool } from '../tools/toolIds';
import type { BundleOutput } from './batch';
import type { LocationPreferences } from './saving';
import { afterRun, convertStep, locationStep, SUCCESS_MS, type AlertText, type FlowAction, type FlowState } from './converterFlow';
import type { ScopeAction } from './cropScope';
import { fitCropsToFrames } from '../PortableEditor/frameFit';
import type { Size } from '../preview/crop/cropGeometry';
import { letPreviewsGo, notStarted, type PreviewStop } from './runStart';
import { endStatus } from './statusLine';

export const RUNNER_TEXTS = {
  bundleNotSaved: textKey('Conversion succeeded, but some files could not be saved. Use Save to choose another folder.'),
  missingToolTitle: textKey('Missing Tool'),
  missingToolAsk: textKey(
    'This conversion requires {toolName}, which is not installed.\n\nWould you like to open the installation menu to install it?',
  ),
  requiredTool: textKey('required tool'),
  yes: textKey('Yes'),
  no: textKey('No'),
  saveError: textKey('Error saving files. Please try again.'),
  folderError: textKey('Error opening folder. Please navigate to it manually.'),
};

export type Translate = (text: string, values?: TextValues) => string;

// The engine and the saving code load when a conversion first needs them, after the first
// paint, so that the screen's own code stays small.
export const loadBatch = () => import('./batch');
export const loadSaving = () => import('./saving');

// The engine and the saving code are fetched once the first frame is out, so that Convert
// answers at once.
export function warmLater() {
  return afterNextPaint(() => void Promise.all([loadBatch(), loadSaving()]).catch(() => undefined));
}

/** The flow the runner reads as it resumes and moves on. */
export interface FlowHandle {
  get(): FlowState;
  dispatch(action: FlowAction): void;
}

/** What the last run made that the flow's plain data does not hold. */
export interface RunMemory {
  /** The documents that came with their media files, saved as units. */
  bundles: BundleOutput[];
  /** The record each result came from. */
  owners: number[];
  /** The run in progress, which Cancel and closing the screen stop. */
  conversion: ActiveConversion | null;
}

export interface RunnerDeps {
  flow: FlowHandle;
  memory: RunMemory;
  t: Translate;
  log: (line: string) => void;
  insideShell: boolean;
  preferences: LocationPreferences & { autoSave: boolean; limitBytes: number; concurrency: unknown };
  dialogs: {
    alert(text: string): void;
    /** The index of the button pressed; null when the dialog gave no answer. */
    ask(message: string, options: { title: string; buttons: string[] }): Promise<number | null>;
    revealItem(path: string): Promise<void>;
  };
  openSetup(): void;
  loadBatch: typeof loadBatch;
  loadSaving: typeof loadSaving;
}

/** What a Convert click reads from the screen as it stands. */
export interface ConvertRequest {
  formats: readonly FormatId[];
  compatible: boolean;
  args: string[];
  missingTools: (formats: readonly FormatId[], target: FormatId) => Promise<KnownTool[]>;
  crops: { request(action: ScopeAction): boolean; cropsForRun(): (CropRect | undefined)[] };
  previews: readonly PreviewStop[];
  frameSize: (record: FileRecord) => Promise<Size | null>;
}

const showAlert = (deps: RunnerDeps, alert: AlertText) => deps.dialogs.alert(deps.t(alert.text, alert.values));

/**
 * A Convert click, or Cancel while a run stands. A failure before the run took the conversion (a
 * module that would not load, a dialog that failed oddly) is said in the status line; once the
 * run stands, the run reports its own.
 */
export async function convert(deps: RunnerDeps, request: ConvertRequest): Promise<void> {
  try {
    await attemptConvert(deps, request);
  } catch (error) {
    deps.log(`Batch conversion error: ${failureText(error)}`);
    deps.flow.dispatch({ type: 'status', status: notStarted(deps.t(failureText(error))) });
  }
}

async function attemptConvert(deps: RunnerDeps, request: ConvertRequest): Promise<void> {
  const { flow, log } = deps;
  const { records, target } = flow.get();
  const step = convertStep(flow.get(), { compatible: request.compatible, insideShell: deps.insideShell });
  if (step.kind === 'cancel') {
    flow.dispatch({ type: 'cancelRequested' });
    await deps.memory.conversion?.cancel().catch((error: unknown) => log(`Could not stop conversion: ${failureText(error)}`));
    return;
  }
  // A crop of one file of a batch settles where it applies first; the answer resumes the click.
  if (!request.crops.request({ kind: 'convert' })) return;
  if (step.kind === 'alert') {
    // Said in the status line as well, so that it stays in view once the alert is closed.
    flow.dispatch({ type: 'status', status: step.alert });
    return showAlert(deps, step.alert);
  }
  const chosenTarget = target!;
  if (step.kind === 'checkTools') {
    try {
      const needed = await request.missingTools(request.formats, chosenTarget);
      if (needed.length > 0) return flow.dispatch({ type: 'askTools', tools: needed });
    } catch (error) {
      console.warn('Could not check the tools of this conversion:', error);
    }
  }
  flow.dispatch({ type: 'toolCheckPassed' });
  const outputPath = await askLocation(deps, records, chosenTarget);
  if (outputPath === null) return;
  // The editor's live preview and the SVG tracing hold the window's conversion slot while
  // they render; each gets a bounded wait, so that one that never lets go cannot stall the run.
  await letPreviewsGo(request.previews, { log });
  const frozenCrops = request.crops.cropsForRun();
  flow.dispatch({ type: 'runStarted' });
  try {
    await runBatch(deps, request, { records, target: chosenTarget, crops: frozenCrops, outputPath });
  } catch (error) {
    log(`Batch conversion error: ${failureText(error)}`);
  } finally {
    deps.memory.conversion = null;
    flow.dispatch({ type: 'runEnded' });
  }
}

/** The folder or file chosen before converting, when it is asked; null when the dialog was closed. */
async function askLocation(deps: RunnerDeps, records: readonly FileRecord[], target: TargetFormat) {
  const location = locationStep(records, {
    autoSave: deps.preferences.autoSave,
    limitBytes: deps.preferences.limitBytes,
    insideShell: deps.insideShell,
  });
  if (!location.ask) return undefined;
  if (location.explain) deps.log('Large file detected - choosing save location before conversion to avoid creating large temporary files');
  try {
    const { chooseOutputLocation, defaultFolder } = await deps.loadSaving();
    const folder = await defaultFolder(deps.preferences, sourcePaths(records), deps.flow.get().lastSaveFolder);
    const chosen = await chooseOutputLocation(
      records.map((r) => r.name),
      target,
      folder,
      deps.t,
    );
    if (!chosen) return null;
    deps.flow.dispatch({ type: 'locationChosen', lastSaveFolder: chosen.lastSaveFolder, lastSavedFile: chosen.lastSavedFile });
    return chosen.outputPath;
  } catch (error) {
    console.error('Could not choose the output location:', error);
    return undefined;
  }
}

/** What a run converts, fixed when Convert was clicked. */
interface RunInput {
  records: readonly FileRecord[];
  target: TargetFormat;
  crops: (CropRect | undefined)[];
  outputPath: string | undefined;
}

async function runBatch(deps: RunnerDeps, request: ConvertRequest, run: RunInput): Promise<void> {
  const { flow, log, memory, t } = deps;
  const { records, target, outputPath } = run;
  // A box given to the whole batch is fitted to each file's own frame.
  const fileCrops = await fitCropsToFrames(run.crops, (index) => request.frameSize(records[index]!));
  // Cancel pressed while the frames were read: no conversion has begun yet.
  if (flow.get().phase === 'cancelling') return log('Conversion cancelled');
  const { runConversionBatch } = await deps.loadBatch();
  const outcome = await runConversionBatch({
    records,
    target,
    args: request.args,
    crops: fileCrops,
    includeSubtitleTimestamps: flow.get().includeTimestamps,
    outputPath,
    concurrency: deps.preferences.concurrency,
    log,
    onProgress: (percent) => flow.dispatch({ type: 'progress', percent }),
    onStart: (made) => (memory.conversion = made),
  });
  if ('notStarted' in outcome) return flow.dispatch({ type: 'status', status: notStarted(t(outcome.notStarted)) });
  flow.dispatch({
    type: 'status',
    status: endStatus({
      names: records.map((r) => r.name),
      target,
      failed: outcome.failed,
      cancelled: outcome.cancelled,
      failure: outcome.failures[0],
      kept: outcome.results.filter((result) => result.sourceKept === true).length,
    }),
  });
  if (outcome.cancelled) return;
  memory.bundles = outcome.bundles;
  memory.owners = outcome.owners;
  let bundlesSaved = true;
  if (outputPath && outcome.bundles.length > 0) {
    const { saveBundles } = await deps.loadSaving();
    const stored = await saveBundles(outcome.bundles, outputPath, log);
    bundlesSaved = stored.saved;
    if (stored.lastSaveFolder) flow.dispatch({ type: 'locationChosen', lastSaveFolder: stored.lastSaveFolder, lastSavedFile: null });
  }
  if (outcome.results.length > 0) {
    flow.dispatch({ type: 'runSucceeded', results: outcome.results, saved: !!outputPath && bundlesSaved });
    setTimeout(() => flow.dispatch({ type: 'successShown' }), SUCCESS_MS);
  }
  if (outputPath && !bundlesSaved) deps.dialogs.alert(t(RUNNER_TEXTS.bundleNotSaved));
  const next = afterRun(outcome, flow.get().log);
  if (next.kind === 'promptTools') flow.dispatch({ type: 'askTools', tools: next.tools });
  else if (next.kind === 'askSetup') {
    const answer = await deps.dialogs
      .ask(t(RUNNER_TEXTS.missingToolAsk, { toolName: t(RUNNER_TEXTS.requiredTool) }), {
        title: t(RUNNER_TEXTS.missingToolTitle),
        buttons: [t(RUNNER_TEXTS.yes), t(RUNNER_TEXTS.no)],
      })
      .catch(() => null);
    if (answer === 0) deps.openSetup();
  } else if (next.kind === 'alert') showAlert(deps, next.alert);
  else if (next.kind === 'failures') {
    const cmdError = next.failures.map((f) => deps.t(f.sentence.text, f.sentence.values)).join('\n');
    showAlert(deps, { ...next.alert, values: { cmdError } });
  }
}

/** Save: the run's bundles as units (into one folder), every other result on its own. */
export async function save(deps: RunnerDeps): Promise<void> {
  const { flow, log, t } = deps;
  const { results, records, lastSaveFolder } = flow.get();
  if (!results) return;
  const paths = sourcePaths(records);
  try {
    const { defaultFolder, saveResults, saveBundlesWithDialog } = await deps.loadSaving();
    const folder = await defaultFolder(deps.preferences, paths, lastSaveFolder);
    const { bundles } = deps.memory;
    const members = new Set(bundles.flatMap((bundle) => bundle.artifacts));
    if (members.size > 0 && results.every((result) => members.has(result))) {
      const stored = await saveBundlesWithDialog(bundles, folder, log, t);
      if (!stored) return;
      flow.dispatch({ type: 'savedResults', results, lastSaveFolder: stored.lastSaveFolder, lastSavedFile: null, saved: stored.saved });
      if (!stored.saved) deps.dialogs.alert(t(RUNNER_TEXTS.saveError));
      return;
    }
    const outcome = await saveResults(results, folder, paths, log, t, bundles);
    if (!outcome) return;
    flow.dispatch({
      type: 'savedResults',
      results: outcome.results,
      lastSaveFolder: outcome.lastSaveFolder,
      lastSavedFile: outcome.lastSavedFile,
      saved: outcome.saved,
    });
    if (outcome.alert) showAlert(deps, outcome.alert);
  } catch (error) {
    log(`Error saving files: ${failureText(error)}`);
    deps.dialogs.alert(t(RUNNER_TEXTS.saveError));
  }
}

/** Open folder: the saved file shown in its folder, or the folder saved into. */
export async function openFolder(deps: RunnerDeps): Promise<void> {
  const { lastSaveFolder, lastSavedFile } = deps.flow.get();
  const shown = lastSavedFile ?? lastSaveFolder;
  if (!shown) return;
  try {
    await deps.dialogs.revealItem(shown);
    deps.log(`Opened folder: ${lastSaveFolder ?? shown}`);
  } catch (error) {
    deps.log(`Error opening folder: ${failureText(error)}`);
    deps.dialogs.alert(deps.t(RUNNER_TEXTS.folderError));
  }
}
