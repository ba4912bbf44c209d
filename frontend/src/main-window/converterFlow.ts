// The converter screen's flow as plain data: what a selection, a target choice, a run, a
// cancel and a save do to the screen's state, and which step a Convert click takes next. The
// view renders the state and runs the steps (dialogs, the engine, alerts); nothing here waits.
import { pickInitialTarget, type TargetChoice } from '../catalogue/recommend';
import { targetFormat, type TargetFormat } from '../catalogue/targetFormat';
import type { FormatId } from '../catalogue/types';
import type { ConversionResult } from '../engine/types';
import { textKey, type TextValues } from '../i18n/translate';
import type { KnownTool } from '../tools/toolIds';
import { NO_COMPATIBLE } from './formatOptions';
import { selectionKey } from './intake';
import { formatFileSize, sourcePaths, type FileRecord } from '../files/pathFiles';
import { extractToolError } from './toolError';

/** A first file above this size gets the large-file banner and no preview. */
export const LARGE_FILE = 20 * 1024 * 1024 * 1024;
/** How long the Convert button shows its success mark. */
export const SUCCESS_MS = 1000;

export const FLOW_TEXTS = {
  noFiles: textKey('Please select files first.'),
  noTarget: textKey('Please select an output format and then click convert'),
  someFailed: textKey('Some files failed to convert. Check the log for details.'),
  failedWith: textKey('Conversion failed:\n\n{cmdError}\n\nCheck the log for full details.'),
};

export type Phase = 'idle' | 'running' | 'cancelling';

export interface FlowState {
  records: readonly FileRecord[];
  /** The key of the last accepted selection. */
  selectionKey: string | null;
  target: TargetFormat | null;
  choice: TargetChoice | null;
  phase: Phase;
  progress: number;
  results: ConversionResult[] | null;
  saved: boolean;
  success: boolean;
  lastSaveFolder: string | null;
  lastSavedFile: string | null;
  /** The conversion log: it grows, keeping its newest LOG_LIMIT characters. */
  log: string;
  /** The tools the missing-tools prompt asks for, while it is open. */
  missingTools: KnownTool[] | null;
  /** Set by "Try anyway": the next Convert skips the tool check once. */
  skipToolCheck: boolean;
  includeTimestamps: boolean;
  /** The shared argument list as text, as last reported by the settings. */
  argsKey: string;
  /** Crop, trim or settings changed since the last run: its results no longer match them. */
  settingsChanged: boolean;
  /** What the running conversion started with, to tell whether it changed during the run. */
  runBasis: RunBasis | null;
  /** A sentence the status line shows instead of the log's last line (why a run did not start, how it ended). */
  status: AlertText | null;
}

/** The choices a run converts with that can still change while it runs. */
export interface RunBasis {
  target: TargetFormat | null;
  includeTimestamps: boolean;
  argsKey: string;
}

export const initialFlow: FlowState = {
  records: [],
  selectionKey: null,
  target: null,
  choice: null,
  phase: 'idle',
  progress: 0,
  results: null,
  saved: false,
  success: false,
  lastSaveFolder: null,
  lastSavedFile: null,
  log: '',
  missingTools: null,
  skipToolCheck: false,
  includeTimestamps: true,
  argsKey: '',
  settingsChanged: false,
  runBasis: null,
  status: null,
};

export type FlowAction =
  /** `removal`: what stays after files were taken out of the list, which logs nothing again. */
  | { type: 'select'; records: readonly FileRecord[]; limitBytes: number; removal?: boolean }
  | { type: 'offersRebuilt'; formats: readonly FormatId[]; offered: readonly FormatId[]; inputKey: string }
  | { type: 'pick'; format: FormatId; inputKey: string }
  | { type: 'log'; line: string }
  | { type: 'askTools'; tools: KnownTool[] }
  | { type: 'closeTools' }
  | { type: 'tryAnyway' }
  | { type: 'toolCheckPassed' }
  | { type: 'locationChosen'; lastSaveFolder: string | null; lastSavedFile: string | null }
  | { type: 'runStarted' }
  | { type: 'progress'; percent: number }
  | { type: 'runSucceeded'; results: ConversionResult[]; saved: boolean }
  | { type: 'successShown' }
  | { type: 'cancelRequested' }
  | { type: 'runEnded' }
  | { type: 'savedResults'; results: ConversionResult[]; lastSaveFolder: string | null; lastSavedFile: string | null; saved: boolean }
  | { type: 'timestamps'; on: boolean }
  | { type: 'status'; status: AlertText | null }
  /** A crop, the trim or the settings changed; `argsKey` is the shared argument list now. */
  | { type: 'edited'; argsKey: string };

