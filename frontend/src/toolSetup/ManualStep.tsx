import { useLanguage } from '../ThemeChanger';
import { installCommand } from './systemPackages';
import { DOWNLOAD_PAGES, T } from './setupTexts';
import type { ToolSetupScreen } from './useToolSetupScreen';

/**
 * The manual step: on Linux the package manager's command line (or the software manager), else
 * each tool's download page; then "Check again" and the ways back.
 */
export function ManualStep({ screen }: { screen: ToolSetupScreen }) {
  const { t } = useLanguage();
  const { state, view, tools, runner, dispatch } = screen;
  const { plan, busy, manualShown } = view;
  const stillMissing = manualShown.filter((id) => !plan.available.includes(id));
  const line = view.linux ? installCommand(tools.overview?.packageManager, stillMissing) : null;

  return (
    <>
      {view.linux ? (
        <>
          {line ? (
            <>
              <p className="text-sm">{t(T.systemPackages)}</p>
              <code className="select-all break-all rounded-box bg-base-200 p-2 text-sm" data-testid="install-command">
                {line}
              </code>
            </>
          ) : (
            <p className="text-sm">{t(T.softwareManager)}</p>
          )}
          <p className="text-sm">{t(T.thenCheckAgain)}</p>
        </>
      ) : (
        <>
          <ul className="flex flex-col gap-2">
            {stillMissing.map((id) => (
              <li key={id}>
                <button type="button" className="btn btn-sm" onClick={() => void runner.openLink(DOWNLOAD_PAGES[id].url)}>
                  {t(T.downloadTool, { tool: DOWNLOAD_PAGES[id].label })}
                </button>
              </li>
            ))}
          </ul>
          <p className="text-sm">{t(T.manualRun)}</p>
        </>
      )}
      {manualShown.includes('tex') && <p className="text-sm opacity-80">{t(T.texPackages)}</p>}
      <button type="button" className="btn btn-sm self-start" disabled={busy} onClick={() => void runner.checkAgain()}>
        {busy ? t(T.checkingInstalled) : t(T.checkAgain)}
      </button>
      {state.manualChecked && <p className="text-sm">{stillMissing.length > 0 ? t(T.stillMissing) : t(T.selectedAvailable)}</p>}
      {tools.error && <p className="text-sm text-error">{t(T.checkFailed)}</p>}
      <div className="mt-auto flex gap-2">
        <button type="button" className="btn" onClick={() => dispatch({ type: 'show', step: 'choices' })}>
          {t(T.backToChoices)}
        </button>
        <button type="button" className="btn" onClick={() => dispatch({ type: 'show', step: 'locate' })}>
          {t(T.locateInstalled)}
        </button>
      </div>
    </>
  );
}
