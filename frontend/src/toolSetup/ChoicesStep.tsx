import { LanguageSelector, useLanguage } from '../ThemeChanger';
import { ArrowIcon } from '../icons';
import { formatDownloadSize } from '../tools/text';
import { canUpdateTool, programName, setupTools, shownToolName, toolSetupCategories } from './plan';
import { T } from './setupTexts';
import { ToolProgressLine } from './ToolProgressLine';
import type { ToolSetupScreen } from './useToolSetupScreen';

const formatCount = (count: number) => new Intl.NumberFormat(document.documentElement.lang || undefined).format(count);

/** The choices step: what is being checked or failed, the updates, the file kinds and the way on. */
export function ChoicesStep({ screen }: { screen: ToolSetupScreen }) {
  const { t } = useLanguage();
  const { state, view, tools, runner, dispatch } = screen;
  const { overview, error, installing } = tools;
  const { plan, busy, failures } = view;

  return (
    <>
      <CheckStatus screen={screen} />
      <UpdateChoices screen={screen} />
      <div role="group" aria-label={t(T.fileTypes)} className="grid grid-cols-1 gap-1 sm:grid-cols-3">
        {[...toolSetupCategories]
          .sort((a, b) => Number(plan.states[a.id].supported) - Number(plan.states[b.id].supported))
          .map((category) => {
            const choice = plan.states[category.id];
            return (
              <label
                key={category.id}
                className="flex items-start gap-2 rounded-box border border-base-300 p-2 text-sm"
                title={choice.supported ? t(T.alreadySupported) : undefined}
              >
                <input
                  type="checkbox"
                  className="checkbox checkbox-sm mt-0.5"
                  checked={choice.supported || choice.checked}
                  disabled={choice.supported || busy || !overview || !!error}
                  onChange={(event) => dispatch({ type: 'category', id: category.id, on: event.target.checked })}
                />
                <span className="flex flex-col">
                  <span className="font-medium">{t(category.label)}</span>
                  <span className="text-xs opacity-60">{choice.supported ? t(T.alreadyAvailable) : t(category.examples)}</span>
                </span>
              </label>
            );
          })}
      </div>
      <ToolDetails screen={screen} />
      {plan.blocked.length > 0 && !overview?.bundleError && <p className="text-sm text-warning">{t(T.someManual)}</p>}
      {state.installError && <p className="text-sm text-error">{state.installError}</p>}
      {failures.length > 0 && !installing && <p className="text-sm text-error">{t(T.downloadFailed)}</p>}
      {view.planDone && <p className="text-sm text-success">{t(T.allSet, { count: formatCount(plan.baseline) })}</p>}
      <div className="mt-auto flex items-center justify-between gap-2">
        <span className="text-sm opacity-70">{overview ? t(T.conversions, { count: formatCount(plan.total) }) : '—'}</span>
        <button type="button" className="btn btn-primary" disabled={busy} onClick={screen.primary}>
          {t(view.primaryLabel)}
          {!installing && <ArrowIcon />}
        </button>
      </div>
      <div className="flex flex-wrap items-center gap-3 text-sm">
        <button type="button" className="link" onClick={() => dispatch({ type: 'show', step: 'locate' })}>
          {t(T.locateInstalled)}
        </button>
        {plan.missing.length > 0 && (
          <button type="button" className="link" onClick={() => dispatch({ type: 'openManual', tools: null })}>
            {t(T.installManually)}
          </button>
        )}
        {overview?.sourcesUrl && (
          <button type="button" className="link" onClick={() => void runner.openLink(overview.sourcesUrl!)}>
            {t(T.sources)}
          </button>
        )}
        <LanguageSelector inDialog />
      </div>
    </>
  );
}

/** How the check of the installed tools and the catalogue went, with a way to try again. */
function CheckStatus({ screen }: { screen: ToolSetupScreen }) {
  const { t } = useLanguage();
  const { overview, loading, error, checkingTools } = screen.tools;
  const { plan } = screen.view;
  const checkTools = () => void screen.runner.checkTools();

  return (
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
          <button type="button" className="link" onClick={checkTools}>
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
          <button type="button" className="link" onClick={checkTools}>
            {t(T.tryAgain)}
          </button>
        </p>
      )}
    </>
  );
}

/** The installed tools with an update or a download of their own on offer. */
function UpdateChoices({ screen }: { screen: ToolSetupScreen }) {
  const { t } = useLanguage();
  const { overview } = screen.tools;
  const updatable = overview?.tools.filter(canUpdateTool) ?? [];
  if (updatable.length === 0) return null;
  const isManaged = (tool: (typeof updatable)[number]) => tool.detected?.source === 'managed';

  return (
    <fieldset className="flex flex-col gap-1">
      <legend className="font-semibold">{t(updatable.some(isManaged) ? T.downloadsAvailable : T.updatesAvailable)}</legend>
      {updatable.map((tool) => {
        const managed = isManaged(tool);
        return (
          <label key={tool.id} className="flex items-center gap-2 text-sm">
            <input
              type="checkbox"
              className="checkbox checkbox-sm"
              aria-label={t(managed ? T.downloadTool : T.updateTool, { tool: tool.name })}
              checked={screen.state.updates.includes(tool.id)}
              disabled={screen.view.busy}
              onChange={(event) => screen.dispatch({ type: 'update', id: tool.id, on: event.target.checked })}
            />
            {managed ? t(T.downloadTool, { tool: tool.name }) : tool.name}
            <span className="opacity-60">{tool.bundleVersion}</span>
          </label>
        );
      })}
    </fieldset>
  );
}

/** Per relevant tool: what it does and whether it is there, to download, or to install by hand. */
function ToolDetails({ screen }: { screen: ToolSetupScreen }) {
  const { t } = useLanguage();
  const { overview, progress } = screen.tools;
  const { plan, relevant } = screen.view;

  return (
    <details
      open={screen.state.detailsOpen}
      onToggle={(event) => screen.dispatch({ type: 'details', open: (event.target as HTMLDetailsElement).open })}
    >
      <summary className="cursor-pointer text-sm">{t(T.details)}</summary>
      <ul className="mt-1 flex flex-col gap-2 text-sm">
        {relevant.length === 0 && <li className="opacity-70">{t(T.noDownload)}</li>}
        {relevant.map((id) => {
          const row = overview?.tools.find((tool) => tool.id === id);
          const availability =
            plan.available.includes(id) && !plan.queued.includes(id)
              ? t(T.alreadyAvailable)
              : row?.installable
                ? [t(T.toDownload), formatDownloadSize(row.downloadSize)].filter(Boolean).join(' · ')
                : t(T.needsManual);
          return (
            <li key={id} className="flex flex-col" data-testid={`tool-row-${id}`}>
              <span>
                <span className="font-medium">{shownToolName(id, overview)}</span> <span className="opacity-60">{t(setupTools[id].description)}</span>{' '}
                — {availability}
              </span>
              {row?.notes && <span className="text-xs opacity-70">{row.notes}</span>}
              <ToolProgressLine progress={progress[id]} />
            </li>
          );
        })}
      </ul>
    </details>
  );
}