/** The log lines an accepted selection adds. */
export function intakeLines(records: readonly FileRecord[], limitBytes: number): string[] {
  const lines: string[] = [];
  const paths = sourcePaths(records);
  if (paths.length > 0) lines.push(`Original file paths: ${paths.join(', ')}`);
  records.forEach((r, i) => lines.push(`File ${i + 1}: ${r.name} (${formatFileSize(r.size ?? 0)})`));
  const first = records[0];
  if (first && (first.size ?? 0) > LARGE_FILE) {
    lines.push(`Warning: Large file detected (${formatFileSize(first.size)}). Preview disabled to save memory.`);
  } else if (first && (first.pathBacked || (first.size ?? 0) > limitBytes)) {
    lines.push(`Preview disabled for large file (${formatFileSize(first.size)}) to save memory.`);
  }
  return lines;
}

/**
 * The log keeps its newest part within this many characters, so a batch of chatty tool runs
 * cannot grow the page without bound; the log window is sent the same text.
 */
export const LOG_LIMIT = 2_000_000;

/** The log with the lines after it; past LOG_LIMIT its oldest whole lines give way to "…". */
export function appendLines(log: string, lines: readonly string[]): string {
  const text = lines.reduce((all, line) => `${all}\n${line}`, log);
  if (text.length <= LOG_LIMIT) return text;
  // Cut to three quarters, so the next lines do not cut again at once.
  const from = text.length - Math.floor((LOG_LIMIT * 3) / 4);
  const lineStart = text.indexOf('\n', from);
  return `…${lineStart < 0 ? text.slice(from) : text.slice(lineStart)}`;
}

function select(state: FlowState, action: Extract<FlowAction, { type: 'select' }>): FlowState {
  // Files dropped, picked or handed over during a conversion are not taken.
  if (state.phase !== 'idle') return state;
  let key: string | null = null;
  if (action.records.length > 0) {
    key = selectionKey(action.records);
    if (key === state.selectionKey) return state;
  }
  return {
    ...state,
    selectionKey: key,
    // A removal lists no file anew: removing one by one from a long list would log every
    // remaining file each time.
    log: action.removal ? state.log : appendLines(state.log, intakeLines(action.records, action.limitBytes)),
    records: action.records,
    status: null,
    results: null,
    saved: false,
    progress: 0,
    lastSaveFolder: null,
    lastSavedFile: null,
  };
}

function offersRebuilt(state: FlowState, action: Extract<FlowAction, { type: 'offersRebuilt' }>): FlowState {
  if (state.records.length === 0) return state;
  const { choice } = state;
  const remembered = choice && (choice.inputKey === '' || choice.inputKey === action.inputKey) ? choice : null;
  return {
    ...state,
    target: pickInitialTarget(action.formats, action.offered, { choice: remembered }),
    // A choice made before any file was listed belongs to the first selection it meets.
    choice: remembered && remembered.inputKey === '' ? { format: remembered.format, inputKey: action.inputKey } : choice,
  };
}

