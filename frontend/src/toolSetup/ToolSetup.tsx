import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { LanguageSelector, useLanguage } from '../ThemeChanger';
import { textKey } from '../i18n/translate';
import { callCommand } from '../shell/commands';
import { dialog, opener } from '../shell/components';
import { settingsStore } from '../shell/preferences';
import { errorText } from '../shell/invoke';
import { formatDownloadSize } from '../tools/text';
import { knownTools, type KnownTool } from '../tools/toolIds';
import {
  ACTIVE_PHASES,
  canUpdateTool,
  categoryTools,
  coveredLines,
  planToolSetup,
  primaryLabel,
  programName,
  setupTools,
  shownToolName,
  toolSetupCategories,
  type CategoryId,
} from './plan';
import { RightClickMenuSettings } from '../RightClickMenuSettings';
import { useShellMenuStatus } from '../useRightClick';
import { installCommand } from './systemPackages';
import { ToolProgressLine } from './ToolProgressLine';
import { useToolsOverview } from './useToolsOverview';

const T = {
  welcome: textKey('Welcome to Vextrel'),
  ready: textKey('Let’s get ready to convert your files.'),
  next: textKey('Next'),
  choose: textKey('Choose the files you need to convert'),
  checking: textKey('Checking {tools}…'),
  checkingInstalled: textKey('Checking installed tools...'),
  checkFailed: textKey("Couldn't check installed tools."),
  tryAgain: textKey('Try again'),
  downloadFailed: textKey("Couldn't download tools. Try again or locate installed tools."),
  downloadsAvailable: textKey('Downloads available'),
  updatesAvailable: textKey('Updates available'),
  downloadTool: textKey('Download {tool}'),
  updateTool: textKey('Update {tool}'),
  fileTypes: textKey('File types'),
  alreadySupported: textKey('Already supported'),
  alreadyAvailable: textKey('Already available'),
  details: textKey('Installation details'),
  toDownload: textKey('To download'),
  needsManual: textKey('Needs manual install'),
  noDownload: textKey('No download needed'),
  someManual: textKey('Some tools need to be installed manually.'),
  allSet: textKey('All set! {count} conversions are ready.'),
  conversions: textKey('{count} conversions'),
  locateInstalled: textKey('Locate installed tools…'),
  installManually: textKey('Install manually…'),
  sources: textKey('Source and licenses'),
  gettingReady: textKey('Getting things ready'),
  couldntFinish: textKey('Setup couldn’t finish'),
  cancelledHeading: textKey('Installation cancelled'),
  onTheWay: textKey('More formats are on the way…'),
  downloadingTool: textKey('Downloading {tool}…'),
  checkingDownload: textKey('Checking the download…'),
  installingNow: textKey('Installing…'),
  testing: textKey('Testing…'),
  finishing: textKey('Finishing…'),
  failedHint: textKey('Try again, or use the manual installation steps for your computer.'),
  cancel: textKey('Cancel'),
  backToChoices: textKey('Back to choices'),
  manualHeading: textKey('Install tools manually'),
  manualRun: textKey('Run the downloaded installers. For portable tools, extract them and use Locate installed tools to select the executable.'),
  texPackages: textKey('TeX may need additional packages for some documents.'),
  checkAgain: textKey('Check again'),
  stillMissing: textKey('Some tools are still missing. Check the installation or locate them manually.'),
  selectedAvailable: textKey('The selected tools are available.'),
  linkFailed: textKey("Couldn't open the link."),
  locateHeading: textKey('Locate installed tools'),
  locate: textKey('Locate…'),
  locateTool: textKey('Locate {tool}…'),
  locateFailed: textKey("Couldn't use this tool. Choose a working executable and try again."),
  done: textKey('Done'),
  youAreReady: textKey('You’re ready'),
  chooseWindow: textKey('Choose your window. Try a size to see it beside setup.'),
  windowSize: textKey('Window size'),
  opening: textKey('Opening your window…'),
  resizeLater: textKey('You can resize it any time. We’ll remember your choice.'),
  previewFailed: textKey('Couldn’t preview that window size.'),
  rightClickTitle: textKey('Or just right click any file'),
  windowsMoreOptions: textKey('On Windows 11, choose Show more options to find Convert to and Compress.'),
  menuSetupFailed: textKey('Couldn’t set up the right-click menu.'),
  noCatalogue: textKey('Tool downloads aren’t set up for this copy of Vextrel. Install the tools from your distribution instead.'),
  systemPackages: textKey('Install them with your system’s package manager:'),
  softwareManager: textKey('Install them with your distribution’s software manager.'),
  thenCheckAgain: textKey('After installing, choose Check again.'),
};

