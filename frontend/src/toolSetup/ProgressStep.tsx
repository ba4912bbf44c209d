import { useLanguage } from '../ThemeChanger';
import { knownTools } from '../tools/toolIds';
import { coveredLines, programName, shownToolName } from './plan';
import { currentActivity } from './setupFlow';
import { T } from './setupTexts';
import { ToolProgressLine } from './ToolProgressLine';
import type { ToolSetupScreen } from './useToolSetupScreen';

/** The install as it runs: the overall bar, what each finished tool covers, and the details. */
function InstallRunning({ screen }: { screen: ToolSetupScreen }) {
  const { t } = useLanguage();
  const { overview, progress } = screen.tools;
  const activity = currentActivity(overview, progress);

  return (
    <>
      <p className="text-sm opacity-80">{t(T.onTheWay)}</p>
      <progress className="progress progress-primary w-full" aria-label={t(T.gettingReady)} value={overview?.install.overallPercent ?? 0} max={100} />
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
          {t(activity.text, activity.tool === undefined ? undefined : { tool: activity.tool })}
        </p>
        <ul className="flex flex-col gap-1">
          {(overview?.install.queue ?? []).map((id) => (
            <li key={id}>
              <span className="text-sm font-medium">{shownToolName(id, overview)}</span>
              <ToolProgressLine progress={progress[id]} />
            </li>
          ))}
        </ul>
      </details>
    </>
  );
}

/** The progress step: the install as it runs, or what went wrong and the ways on from there. */
export function ProgressStep({ screen }: { screen: ToolSetupScreen }) {
  const { t } = useLanguage();
  const { state, view, tools, runner, dispatch } = screen;
  const { installing, error } = tools;
  const { failures, failedState, allCancelled } = view;

  return (
    <>
      {!failedState && <InstallRunning screen={screen} />}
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
                {state.installError && <li>{state.installError}</li>}
                {error && <li>{error}</li>}
              </ul>
            </details>
          )}
        </>
      )}
      <div className="mt-auto flex flex-wrap justify-end gap-2">
        {installing && (
          <button type="button" className="btn" onClick={() => void runner.cancel()}>
            {t(T.cancel)}
          </button>
        )}
        {failedState && (
          <>
            <button type="button" className="btn" onClick={() => dispatch({ type: 'show', step: 'choices' })}>
              {t(T.backToChoices)}
            </button>
            {view.plan.missing.length > 0 && (
              <button type="button" className="btn" onClick={screen.manualAfterFailure}>
                {t(T.installManually)}
              </button>
            )}
            <button type="button" className="btn btn-primary" onClick={screen.retry}>
              {t(T.tryAgain)}
            </button>
            <button type="button" className="btn" onClick={screen.finish}>
              {t(screen.firstRun ? 'Continue' : 'Done')}
            </button>
          </>
        )}
      </div>
    </>
  );
}
