// What the converter's buttons run: Convert (or Cancel), Save and Open folder, each handed the
// preferences, the page's dialogs and the engine loaders as they stand at the click.
import { dialog, opener } from '../shell/components';
import { insideShell } from '../shell/invoke';
import type { Preferences } from '../shell/preferences';
import * as runner from './converterRunner';

export interface ConverterActionsOptions {
  flow: runner.FlowHandle;
  memory: runner.RunMemory;
  t: runner.Translate;
  log: (line: string) => void;
  preferences: Preferences;
  limitBytes: number;
  openSetup: () => void;
  /** What a Convert click converts, read as the click comes. */
  convertRequest: () => runner.ConvertRequest;
}

export function converterActions(options: ConverterActionsOptions) {
  const { preferences: prefs } = options;
  const deps = (): runner.RunnerDeps => ({
    flow: options.flow,
    memory: options.memory,
    t: options.t,
    log: options.log,
    insideShell: insideShell(),
    preferences: {
      autoSave: prefs.auto_save_on_convert,
      limitBytes: options.limitBytes,
      concurrency: prefs.max_concurrent_tasks,
      useLastOpenedLocation: prefs.use_last_opened_location,
      defaultExportLocation: prefs.default_export_location,
    },
    dialogs: {
      alert: (text) => window.alert(text),
      ask: (message, askOptions) => dialog.message(message, { ...askOptions, kind: 'warning' }),
      revealItem: async (path) => void (await opener.revealItemInDir(path)),
    },
    openSetup: options.openSetup,
    loadBatch: runner.loadBatch,
    loadSaving: runner.loadSaving,
  });
  return {
    convert: () => runner.convert(deps(), options.convertRequest()),
    save: () => runner.save(deps()),
    openFolder: () => runner.openFolder(deps()),
  };
}