const PRESETS = [
  { id: 'small-square', label: textKey('Small square'), note: textKey('Recommended'), w: 28, h: 28 },
  { id: 'original', label: textKey('Wide'), note: textKey('The classic layout'), w: 40, h: 24 },
  { id: 'square', label: textKey('Large square'), note: textKey('More room for previews'), w: 34, h: 34 },
] as const;

/** The tools' official download pages, for the manual step. */
const DOWNLOAD_PAGES: Record<KnownTool, { label: string; url: string }> = {
  ffmpeg: { label: 'FFmpeg', url: 'https://ffmpeg.org/download.html' },
  magick: { label: 'ImageMagick 7', url: 'https://imagemagick.org/script/download.php' },
  pandoc: { label: 'Pandoc', url: 'https://pandoc.org/installing.html' },
  libreoffice: { label: 'LibreOffice', url: 'https://www.libreoffice.org/download/download-libreoffice/' },
  tex: { label: 'MiKTeX', url: 'https://miktex.org/download' },
};

type Step = 'welcome' | 'choices' | 'manual' | 'locate' | 'progress' | 'complete';

export interface ToolSetupProps {
  onClose: () => void;
  firstRun?: boolean;
  autoInstall?: boolean;
  startComplete?: boolean;
}

const formatCount = (count: number) => new Intl.NumberFormat(document.documentElement.lang || undefined).format(count);

