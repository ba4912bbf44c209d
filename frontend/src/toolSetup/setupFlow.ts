// The tool setup screen's flow as plain data: which step shows, what the user chose, and what
// the last locate, install or link attempt left to say. `setupView` derives everything the
// layout reads from this state and the tools overview; the runner does the waiting.
import type { InstallProgress, ToolsOverview } from '../shell/toolRecords';
import { knownTools, type KnownTool } from '../tools/toolIds';
import {
  ACTIVE_PHASES,
  canUpdateTool,
  categoryTools,
  planToolSetup,
  primaryLabel,
  shownToolName,
  toolSetupCategories,
  type CategoryId,
  type ToolSetupPlan,
} from './plan';
import { HEADINGS, T } from './setupTexts';
import type { ToolsOverviewState } from './useToolsOverview';

export type Step = 'welcome' | 'choices' | 'manual' | 'locate' | 'progress' | 'complete';

export type PreviewState = 'idle' | 'opening' | 'shown' | 'failed';

export interface SetupState {
  step: Step;
  /** The file kinds the user wants; null until the first overview decides them. */
  chosen: readonly CategoryId[] | null;
  /** The installed tools the user wants updated. */
  updates: readonly string[];
  /** Why the last install request was refused. */
  installError: string | null;
  /** The tool whose chosen executable is being tried. */
  locating: string | null;
  locateError: boolean;
  /** "Check again" on the manual step has answered at least once. */
  manualChecked: boolean;
  linkError: boolean;
  /** The tools the manual step is about; null means every missing one. */
  manualTools: readonly KnownTool[] | null;
  detailsOpen: boolean;
  /** The automatic install of a first run has had its one chance. */
  autoStarted: boolean;
  /** The window size the last step shows and how its preview went. */
  preset: string;
  preview: PreviewState;
}

export interface SetupOptions {
  firstRun?: boolean;
  autoInstall?: boolean;
  startComplete?: boolean;
}

export function initialSetup({ firstRun = false, autoInstall = false, startComplete = false }: SetupOptions): SetupState {
  return {
    step: startComplete ? 'complete' : firstRun && !autoInstall ? 'welcome' : 'choices',
    chosen: null,
    updates: [],
    installError: null,
    locating: null,
    locateError: false,
    manualChecked: false,
    linkError: false,
    manualTools: null,
    detailsOpen: false,
    autoStarted: false,
    preset: 'small-square',
    preview: 'idle',
  };
}

export type SetupAction =
  | { type: 'overview'; overview: ToolsOverview; autoInstall: boolean }
  | { type: 'show'; step: Step }
  | { type: 'openManual'; tools: readonly KnownTool[] | null }
  | { type: 'category'; id: CategoryId; on: boolean }
  | { type: 'update'; id: string; on: boolean }
  | { type: 'autoStarted' }
  | { type: 'installStarted' }
  | { type: 'installRefused'; error: string }
  | { type: 'installRunning' }
  | { type: 'failuresShown' }
  | { type: 'details'; open: boolean }
  | { type: 'locateStarted' }
  | { type: 'locating'; tool: string }
  | { type: 'locateEnded'; ok: boolean }
  | { type: 'manualChecked' }
  | { type: 'linkFailed' }
  | { type: 'previewStarted'; preset: string }
  | { type: 'previewEnded'; ok: boolean };

function toggled<T>(list: readonly T[], item: T, on: boolean): T[] {
  const rest = list.filter((entry) => entry !== item);
  return on ? [...rest, item] : rest;
}

/**
 * The choices the first overview makes: while an install runs, the kinds that install covers;
 * an automatic first run, photos and documents with every update; otherwise every kind.
 */
function firstChoices(state: SetupState, overview: ToolsOverview, autoInstall: boolean): SetupState {
  const running = overview.install.running ? overview.install.queue : null;
  const all = toolSetupCategories.map((category) => category.id);
  const chosen = running
    ? toolSetupCategories
        .filter((category) =>
          categoryTools(category)
            .filter((tool) => !overview.tools.find((row) => row.id === tool)?.installed)
            .every((tool) => running.includes(tool)),
        )
        .map((category) => category.id)
    : autoInstall
      ? (['photos', 'documents'] as CategoryId[])
      : all;
  const updatable = overview.tools.filter(canUpdateTool).map((tool) => tool.id);
  return { ...state, chosen, updates: autoInstall ? updatable : updatable.filter((id) => running?.includes(id)) };
}

export function setupFlow(state: SetupState, action: SetupAction): SetupState {
  switch (action.type) {
    case 'overview':
      return state.chosen ? state : firstChoices(state, action.overview, action.autoInstall);
    case 'show':
      return { ...state, step: action.step };
    case 'openManual':
      return { ...state, step: 'manual', manualTools: action.tools };
    case 'category':
      return { ...state, chosen: toggled(state.chosen ?? [], action.id, action.on) };
    case 'update':
      return { ...state, updates: toggled(state.updates, action.id, action.on) };
    case 'autoStarted':
      return { ...state, autoStarted: true };
    case 'installStarted':
      return { ...state, installError: null, step: 'progress' };
    case 'installRefused':
      return { ...state, installError: action.error };
    case 'installRunning':
      return { ...state, step: 'progress' };
    case 'failuresShown':
      return { ...state, detailsOpen: true };
    case 'details':
      return { ...state, detailsOpen: action.open };
    case 'locateStarted':
      return { ...state, locateError: false };
    case 'locating':
      return { ...state, locating: action.tool };
    case 'locateEnded':
      return { ...state, locating: null, locateError: !action.ok };
    case 'manualChecked':
      return { ...state, manualChecked: true };
    case 'linkFailed':
      return { ...state, linkError: true };
    case 'previewStarted':
      return { ...state, preset: action.preset, preview: 'opening' };
    case 'previewEnded':
      return { ...state, preview: action.ok ? 'shown' : 'failed' };
  }
}

