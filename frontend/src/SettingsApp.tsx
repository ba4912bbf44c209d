import { useEffect, useMemo, useRef, useState } from 'react';
import { LanguageProvider, LanguageSelector, ThemeChanger, useLanguage } from './ThemeChanger';
import { ConversionSettingControl } from './ConversionSettingControl';
import { RightClickMenuSettings } from './RightClickMenuSettings';
import { textKey } from './i18n/translate';
import { settingCategoryFor } from './settings/category';
import type { SettingValue } from './settings/types';
import { callCommand } from './shell/commands';
import { currentWindow, dialog } from './shell/components';
import { onCloseRequested } from './shell/closeRequested';
import { followShell } from './shell/useShellEvent';
import { flushPreferences, usePreferences } from './shell/usePreferences';
import { FIELD_TEXT, panelView, type FieldView } from './conversionSettings/fields';
import { SettingsSender, type SettingsEdit } from './conversionSettings/settingsWindow';
import { useSettingsSnapshot } from './conversionSettings/useSettingsMirror';
import { AboutButton, ReportIssueLink } from './about/AboutDialogs';
import { SourceHintLine, RateClearButton } from './conversionSettings/SourceHintLine';

const T = {
  loading: textKey('Loading settings…'),
  loadFailed: textKey('Couldn’t load settings.'),
  syncFailed: textKey('Couldn’t sync settings. Please try again.'),
  saveFailed: textKey('Couldn’t save preferences. Please try again.'),
  saving: textKey('Files and savings'),
  useLast: textKey('Use last opened location'),
  exportLocation: textKey('Default export location'),
  exportPlaceholder: textKey('Leave empty to use Documents folder'),
  browse: textKey('Browse'),
  selectExport: textKey('Select default export location'),
  askLocation: textKey('Choose save location before conversion starts'),
  performance: textKey('Performance'),
  parallel: textKey('Max parallel conversions'),
  parallelNote: textKey('Number of files to convert simultaneously (1-20)'),
  memory: textKey('Max in-memory file size'),
  reset: textKey('Reset'),
  memoryNote: textKey(
    'Files up to this size are loaded into memory so preview, crop, and trim work. Larger files are processed directly from disk. Lower this if the app crashes on big files; raise it on machines with plenty of RAM. Default for your platform: {maxInMemoryDefault} MB.',
  ),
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

function Field({ field, onChange }: { field: FieldView; onChange: (value: SettingValue) => void }) {
  const { t } = useLanguage();
  const { definition } = field;
  const label = definition.description ? t(definition.description) : definition.key;
  return (
    <div className={`flex flex-col gap-1 ${field.dimmed ? 'opacity-50' : ''}`} data-setting={definition.key}>
      <span className="text-xs">
        {label} {field.note && <span className="opacity-70">{t(field.note)}</span>}
        {field.clear && <RateClearButton clear={field.clear} onClear={() => onChange('')} />}
      </span>
      {definition.type === 'boolean' ? (
        <input
          type="checkbox"
          className="checkbox checkbox-sm"
          aria-label={label}
          checked={field.value === true || field.value === 'true'}
          onChange={(event) => onChange(event.target.checked)}
        />
      ) : definition.type === 'color' ? (
        <input
          type="color"
          aria-label={label}
          value={typeof field.value === 'string' ? field.value : '#ffffff'}
          onChange={(event) => onChange(event.target.value)}
        />
      ) : (
        <ConversionSettingControl
          definition={definition}
          value={field.value}
          onChange={onChange}
          autoBelowMin={field.auto}
          position={field.position}
        />
      )}
      {field.hint && <SourceHintLine hint={field.hint} onReset={onChange} />}
    </div>
  );
}

function Panel() {
  const { t, flushLanguage } = useLanguage();
  const prefs = usePreferences();
  const { snapshot, error: loadError } = useSettingsSnapshot();
  const [syncError, setSyncError] = useState(false);
  const [setupError, setSetupError] = useState(false);
  const [checking, setChecking] = useState(false);
  const sender = useRef<SettingsSender | null>(null);
  sender.current ??= new SettingsSender({
    send: (action) => callCommand('send_settings_action', { action }),
    flushPreferences,
    flushLanguage,
    closeWindow: () => currentWindow.destroy(),
    onSyncError: setSyncError,
  });

  useEffect(
    () =>
      followShell(
        onCloseRequested(async (request) => {
          if (sender.current?.closing) return;
          request.preventDefault();
          void sender.current?.close();
        }),
        (error: unknown) => console.error('Could not follow the window closing:', error),
      ),
    [],
  );

  const props = snapshot?.props;
  const category =
    props?.inputFormat && props.outputFormat ? settingCategoryFor(props.inputFormat.toLowerCase(), props.outputFormat.toLowerCase()) : undefined;
  const view = useMemo(() => panelView(snapshot, category), [snapshot, category]);
  const [argsText, setArgsText] = useState('');
  useEffect(() => setArgsText(snapshot?.argsString ?? ''), [snapshot?.argsString]);

  if (!snapshot) {
    return <p className="p-6 text-center opacity-70">{loadError ? t(T.loadFailed) : t(T.loading)}</p>;
  }
  const send = (edit: SettingsEdit) => void sender.current?.send({ ...edit, context: snapshot.context });
  const setting = (key: string) => (value: SettingValue) => send({ kind: 'setting', key, value });
  const openSetup = (command: 'open_window_sizes' | 'open_shell_menu_repair') => {
    setSetupError(false);
    callCommand(command).catch((failure: unknown) => {
      console.error('Could not open setup:', failure);
      setSetupError(true);
    });
  };
  const checkUpdates = () => {
    setChecking(true);
    callCommand('open_update_window', { manual: true })
      .catch((failure: unknown) => console.error('Could not open software update:', failure))
      .finally(() => setChecking(false));
  };
  const browse = async () => {
    const chosen = await dialog.open({ directory: true, title: t(T.selectExport) }).catch(() => null);
    if (typeof chosen === 'string') void prefs.update('default_export_location', chosen);
  };
  const values = prefs.values;
  const locked = !prefs.ready;

  return (
    <div className="flex flex-col gap-4 p-4">
      {view.hint && <p className="text-sm opacity-70">{t(view.hint)}</p>}
      {view.heading && view.conversion.length > 0 && (
        <section className="flex flex-col gap-3" data-settings-group="conversion">
          <h2 className="font-semibold">{t(view.heading)}</h2>
          {view.conversion.map((field) => (
            <Field key={field.definition.key} field={field} onChange={setting(field.definition.key)} />
          ))}
        </section>
      )}
      {props && props.outputFormat && (
        <details className="flex flex-col gap-2" data-settings-group="advanced">
          <summary className="cursor-pointer font-semibold">{t(FIELD_TEXT.advanced)}</summary>
          {view.advanced.map((field) => (
            <Field key={field.definition.key} field={field} onChange={setting(field.definition.key)} />
          ))}
          <label className="mt-2 flex flex-col gap-1 text-xs">
            <span>{t(FIELD_TEXT.argumentsFor, { getSettingsToolLabel: view.toolLabel })}</span>
            <textarea
              className="textarea textarea-bordered font-mono text-xs"
              aria-label={t(FIELD_TEXT.argumentsString)}
              dir="ltr"
              readOnly={view.argumentsReadOnly}
              value={argsText}
              onChange={(event) => setArgsText(event.target.value)}
              onBlur={() => argsText !== snapshot.argsString && send({ kind: 'arguments', value: argsText })}
            />
          </label>
        </details>
      )}
      {prefs.error && (
        <p role="alert" className="text-sm text-error">
          {t(T.saveFailed)}
        </p>
      )}
      <fieldset className="flex flex-col gap-2" data-settings-group="saving" disabled={locked}>
        <h2 className="font-semibold">{t(T.saving)}</h2>
        <label className="flex items-center gap-2 text-sm">
          <input
            type="checkbox"
            className="checkbox checkbox-sm"
            checked={values.use_last_opened_location}
            onChange={(event) => void prefs.update('use_last_opened_location', event.target.checked)}
          />
          {t(T.useLast)}
        </label>
        <label className="flex flex-col gap-1 text-sm">
          <span>{t(T.exportLocation)}</span>
          <span className="flex gap-2">
            <input
              type="text"
              className="input input-sm input-bordered min-w-0 flex-1"
              placeholder={t(T.exportPlaceholder)}
              disabled={values.use_last_opened_location}
              value={values.default_export_location}
              onChange={(event) => void prefs.update('default_export_location', event.target.value)}
            />
            <button type="button" className="btn btn-sm" disabled={values.use_last_opened_location} onClick={() => void browse()}>
              {t(T.browse)}
            </button>
          </span>
        </label>
        <label className="flex items-center gap-2 text-sm">
          <input
            type="checkbox"
            className="checkbox checkbox-sm"
            checked={values.auto_save_on_convert}
            onChange={(event) => void prefs.update('auto_save_on_convert', event.target.checked)}
          />
          {t(T.askLocation)}
        </label>
      </fieldset>
      <fieldset className="flex flex-col gap-2" data-settings-group="performance" disabled={locked}>
        <h2 className="font-semibold">{t(T.performance)}</h2>
        <label className="flex flex-col gap-1 text-sm">
          <span>{t(T.parallel)}</span>
          <span className="flex items-center gap-2">
            <input
              type="range"
              className="range range-xs flex-1"
              min={1}
              max={20}
              value={values.max_concurrent_tasks}
              onChange={(event) => void prefs.update('max_concurrent_tasks', Number(event.target.value))}
            />
            <span className="w-12 text-right">{values.max_concurrent_tasks}</span>
          </span>
          <span className="text-xs opacity-70">{t(T.parallelNote)}</span>
        </label>
        <label className="flex flex-col gap-1 text-sm">
          <span>{t(T.memory)}</span>
          <span className="flex items-center gap-2">
            <input
              type="range"
              className="range range-xs flex-1"
              min={50}
              max={2000}
              step={50}
              value={values.max_in_memory_file_size_mb}
              onChange={(event) => void prefs.update('max_in_memory_file_size_mb', Number(event.target.value))}
            />
            <span className="w-20 text-right">{values.max_in_memory_file_size_mb} MB</span>
            <button
              type="button"
              className="btn btn-xs"
              disabled={values.max_in_memory_file_size_mb === prefs.memoryDefault}
              onClick={() => void prefs.update('max_in_memory_file_size_mb', prefs.memoryDefault)}
            >
              {t(T.reset)}
            </button>
          </span>
          <span className="text-xs opacity-70">{t(T.memoryNote, { maxInMemoryDefault: prefs.memoryDefault })}</span>
        </label>
      </fieldset>
      <section className="flex flex-col gap-2" data-settings-group="application">
        <h2 className="font-semibold">{t(T.application)}</h2>
        <div className="flex flex-wrap gap-2">
          <button type="button" className="btn btn-sm" disabled={checking} onClick={checkUpdates}>
            {checking && <span className="loading loading-spinner loading-xs" />}
            {t(T.checkUpdates)}
          </button>
          <button type="button" className="btn btn-sm" onClick={() => openSetup('open_window_sizes')}>
            {t(T.windowSize)}
          </button>
          <button type="button" className="btn btn-sm" onClick={() => openSetup('open_shell_menu_repair')}>
            {t(T.reconnect)}
          </button>
          <button type="button" className="btn btn-sm" onClick={() => send({ kind: 'install' })}>
            {t(T.moreFormats)}
          </button>
          <AboutButton />
        </div>
        {setupError && <p className="text-sm text-error">{t(T.setupFailed)}</p>}
        <RightClickMenuSettings />
      </section>
      {syncError && (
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
        <button type="button" className="btn btn-sm" title={t(T.clearAllTip)} onClick={() => send({ kind: 'clear' })}>
          {t(T.clearAll)}
        </button>
        <button type="button" className="btn btn-sm btn-primary" onClick={() => void sender.current?.close()}>
          {t(T.done)}
        </button>
      </footer>
    </div>
  );
}

// The full settings panel: the converter's mirrored conversion settings and the application
// preferences, which this window reads and writes in the stores directly.
export default function SettingsApp() {
  return (
    <LanguageProvider>
      <main data-screen="SettingsApp" className="min-h-dvh bg-base-100 text-base-content">
        <Panel />
      </main>
    </LanguageProvider>
  );
}
