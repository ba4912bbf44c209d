// The application preferences the settings window writes to the store directly: where files are
// saved, and how much runs at once and in memory.
import { useLanguage } from '../ThemeChanger';
import { textKey } from '../i18n/translate';
import { SETTING_RULES } from '../shell/settingsSchema';
import type { SettingsScreen } from './useSettingsScreen';

const T = {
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
};

export function SavingGroup({ screen }: { screen: SettingsScreen }) {
  const { t } = useLanguage();
  const { prefs } = screen;
  const { values } = prefs;
  return (
    <fieldset className="flex flex-col gap-2" data-settings-group="saving" disabled={!prefs.ready}>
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
          <button
            type="button"
            className="btn btn-sm"
            disabled={values.use_last_opened_location}
            onClick={() => void screen.browse(t(T.selectExport))}
          >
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
  );
}

export function PerformanceGroup({ screen }: { screen: SettingsScreen }) {
  const { t } = useLanguage();
  const { prefs } = screen;
  const { values } = prefs;
  return (
    <fieldset className="flex flex-col gap-2" data-settings-group="performance" disabled={!prefs.ready}>
      <h2 className="font-semibold">{t(T.performance)}</h2>
      <label className="flex flex-col gap-1 text-sm">
        <span>{t(T.parallel)}</span>
        <span className="flex items-center gap-2">
          <input
            type="range"
            className="range range-xs flex-1"
            min={SETTING_RULES.max_concurrent_tasks.min}
            max={SETTING_RULES.max_concurrent_tasks.max}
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
            min={SETTING_RULES.max_in_memory_file_size_mb.min}
            max={SETTING_RULES.max_in_memory_file_size_mb.max}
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
  );
}