/** The tool setup screen: pick file kinds, install what they need, and finish. */
export function ToolSetup({ onClose, firstRun = false, autoInstall = false, startComplete = false }: ToolSetupProps) {
  const { t } = useLanguage();
  const tools = useToolsOverview();
  const { overview, loading, error, progress, checkingTools, finished, installing } = tools;
  const [step, setStep] = useState<Step>(startComplete ? 'complete' : firstRun && !autoInstall ? 'welcome' : 'choices');
  const [chosen, setChosen] = useState<Set<CategoryId> | null>(null);
  const [updates, setUpdates] = useState<Set<string>>(new Set());
  const [installError, setInstallError] = useState<string | null>(null);
  const [locating, setLocating] = useState<string | null>(null);
  const [locateError, setLocateError] = useState(false);
  const [manualChecked, setManualChecked] = useState(false);
  const [linkError, setLinkError] = useState(false);
  const [manualTools, setManualTools] = useState<KnownTool[] | null>(null);
  const [detailsOpen, setDetailsOpen] = useState(false);
  const autoStarted = useRef(false);
  const sheet = useRef<HTMLElement>(null);

  const plan = useMemo(() => planToolSetup(chosen ?? new Set(), overview, updates), [chosen, overview, updates]);
  const install = overview?.install;
  const failures = install && !install.running ? install.failed : [];
  const busy = loading || installing || locating !== null;

  // The first overview decides the initial choices.
  useEffect(() => {
    if (!overview || chosen) return;
    const running = overview.install.running ? overview.install.queue : null;
    const all = toolSetupCategories.map((category) => category.id);
    const pick = running
      ? all.filter((id) => {
          const category = toolSetupCategories.find((c) => c.id === id)!;
          const missing = categoryTools(category).filter((tool) => !overview.tools.find((row) => row.id === tool)?.installed);
          return missing.every((tool) => running.includes(tool));
        })
      : autoInstall
        ? (['photos', 'documents'] as CategoryId[])
        : all;
    setChosen(new Set(pick));
    const updatable = overview.tools.filter(canUpdateTool).map((tool) => tool.id);
    setUpdates(new Set(autoInstall ? updatable : updatable.filter((id) => running?.includes(id))));
  }, [overview, chosen, autoInstall]);

  const startInstall = (queued: readonly string[]) => {
    setInstallError(null);
    setStep('progress');
    tools.install([...queued]).catch((failure: unknown) => setInstallError(errorText(failure)));
  };

  useEffect(() => {
    if (!autoInstall || autoStarted.current || !chosen || loading || error) return;
    autoStarted.current = true;
    if (!installing && plan.queued.length > 0) startInstall(plan.queued);
  });

  useEffect(() => {
    if (installing) setStep('progress');
  }, [installing]);
  useEffect(() => {
    if (failures.length > 0) setDetailsOpen(true);
  }, [failures.length]);

  const planDone = !!finished && !busy && !error && failures.length === 0 && plan.missing.length === 0 && plan.queued.length === 0;
  useEffect(() => {
    if (planDone && step === 'progress') {
      if (firstRun) setStep('complete');
      else onClose();
    }
  }, [planDone, step, firstRun, onClose]);

  useEffect(() => {
    sheet.current?.focus();
  }, [step]);

  // Setup never holds the user: without downloads (a tool to install by hand, no catalogue, a
  // failed check) the same button goes on to the main window.
  const finish = () => (firstRun ? setStep('complete') : onClose());
  const canInstall = !error && plan.blocked.length === 0 && plan.queued.length > 0;
  const primary = () => {
    if (busy) return;
    if (!canInstall) return finish();
    startInstall(plan.queued);
  };

  const locateOne = async (tool: string) => {
    setLocateError(false);
    try {
      const path = await dialog.open({ title: t(T.locateTool, { tool: programName(tool) }), multiple: false, directory: false });
      if (typeof path !== 'string') return;
      setLocating(tool);
      const accepted = await callCommand('validate_tool_path', { tool, path });
      const store = settingsStore();
      await store.set(`${tool}_install_location`, { value: accepted.path });
      await store.save();
      await callCommand('forget_detected_tools');
      const fresh = await tools.refresh(true);
      if (!fresh?.tools.find((row) => row.id === tool)?.installed) throw new Error('still not installed');
    } catch (failure) {
      console.warn('Could not use the chosen tool:', failure);
      setLocateError(true);
    } finally {
      setLocating(null);
    }
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape' || (event.target as HTMLElement).tagName === 'SELECT') return;
    event.preventDefault();
    if (step === 'progress') {
      if (installing) void tools.cancel();
    } else if (step === 'locate' || step === 'manual') {
      if (!busy) setStep('choices');
    } else {
      onClose();
    }
  };

  const failedState = !installing && !loading && (failures.length > 0 || !!installError || !!error || (!!finished && !planDone));
  const allCancelled = failures.length > 0 && failures.every((failure) => failure.error === 'cancelled');
  const heading =
    step === 'welcome'
      ? T.welcome
      : step === 'choices'
        ? T.choose
        : step === 'manual'
          ? T.manualHeading
          : step === 'locate'
            ? T.locateHeading
            : step === 'complete'
              ? T.youAreReady
              : failedState
                ? allCancelled
                  ? T.cancelledHeading
                  : T.couldntFinish
                : T.gettingReady;
  const linux = (overview?.platform ?? '').startsWith('linux');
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
  const missingShown = manualTools ?? plan.missing;

  return (
    <section
      ref={sheet}
      tabIndex={-1}
      aria-labelledby="tool-setup-heading"
      onKeyDown={onKeyDown}
      data-step={step}
      className="flex min-h-dvh flex-col gap-3 bg-base-100 p-5 text-base-content outline-none"
    >
      {step === 'welcome' && (
        <div className="flex flex-1 flex-col items-center justify-center gap-4 text-center">
          <img src="/app-icon.png" alt="" width={96} height={96} />
          <h1 id="tool-setup-heading" className="text-2xl font-semibold">
            {t(heading)}
          </h1>
          <p className="opacity-70">{t(T.ready)}</p>
          <button type="button" className="btn btn-primary btn-circle" aria-label={t(T.next)} onClick={() => setStep('choices')}>
            →
          </button>
          <LanguageSelector inDialog />
        </div>
      )}

      {step !== 'welcome' && (
        <h1 id="tool-setup-heading" className="text-xl font-semibold">
          {t(heading)}
        </h1>
      )}

      {step === 'choices' && (
        <>
          {loading && (
            <p className="flex items-center gap-2 text-sm" role="status">
              <span className="loading loading-spinner loading-sm" />
              {checkingTools.length > 0 ? t(T.checking, { tools: checkingTools.map(programName).join(', ') }) : t(T.checkingInstalled)}
            </p>
          )}
          {error && (
            <p className="text-sm text-error" role="alert">
              {t(T.checkFailed)}{' '}
              <button type="button" className="link" onClick={() => void tools.refresh(true).catch(() => undefined)}>
                {t(T.tryAgain)}
              </button>
            </p>
          )}
          {overview?.bundleConfigured === false && plan.missing.length > 0 && (
            <p className="text-sm" data-testid="no-catalogue">
              {t(T.noCatalogue)}
            </p>
          )}
          {overview?.bundleError && overview.bundleConfigured !== false && (plan.missing.length > 0 || plan.queued.length > 0) && (
            <p className="text-sm text-warning" role="alert">
              {t(T.downloadFailed)}{' '}
              <button type="button" className="link" onClick={() => void tools.refresh(true).catch(() => undefined)}>
                {t(T.tryAgain)}
              </button>
            </p>
          )}
          {overview && overview.tools.some(canUpdateTool) && (
            <fieldset className="flex flex-col gap-1">
              <legend className="font-semibold">
                {t(
                  overview.tools.some((tool) => canUpdateTool(tool) && tool.detected?.source === 'managed')
                    ? T.downloadsAvailable
                    : T.updatesAvailable,
                )}
              </legend>
              {overview.tools.filter(canUpdateTool).map((tool) => {
                const managed = tool.detected?.source === 'managed';
                return (
                  <label key={tool.id} className="flex items-center gap-2 text-sm">
                    <input
                      type="checkbox"
                      className="checkbox checkbox-sm"
                      aria-label={t(managed ? T.downloadTool : T.updateTool, { tool: tool.name })}
                      checked={updates.has(tool.id)}
                      disabled={busy}
                      onChange={(event) =>
                        setUpdates((old) => {
                          const next = new Set(old);
                          if (event.target.checked) next.add(tool.id);
                          else next.delete(tool.id);
                          return next;
                        })
                      }
                    />
                    {managed ? t(T.downloadTool, { tool: tool.name }) : tool.name}
                    <span className="opacity-60">{tool.bundleVersion}</span>
                  </label>
                );
              })}
            </fieldset>
          )}
          <div role="group" aria-label={t(T.fileTypes)} className="grid grid-cols-1 gap-1 sm:grid-cols-3">
            {[...toolSetupCategories]
              .sort((a, b) => Number(plan.states[a.id].supported) - Number(plan.states[b.id].supported))
              .map((category) => {
                const state = plan.states[category.id];
                return (
                  <label
                    key={category.id}
                    className="flex items-start gap-2 rounded-box border border-base-300 p-2 text-sm"
                    title={state.supported ? t(T.alreadySupported) : undefined}
                  >
                    <input
                      type="checkbox"
                      className="checkbox checkbox-sm mt-0.5"
                      checked={state.supported || state.checked}
                      disabled={state.supported || busy || !overview || !!error}
                      onChange={(event) =>
                        setChosen((old) => {
                          const next = new Set(old ?? []);
                          if (event.target.checked) next.add(category.id);
                          else next.delete(category.id);
                          return next;
                        })
                      }
                    />
                    <span className="flex flex-col">
                      <span className="font-medium">{t(category.label)}</span>
                      <span className="text-xs opacity-60">{state.supported ? t(T.alreadyAvailable) : t(category.examples)}</span>
                    </span>
                  </label>
                );
              })}
          </div>
          <details open={detailsOpen} onToggle={(event) => setDetailsOpen((event.target as HTMLDetailsElement).open)}>
            <summary className="cursor-pointer text-sm">{t(T.details)}</summary>
            <ul className="mt-1 flex flex-col gap-2 text-sm">
              {relevant.length === 0 && <li className="opacity-70">{t(T.noDownload)}</li>}
              {relevant.map((id) => {
                const row = overview?.tools.find((tool) => tool.id === id);
                const state =
                  plan.available.includes(id) && !plan.queued.includes(id)
                    ? t(T.alreadyAvailable)
                    : row?.installable
                      ? [t(T.toDownload), formatDownloadSize(row.downloadSize)].filter(Boolean).join(' · ')
                      : t(T.needsManual);
                return (
                  <li key={id} className="flex flex-col" data-testid={`tool-row-${id}`}>
                    <span>
                      <span className="font-medium">{shownToolName(id, overview)}</span>{' '}
                      <span className="opacity-60">{t(setupTools[id].description)}</span> — {state}
                    </span>
                    {row?.notes && <span className="text-xs opacity-70">{row.notes}</span>}
                    <ToolProgressLine progress={progress[id]} />
                  </li>
                );
              })}
            </ul>
          </details>
          {plan.blocked.length > 0 && !overview?.bundleError && <p className="text-sm text-warning">{t(T.someManual)}</p>}
          {installError && <p className="text-sm text-error">{installError}</p>}
          {failures.length > 0 && !installing && <p className="text-sm text-error">{t(T.downloadFailed)}</p>}
          {planDone && <p className="text-sm text-success">{t(T.allSet, { count: formatCount(plan.baseline) })}</p>}
          <div className="mt-auto flex items-center justify-between gap-2">
            <span className="text-sm opacity-70">{overview ? t(T.conversions, { count: formatCount(plan.total) }) : '—'}</span>
            <button type="button" className="btn btn-primary" disabled={busy} onClick={primary}>
              {t(label)}
              {installing ? '' : ' →'}
            </button>
          </div>
          <div className="flex flex-wrap items-center gap-3 text-sm">
            <button type="button" className="link" onClick={() => setStep('locate')}>
              {t(T.locateInstalled)}
            </button>
            {plan.missing.length > 0 && (
              <button
                type="button"
                className="link"
                onClick={() => {
                  setManualTools(null);
                  setStep('manual');
                }}
              >
                {t(T.installManually)}
              </button>
            )}
            {overview?.sourcesUrl && (
              <button type="button" className="link" onClick={() => void opener.shellOpen(overview.sourcesUrl!).catch(() => setLinkError(true))}>
                {t(T.sources)}
              </button>
            )}
            <LanguageSelector inDialog />
          </div>
        </>
      )}

      {step === 'progress' && (
        <>
          {!failedState && (
            <>
              <p className="text-sm opacity-80">{t(T.onTheWay)}</p>
              <progress className="progress progress-primary w-full" aria-label={t(T.gettingReady)} value={install?.overallPercent ?? 0} max={100} />
              <ul className="text-sm">
                {knownTools
                  .filter((id) => progress[id]?.phase === 'done')
                  .map((id) => (
                    <li key={id}>{t(coveredLines[id])}</li>
                  ))}
              </ul>
              <details>
                <summary className="cursor-pointer text-sm">{t(T.details)}</summary>
                <p className="text-sm" data-testid="current-activity">
                  {(() => {
                    const current = install?.current ?? Object.values(progress).find((p) => ACTIVE_PHASES.includes(p.phase));
                    switch (current?.phase) {
                      case 'downloading':
                        return t(T.downloadingTool, { tool: shownToolName(current.tool, overview) });
                      case 'verifying':
                        return t(T.checkingDownload);
                      case 'installing':
                        return t(T.installingNow);
                      case 'checking':
                        return t(T.testing);
                      default:
                        return t(T.finishing);
                    }
                  })()}
                </p>
                <ul className="flex flex-col gap-1">
                  {(install?.queue ?? []).map((id) => (
                    <li key={id}>
                      <span className="text-sm font-medium">{shownToolName(id, overview)}</span>
                      <ToolProgressLine progress={progress[id]} />
                    </li>
                  ))}
                </ul>
              </details>
            </>
          )}
          {failedState && (
            <>
              <p className="text-sm">{t(T.failedHint)}</p>
              {!allCancelled && (
                <details open>
                  <summary className="cursor-pointer text-sm">{t(T.details)}</summary>
                  <ul className="text-sm">
                    {failures.map((failure) => (
                      <li key={failure.tool}>
                        <strong>{programName(failure.tool)}</strong>: {failure.error}
                      </li>
                    ))}
                    {installError && <li>{installError}</li>}
                    {error && <li>{error}</li>}
                  </ul>
                </details>
              )}
            </>
          )}
          <div className="mt-auto flex flex-wrap justify-end gap-2">
            {installing && (
              <button type="button" className="btn" onClick={() => void tools.cancel()}>
                {t(T.cancel)}
              </button>
            )}
            {failedState && (
              <>
                <button type="button" className="btn" onClick={() => setStep('choices')}>
                  {t(T.backToChoices)}
                </button>
                {plan.missing.length > 0 && (
                  <button
                    type="button"
                    className="btn"
                    onClick={() => {
                      const failed = failures.map((f) => f.tool).filter((id): id is KnownTool => (knownTools as readonly string[]).includes(id));
                      setManualTools(failed.length > 0 ? failed : null);
                      setStep('manual');
                    }}
                  >
                    {t(T.installManually)}
                  </button>
                )}
                <button
                  type="button"
                  className="btn btn-primary"
                  onClick={() =>
                    error
                      ? void tools.refresh(true).catch(() => undefined)
                      : plan.queued.length > 0 && plan.blocked.length === 0
                        ? primary()
                        : undefined
                  }
                >
                  {t(T.tryAgain)}
                </button>
                <button type="button" className="btn" onClick={finish}>
                  {t(firstRun ? 'Continue' : 'Done')}
                </button>
              </>
            )}
          </div>
        </>
      )}

      {step === 'manual' && linux && (
        <>
          {(() => {
            const line = installCommand(
              overview?.packageManager,
              missingShown.filter((id) => !plan.available.includes(id)),
            );
            return line ? (
              <>
                <p className="text-sm">{t(T.systemPackages)}</p>
                <code className="select-all break-all rounded-box bg-base-200 p-2 text-sm" data-testid="install-command">
                  {line}
                </code>
              </>
            ) : (
              <p className="text-sm">{t(T.softwareManager)}</p>
            );
          })()}
          <p className="text-sm">{t(T.thenCheckAgain)}</p>
        </>
      )}

      {step === 'manual' && !linux && (
        <>
          <ul className="flex flex-col gap-2">
            {missingShown
              .filter((id) => !plan.available.includes(id))
              .map((id) => (
                <li key={id}>
                  <button
                    type="button"
                    className="btn btn-sm"
                    onClick={() => void opener.shellOpen(DOWNLOAD_PAGES[id].url).catch(() => setLinkError(true))}
                  >
                    {t(T.downloadTool, { tool: DOWNLOAD_PAGES[id].label })}
                  </button>
                </li>
              ))}
          </ul>
          <p className="text-sm">{t(T.manualRun)}</p>
        </>
      )}

      {step === 'manual' && (
        <>
          {missingShown.includes('tex') && <p className="text-sm opacity-80">{t(T.texPackages)}</p>}
          <button
            type="button"
            className="btn btn-sm self-start"
            disabled={busy}
            onClick={() =>
              void tools
                .refresh(true)
                .then(() => setManualChecked(true))
                .catch(() => undefined)
            }
          >
            {busy ? t(T.checkingInstalled) : t(T.checkAgain)}
          </button>
          {manualChecked && (
            <p className="text-sm">{missingShown.some((id) => !plan.available.includes(id)) ? t(T.stillMissing) : t(T.selectedAvailable)}</p>
          )}
          {error && <p className="text-sm text-error">{t(T.checkFailed)}</p>}
          <div className="mt-auto flex gap-2">
            <button type="button" className="btn" onClick={() => setStep('choices')}>
              {t(T.backToChoices)}
            </button>
            <button type="button" className="btn" onClick={() => setStep('locate')}>
              {t(T.locateInstalled)}
            </button>
          </div>
        </>
      )}

      {step === 'locate' && (
        <>
          <ul className="flex flex-col gap-2">
            {knownTools.map((id) => {
              const installed = overview?.tools.find((tool) => tool.id === id)?.installed;
              return (
                <li key={id} className="flex items-center justify-between gap-2 text-sm">
                  <span>{shownToolName(id, overview)}</span>
                  {installed ? (
                    <span className="opacity-70">{t(T.alreadyAvailable)}</span>
                  ) : (
                    <button
                      type="button"
                      className="btn btn-sm"
                      aria-label={t(T.locateTool, { tool: programName(id) })}
                      disabled={locating !== null}
                      onClick={() => void locateOne(id)}
                    >
                      {locating === id ? t(T.testing) : t(T.locate)}
                    </button>
                  )}
                </li>
              );
            })}
          </ul>
          {locateError && <p className="text-sm text-error">{t(T.locateFailed)}</p>}
          <button type="button" className="btn mt-auto self-end" onClick={() => setStep('choices')}>
            {t(T.done)}
          </button>
        </>
      )}

      {step === 'complete' && <CompleteStep onDone={onClose} />}
      {linkError && <p className="text-sm text-error">{t(T.linkFailed)}</p>}
    </section>
  );
}

