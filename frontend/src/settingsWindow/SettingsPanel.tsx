// The full settings panel: the converter's mirrored conversion settings and the application
// preferences, which this window reads and writes in the stores directly.
import { LanguageSelector, ThemeChanger, useLanguage } from '../ThemeChanger';
import { RightClickMenuSettings } from '../RightClickMenuSettings';
import { AboutButton, ReportIssueLink } from '../about/AboutDialogs';
import { FIELD_TEXT } from '../conversionSettings/fields';
import { textKey } from '../i18n/translate';
import { PerformanceGroup, SavingGroup } from './PreferenceGroups';
import { SettingField } from './SettingField';
import { useSettingsScreen, type SettingsScreen } from './useSettingsScreen';

const T = {
  loading: textKey('Loading settings…'),
  loadFailed: textKey('Couldn’t load settings.'),
  syncFailed: textKey('Couldn’t sync settings. Please try again.'),
  saveFailed: textKey('Couldn’t save preferences. Please try again.'),
  application: textKey('Application'),
  checkUpdates: textKey('Check for Updates'),
  windowSize: textKey('Window size'),
  reconnect: textKey('Reconnect right-click menu'),
  moreFormats: textKey('Support more formats'),
  setupFailed: textKey("Couldn't open setup."),
  clearAll: textKey('Clear All'),
  clearAllTip: textKey('Clear all quality settings'),
  done: textKey('Done'),
};

function ConversionGroups({ screen }: { screen: SettingsScreen }) {
  const { t } = useLanguage();
  const { shown, state, setting } = screen;
  const { view } = shown;
  return (
    <>
      {view.hint && <p className="text-sm opacity-70">{t(view.hint)}</p>}
      {shown.conversion && (
        <section className="flex flex-col gap-3" data-settings-group="conversion">
          <h2 className="font-semibold">{t(view.heading!)}</h2>
          {view.conversion.map((field) => (
            <SettingField key={field.definition.key} field={field} onChange={setting(field.definition.key)} />
          ))}
        </section>
      )}
      {shown.advanced && (
        <details className="flex flex-col gap-2" data-settings-group="advanced">
          <summary className="cursor-pointer font-semibold">{t(FIELD_TEXT.advanced)}</summary>
          {view.advanced.map((field) => (
            <SettingField key={field.definition.key} field={field} onChange={setting(field.definition.key)} />
          ))}
          <label className="mt-2 flex flex-col gap-1 text-xs">
            <span>{t(FIELD_TEXT.argumentsFor, { getSettingsToolLabel: view.toolLabel })}</span>
            <textarea
              className="textarea textarea-bordered font-mono text-xs"
              aria-label={t(FIELD_TEXT.argumentsString)}
              dir="ltr"
              readOnly={view.argumentsReadOnly}
              value={state.argsText}
              onChange={(event) => screen.editArguments(event.target.value)}
              onBlur={screen.leaveArguments}
            />
          </label>
        </details>
      )}
    </>
  );
}

function ApplicationGroup({ screen }: { screen: SettingsScreen }) {
  const { t } = useLanguage();
  const { runner } = screen;
  return (
    <section className="flex flex-col gap-2" data-settings-group="application">
      <h2 className="font-semibold">{t(T.application)}</h2>
      <div className="flex flex-wrap gap-2">
        <button type="button" className="btn btn-sm" disabled={screen.state.checking} onClick={() => void runner.checkUpdates()}>
          {screen.state.checking && <span className="loading loading-spinner loading-xs" />}
          {t(T.checkUpdates)}
        </button>
        <button type="button" className="btn btn-sm" onClick={() => void runner.openSetup('open_window_sizes')}>
          {t(T.windowSize)}
        </button>
        <button type="button" className="btn btn-sm" onClick={() => void runner.openSetup('open_shell_menu_repair')}>
          {t(T.reconnect)}
        </button>
        <button type="button" className="btn btn-sm" onClick={() => screen.send({ kind: 'install' })}>
          {t(T.moreFormats)}
        </button>
        <AboutButton />
      </div>
      {screen.state.setupError && <p className="text-sm text-error">{t(T.setupFailed)}</p>}
      <RightClickMenuSettings />
    </section>
  );
}

export function SettingsPanel() {
  const { t } = useLanguage();
  const screen = useSettingsScreen();
  if (!screen.snapshot) {
    return <p className="p-6 text-center opacity-70">{screen.loadError ? t(T.loadFailed) : t(T.loading)}</p>;
  }
  return (
    <div className="flex flex-col gap-4 p-4">
      <ConversionGroups screen={screen} />
      {screen.prefs.error && (
        <p role="alert" className="text-sm text-error">
          {t(T.saveFailed)}
        </p>
      )}
      <SavingGroup screen={screen} />
      <PerformanceGroup screen={screen} />
      <ApplicationGroup screen={screen} />
      {screen.state.syncError && (
        <p role="alert" className="text-sm text-error">
          {t(T.syncFailed)}
        </p>
      )}
      <footer className="flex flex-wrap items-center gap-2 border-t border-base-300 pt-3">
        <div className="rounded-box border border-base-300 px-2">
          <LanguageSelector />
        </div>
        <ThemeChanger />
        <ReportIssueLink />
        <span className="flex-1" />
        <button type="button" className="btn btn-sm" title={t(T.clearAllTip)} onClick={() => screen.send({ kind: 'clear' })}>
          {t(T.clearAll)}
        </button>
        <button type="button" className="btn btn-sm btn-primary" onClick={screen.close}>
          {t(T.done)}
        </button>
      </footer>
    </div>
  );
}
