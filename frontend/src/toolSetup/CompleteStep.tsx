import { useLanguage } from '../ThemeChanger';
import { RightClickMenuSettings } from '../RightClickMenuSettings';
import { useShellMenuStatus } from '../useRightClick';
import { programName } from './plan';
import { PRESETS, T } from './setupTexts';
import { installCommand } from './systemPackages';
import type { ToolSetupScreen } from './useToolSetupScreen';

/**
 * The last step: what the chosen file kinds still lack and where to get it, a window size to
 * try beside setup, and the right-click menu.
 */
export function CompleteStep({ screen }: { screen: ToolSetupScreen }) {
  const { t } = useLanguage();
  const { preset, preview } = screen.state;
  const { missing } = screen.view.plan;
  const menu = useShellMenuStatus();
  const show = (id: string) => void screen.runner.previewWindow(id);
  const command = screen.view.linux ? installCommand(screen.tools.overview?.packageManager, missing) : null;

  return (
    <>
      {missing.length > 0 && (
        <div className="flex flex-col gap-2 rounded-box border border-warning p-2 text-sm" data-testid="still-missing">
          <p>{t(T.notInstalled, { tools: missing.map(programName).join(', ') })}</p>
          {command && (
            <>
              <p>{t(T.systemPackages)}</p>
              <code className="select-all break-all rounded-box bg-base-200 p-2" data-testid="install-command">
                {command}
              </code>
            </>
          )}
          {screen.view.linux && !command && <p>{t(T.softwareManager)}</p>}
          <div className="flex gap-2">
            {!screen.view.linux && (
              <button type="button" className="btn btn-sm" onClick={() => screen.dispatch({ type: 'openManual', tools: null })}>
                {t(T.installManually)}
              </button>
            )}
            <button type="button" className="btn btn-sm" disabled={screen.view.busy} onClick={() => void screen.runner.checkAgain()}>
              {screen.view.busy ? t(T.checkingInstalled) : t(T.checkAgain)}
            </button>
          </div>
        </div>
      )}
      <p className="text-sm">{t(T.chooseWindow)}</p>
      <div role="radiogroup" aria-label={t(T.windowSize)} className="grid grid-cols-3 gap-2">
        {PRESETS.map((item) => (
          <button
            key={item.id}
            type="button"
            role="radio"
            aria-checked={preset === item.id}
            className={`flex flex-col items-center gap-1 rounded-box border p-2 text-sm ${preset === item.id ? 'border-primary' : 'border-base-300'}`}
            onClick={() => show(item.id)}
          >
            <span className="relative block rounded border-2 border-current opacity-70" style={{ width: item.w, height: item.h }}>
              {preset === item.id && <span className="absolute inset-0 flex items-center justify-center text-xs">✓</span>}
            </span>
            <span className="font-medium">{t(item.label)}</span>
            <span className="text-xs opacity-60">{t(item.note)}</span>
          </button>
        ))}
      </div>
      {preview === 'opening' && <p className="text-sm opacity-80">{t(T.opening)}</p>}
      {preview === 'shown' && <p className="text-sm opacity-80">{t(T.resizeLater)}</p>}
      {preview === 'failed' && (
        <p className="text-sm text-error">
          {t(T.previewFailed)}{' '}
          <button type="button" className="link" onClick={() => show(preset)}>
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
      <button
        type="button"
        className="btn btn-primary mt-auto self-end"
        disabled={preview === 'opening' || preview === 'failed'}
        onClick={screen.close}
      >
        {t(T.done)}
      </button>
    </>
  );
}