function CompleteStep({ onDone }: { onDone: () => void }) {
  const { t } = useLanguage();
  const [preset, setPreset] = useState<string>('small-square');
  const [state, setState] = useState<'idle' | 'opening' | 'shown' | 'failed'>('idle');
  const menu = useShellMenuStatus();
  const chain = useRef<Promise<unknown>>(Promise.resolve());

  const preview = (id: string) => {
    setPreset(id);
    setState('opening');
    chain.current = chain.current
      .catch(() => undefined)
      .then(() => callCommand('preview_setup_window', { preset: id }))
      .then(
        () => setState('shown'),
        (failure: unknown) => {
          console.warn('Could not preview the window size:', failure);
          setState('failed');
        },
      );
  };

  return (
    <>
      <p className="text-sm">{t(T.chooseWindow)}</p>
      <div role="radiogroup" aria-label={t(T.windowSize)} className="grid grid-cols-3 gap-2">
        {PRESETS.map((item) => (
          <button
            key={item.id}
            type="button"
            role="radio"
            aria-checked={preset === item.id}
            className={`flex flex-col items-center gap-1 rounded-box border p-2 text-sm ${preset === item.id ? 'border-primary' : 'border-base-300'}`}
            onClick={() => preview(item.id)}
          >
            <span className="relative block rounded border-2 border-current opacity-70" style={{ width: item.w, height: item.h }}>
              {preset === item.id && <span className="absolute inset-0 flex items-center justify-center text-xs">✓</span>}
            </span>
            <span className="font-medium">{t(item.label)}</span>
            <span className="text-xs opacity-60">{t(item.note)}</span>
          </button>
        ))}
      </div>
      {state === 'opening' && <p className="text-sm opacity-80">{t(T.opening)}</p>}
      {state === 'shown' && <p className="text-sm opacity-80">{t(T.resizeLater)}</p>}
      {state === 'failed' && (
        <p className="text-sm text-error">
          {t(T.previewFailed)}{' '}
          <button type="button" className="link" onClick={() => preview(preset)}>
            {t(T.tryAgain)}
          </button>
        </p>
      )}
      <RightClickMenuSettings title={T.rightClickTitle} />
      {menu.status?.platform === 'windows' && <p className="text-sm opacity-80">{t(T.windowsMoreOptions)}</p>}
      {menu.error !== null && (
        <p className="text-sm text-error">
          {t(T.menuSetupFailed)}{' '}
          <button type="button" className="link" disabled={menu.busy} onClick={() => void menu.enable()}>
            {t(T.tryAgain)}
          </button>
        </p>
      )}
      <button type="button" className="btn btn-primary mt-auto self-end" disabled={state === 'opening' || state === 'failed'} onClick={onDone}>
        {t(T.done)}
      </button>
    </>
  );
}