/** What the overview hook tells the screen. */
export type ToolsView = Pick<ToolsOverviewState, 'overview' | 'loading' | 'error' | 'finished' | 'installing'>;

export interface SetupView {
  plan: ToolSetupPlan;
  failures: { tool: string; error: string }[];
  /** A check, an install or a locate is under way: the controls that start another wait. */
  busy: boolean;
  /** Everything the choices need is installed and nothing more is queued or failed. */
  planDone: boolean;
  canInstall: boolean;
  /** The progress step shows what went wrong instead of the progress. */
  failedState: boolean;
  allCancelled: boolean;
  heading: string;
  primaryLabel: string;
  /** The tools the details list names. */
  relevant: KnownTool[];
  /** The tools the manual step is about. */
  manualShown: readonly KnownTool[];
  linux: boolean;
}

export function setupView(state: SetupState, tools: ToolsView, firstRun: boolean): SetupView {
  const { overview, loading, error, finished, installing } = tools;
  const plan = planToolSetup(new Set(state.chosen ?? []), overview, new Set(state.updates));
  const install = overview?.install;
  const failures = install && !install.running ? install.failed : [];
  const busy = loading || installing || state.locating !== null;
  const planDone = !!finished && !busy && !error && failures.length === 0 && plan.missing.length === 0 && plan.queued.length === 0;
  const canInstall = !error && plan.blocked.length === 0 && plan.queued.length > 0;
  const failedState = !installing && !loading && (failures.length > 0 || !!state.installError || !!error || (!!finished && !planDone));
  const allCancelled = failures.length > 0 && failures.every((failure) => failure.error === 'cancelled');
  const stepHeadings: Record<Exclude<Step, 'progress'>, string> = {
    welcome: HEADINGS.welcome,
    choices: HEADINGS.choose,
    manual: HEADINGS.manual,
    locate: HEADINGS.locate,
    // The last step does not say "ready" while the chosen file kinds still lack a tool.
    complete: plan.missing.length > 0 ? HEADINGS.completeMissing : HEADINGS.complete,
  };
  const heading =
    state.step !== 'progress'
      ? stepHeadings[state.step]
      : failedState
        ? allCancelled
          ? HEADINGS.cancelled
          : HEADINGS.couldntFinish
        : HEADINGS.gettingReady;
  const label = primaryLabel({
    installing,
    queued: canInstall ? plan.queued : [],
    overview,
    lastRunFailed: failures.length > 0,
    everyCategorySupportedOrChosen: toolSetupCategories.every((c) => plan.states[c.id].supported || plan.states[c.id].checked),
    firstRun,
  });
  const relevant = knownTools.filter((id) => {
    const row = overview?.tools.find((tool) => tool.id === id);
    return plan.available.includes(id) || plan.missing.includes(id) || install?.queue.includes(id) || (row && canUpdateTool(row));
  });
  return {
    plan,
    failures,
    busy,
    planDone,
    canInstall,
    failedState,
    allCancelled,
    heading,
    primaryLabel: label,
    relevant,
    manualShown: state.manualTools ?? plan.missing,
    linux: (overview?.platform ?? '').startsWith('linux'),
  };
}

/** What Escape does on each step: cancel a running install, leave a side step, or close. */
export function escapeStep(step: Step, view: Pick<SetupView, 'busy'>, installing: boolean): 'cancel' | 'choices' | 'close' | 'none' {
  if (step === 'progress') return installing ? 'cancel' : 'none';
  if (step === 'locate' || step === 'manual') return view.busy ? 'none' : 'choices';
  return 'close';
}

/** What the primary button does: nothing while busy, install the plan, or go on without downloads. */
export function primaryStep(view: Pick<SetupView, 'busy' | 'canInstall'>): 'none' | 'install' | 'finish' {
  if (view.busy) return 'none';
  return view.canInstall ? 'install' : 'finish';
}

/** What "Try again" on a failed install does: check again after a failed check, else install anew when it can. */
export function retryStep(view: Pick<SetupView, 'plan'>, error: string | null): 'refresh' | 'install' | 'none' {
  if (error) return 'refresh';
  return view.plan.queued.length > 0 && view.plan.blocked.length === 0 ? 'install' : 'none';
}

/** The tools a failed install sends to the manual step: the failed known ones, or every missing one. */
export function failedManualTools(failures: readonly { tool: string }[]): KnownTool[] | null {
  const failed = failures.map((f) => f.tool).filter((id): id is KnownTool => (knownTools as readonly string[]).includes(id));
  return failed.length > 0 ? failed : null;
}

/** What the running install does now, in one line. */
export function currentActivity(overview: ToolsOverview | null, progress: Record<string, InstallProgress>): { text: string; tool?: string } {
  const current = overview?.install.current ?? Object.values(progress).find((p) => ACTIVE_PHASES.includes(p.phase));
  switch (current?.phase) {
    case 'downloading':
      return { text: T.downloadingTool, tool: shownToolName(current.tool, overview) };
    case 'verifying':
      return { text: T.checkingDownload };
    case 'installing':
      return { text: T.installingNow };
    case 'checking':
      return { text: T.testing };
    default:
      return { text: T.finishing };
  }
}
