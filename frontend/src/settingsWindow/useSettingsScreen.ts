// The settings window's flow, its runner, the mirrored snapshot, the preferences and the ordered
// sender of edits, joined for the views.
import { useEffect, useMemo, useReducer, useRef } from 'react';
import { useLanguage } from '../ThemeChanger';
import { SettingsSender, type SettingsEdit } from '../conversionSettings/settingsWindow';
import { useSettingsSnapshot } from '../conversionSettings/useSettingsMirror';
import type { SettingValue } from '../settings/types';
import { onCloseRequested } from '../shell/closeRequested';
import { callCommand } from '../shell/commands';
import { currentWindow } from '../shell/components';
import { flushPreferences, usePreferences } from '../shell/usePreferences';
import { followShell } from '../shell/useShellEvent';
import { argumentsEdit, initialSettingsWindow, panelShown, settingsWindowFlow } from './settingsFlow';
import { createSettingsRunner, shellSettingsServices } from './settingsRunner';

export type SettingsScreen = ReturnType<typeof useSettingsScreen>;

export function useSettingsScreen() {
  const { flushLanguage } = useLanguage();
  const prefs = usePreferences();
  const { snapshot, error: loadError } = useSettingsSnapshot();
  const [state, dispatch] = useReducer(settingsWindowFlow, initialSettingsWindow);
  const runner = useMemo(() => createSettingsRunner(shellSettingsServices, dispatch), []);
  const sender = useRef<SettingsSender | null>(null);
  sender.current ??= new SettingsSender({
    send: (action) => callCommand('send_settings_action', { action }),
    flushPreferences,
    flushLanguage,
    closeWindow: () => currentWindow.destroy(),
    onSyncError: (failed) => dispatch({ type: 'synced', failed }),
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

  const shown = useMemo(() => panelShown(snapshot), [snapshot]);
  const argsString = snapshot?.argsString;
  useEffect(() => dispatch({ type: 'argsText', text: argsString ?? '' }), [argsString]);

  const send = (edit: SettingsEdit) => snapshot && void sender.current?.send({ ...edit, context: snapshot.context });
  return {
    state,
    snapshot,
    loadError,
    shown,
    prefs,
    runner,
    send,
    setting: (key: string) => (value: SettingValue) => send({ kind: 'setting', key, value }),
    editArguments: (text: string) => dispatch({ type: 'argsText', text }),
    leaveArguments: () => {
      const edit = snapshot && argumentsEdit(state.argsText, snapshot);
      if (edit) send(edit);
    },
    browse: async (title: string) => {
      const chosen = await runner.chooseExportFolder(title);
      if (chosen !== null) void prefs.update('default_export_location', chosen);
    },
    close: () => void sender.current?.close(),
  };
}
