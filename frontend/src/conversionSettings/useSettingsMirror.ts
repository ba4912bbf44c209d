import { useCallback, useEffect, useRef, useState } from 'react';
import { CallChain } from '../shell/chain';
import { callCommand } from '../shell/commands';
import { insideShell } from '../shell/invoke';
import { useShellEvent } from '../shell/useShellEvent';
import { mirrorSnapshots } from '../shell/mirror';
import { ACTION_EVENT, actionForSelection, SNAPSHOT_EVENT, type SettingsAction, type SettingsWindowData } from './settingsWindow';

/**
 * Used by the converter: publishes its settings whenever they change (in order), hands the
 * settings window's edits for the current selection to `onAction`, and opens the window with
 * the current data already published.
 */
export function useSettingsWindowPublisher(
  enabled: boolean,
  data: SettingsWindowData,
  onAction: (action: SettingsAction) => void,
): { open: () => Promise<void>; error: boolean } {
  const [error, setError] = useState(false);
  const chain = useRef(new CallChain());
  const latest = useRef(data);
  latest.current = data;
  const handler = useRef(onAction);
  handler.current = onAction;
  const text = JSON.stringify(data);

  const publish = useCallback(
    () =>
      chain.current
        .append(() => callCommand('publish_settings_snapshot', { data: latest.current }))
        .catch((failure: unknown) => {
          console.error('Could not publish settings:', failure);
          setError(true);
          throw failure;
        }),
    [],
  );

  useEffect(() => {
    if (enabled) publish().catch(() => undefined);
  }, [enabled, text, publish]);

  useShellEvent<unknown>(
    ACTION_EVENT,
    ({ payload }) => {
      const action = actionForSelection(payload, latest.current.context);
      if (action) handler.current(action);
    },
    enabled,
  );

  const open = useCallback(async () => {
    setError(false);
    try {
      await publish();
      await callCommand('open_settings_window');
    } catch (failure) {
      console.error('Could not open settings:', failure);
      setError(true);
    }
  }, [publish]);

  return { open, error };
}

/** Used by the settings window: the converter's published settings, followed live. */
export function useSettingsSnapshot(): { snapshot: SettingsWindowData | null; error: boolean } {
  const [snapshot, setSnapshot] = useState<SettingsWindowData | null>(null);
  const [error, setError] = useState(false);
  useEffect(() => {
    if (!insideShell()) return undefined;
    return mirrorSnapshots<{ revision: number; data: unknown }>({
      event: SNAPSHOT_EVENT,
      read: () => callCommand('settings_snapshot'),
      apply: (next) => {
        // Before the converter published anything the answer carries no data: keep loading.
        if (next.data && typeof next.data === 'object') setSnapshot(next.data as SettingsWindowData);
      },
      onError: (failure) => {
        console.error('Could not load settings:', failure);
        setError(true);
      },
    });
  }, []);
  return { snapshot, error };
}