export function converterFlow(state: FlowState, action: FlowAction): FlowState {
  switch (action.type) {
    case 'select':
      return select(state, action);
    case 'offersRebuilt':
      return offersRebuilt(state, action);
    case 'pick': {
      const target = targetFormat(action.format);
      return {
        ...state,
        target,
        choice: { format: target, inputKey: state.records.length > 0 ? action.inputKey : '' },
        results: null,
        lastSaveFolder: null,
        lastSavedFile: null,
      };
    }
    case 'log':
      return { ...state, log: appendLines(state.log, [action.line]) };
    case 'askTools':
      return { ...state, missingTools: action.tools };
    case 'closeTools':
      return { ...state, missingTools: null };
    case 'tryAnyway':
      return { ...state, missingTools: null, skipToolCheck: true };
    case 'toolCheckPassed':
      // Every Convert passes here: unchanged, the screen is not drawn again for it.
      return state.skipToolCheck ? { ...state, skipToolCheck: false } : state;
    case 'locationChosen':
      return { ...state, lastSaveFolder: action.lastSaveFolder, lastSavedFile: action.lastSavedFile };
    case 'runStarted':
      return {
        ...state,
        phase: 'running',
        status: null,
        results: null,
        saved: false,
        progress: 0,
        settingsChanged: false,
        runBasis: { target: state.target, includeTimestamps: state.includeTimestamps, argsKey: state.argsKey },
      };
    case 'progress':
      return { ...state, progress: action.percent };
    case 'runSucceeded':
      return { ...state, results: action.results, saved: action.saved, success: true, settingsChanged: changedDuringRun(state) };
    case 'successShown':
      return { ...state, success: false };
    case 'cancelRequested':
      return state.phase === 'running' ? { ...state, phase: 'cancelling' } : state;
    case 'runEnded':
      return { ...state, phase: 'idle' };
    case 'savedResults':
      return {
        ...state,
        results: action.results,
        lastSaveFolder: action.lastSaveFolder,
        lastSavedFile: action.lastSavedFile,
        saved: action.saved,
      };
    case 'status':
      return { ...state, status: action.status };
    case 'timestamps':
      return { ...state, includeTimestamps: action.on, settingsChanged: state.settingsChanged || state.phase === 'idle' };
    case 'edited':
      // During a run only what the run started with counts, compared when it ends.
      return { ...state, argsKey: action.argsKey, settingsChanged: state.settingsChanged || state.phase === 'idle' };
  }
}

/**
 * The results the window held before and lets go of now (new files, another target, another
 * run): those not among the results it holds next. A result saved since carries its saved path.
 */
export function resultsLetGo(before: readonly ConversionResult[] | null, after: readonly ConversionResult[] | null): ConversionResult[] {
  if (!before || before === after) return [];
  const kept = new Set((after ?? []).map((r) => ('tempFilePath' in r ? r.tempFilePath : r)));
  return before.filter((r) => !kept.has('tempFilePath' in r ? r.tempFilePath : r));
}

function changedDuringRun(state: FlowState): boolean {
  const basis = state.runBasis;
  if (!basis) return false;
  return basis.target !== state.target || basis.includeTimestamps !== state.includeTimestamps || basis.argsKey !== state.argsKey;
}

/**
 * Whether the results are offered (Save, or Saved) and Open folder with them: only while crop,
 * trim and settings are as the run used them, and Open folder once they are saved somewhere known.
 */
export function resultActions(state: FlowState): { shown: boolean; openFolder: boolean } {
  const shown = state.results !== null && !state.settingsChanged;
  return { shown, openFolder: shown && state.saved && (state.lastSaveFolder !== null || state.lastSavedFile !== null) };
}

/** A text to show in the page's alert box, with its values. */
export interface AlertText {
  text: string;
  values?: TextValues;
}

/** What a click on the Convert button does first. */
export type ConvertStep = { kind: 'cancel' } | { kind: 'alert'; alert: AlertText } | { kind: 'checkTools' } | { kind: 'prepare' };

export function convertStep(state: FlowState, { compatible, insideShell }: { compatible: boolean; insideShell: boolean }): ConvertStep {
  if (state.phase === 'running') return { kind: 'cancel' };
  if (state.records.length === 0) return { kind: 'alert', alert: { text: FLOW_TEXTS.noFiles } };
  if (!state.target) return { kind: 'alert', alert: { text: FLOW_TEXTS.noTarget } };
  if (!compatible) return { kind: 'alert', alert: { text: NO_COMPATIBLE } };
  if (!state.skipToolCheck && insideShell) return { kind: 'checkTools' };
  return { kind: 'prepare' };
}

/**
 * Whether the output location is asked before converting: always with auto-save, and for
 * path-backed or oversized files even without it (their outputs should not pass through
 * large temporary files). `explain` says to log why it is asked without auto-save.
 */
export function locationStep(
  records: readonly FileRecord[],
  { autoSave, limitBytes, insideShell }: { autoSave: boolean; limitBytes: number; insideShell: boolean },
): { ask: boolean; explain: boolean } {
  const large = records.some((r) => r.pathBacked || (r.size ?? 0) > limitBytes);
  const ask = insideShell && (autoSave || large);
  return { ask, explain: ask && !autoSave };
}

/** What the batch's outcome needs from the view. */
export interface BatchReport {
  results: readonly ConversionResult[];
  failed: number;
  /** The failed files, each with the sentence it is reported with. */
  failures?: readonly { name: string; source: string; values?: TextValues; generic?: boolean }[];
  cancelled: boolean;
  missingTools: readonly { tool?: string | null }[];
}

export type AfterRun =
  | { kind: 'none' }
  | { kind: 'promptTools'; tools: KnownTool[] }
  | { kind: 'askSetup' }
  | { kind: 'alert'; alert: AlertText }
  /** The failure alert with each file's own sentence (which names the file), translated by the view, in place of {cmdError}. */
  | { kind: 'failures'; alert: AlertText; failures: readonly { name: string; sentence: AlertText }[] };

/** How many files' sentences the failure alert lists; the log holds every one. */
export const LISTED_FAILURES = 5;

/**
 * After a finished (not cancelled) run: a tool the prompt knows opens the prompt; an unknown
 * missing tool asks whether to open setup; otherwise failures raise the failure alert, with the
 * tool's own error when the log holds one.
 */
export function afterRun(outcome: BatchReport, log: string): AfterRun {
  const known = outcome.missingTools.flatMap((m) => (m.tool ? [m.tool as KnownTool] : []));
  if (known.length > 0) return { kind: 'promptTools', tools: [...new Set(known)] };
  if (outcome.missingTools.length > 0) return { kind: 'askSetup' };
  if (outcome.failed === 0) return { kind: 'none' };
  const cmdError = extractToolError(log);
  if (cmdError) return { kind: 'alert', alert: { text: FLOW_TEXTS.failedWith, values: { cmdError } } };
  // A sentence that says what is wrong with a file says more than the log's pointer; one that
  // says only that the file failed says no more than it.
  const failures = (outcome.failures ?? []).filter((f) => !f.generic).slice(0, LISTED_FAILURES);
  if (failures.length > 0)
    return {
      kind: 'failures',
      alert: { text: FLOW_TEXTS.failedWith },
      failures: failures.map((f) => ({ name: f.name, sentence: { text: f.source, ...(f.values ? { values: f.values } : {}) } })),
    };
  return { kind: 'alert', alert: { text: FLOW_TEXTS.someFailed } };
}

/** The Convert button is disabled while cancelling, and while idle with files but no usable target. */
export function convertDisabled(state: FlowState, compatible: boolean): boolean {
  return state.phase === 'cancelling' || (state.phase === 'idle' && state.records.length > 0 && !compatible);
}

/** What the update check hears: busy while converting, or while results wait to be saved. */
export function isBusy(state: FlowState): boolean {
  return state.phase !== 'idle' || (state.results !== null && !state.saved);
}

/**
 * The flow's current state for the view and for its effects: an asynchronous step (a run, a
 * dialog) reads the state as it is when it resumes, not as it was when it started.
 */
export class FlowStore {
  private state: FlowState;
  private readonly listeners = new Set<() => void>();

  constructor(initial: FlowState = initialFlow) {
    this.state = initial;
  }

  get = (): FlowState => this.state;

  dispatch = (action: FlowAction): void => {
    const next = converterFlow(this.state, action);
    if (next === this.state) return;
    this.state = next;
    this.listeners.forEach((listener) => listener());
  };

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}
