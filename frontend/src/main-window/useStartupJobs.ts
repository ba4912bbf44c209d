// What the main window does once at start beside converting: first-run tool setup and the
// update prompt. Failures of these background jobs only reach the console.
import { useCallback, useEffect, useRef, useState } from 'react';
import { callCommand } from '../shell/commands';
import { insideShell, listen, type Unlisten } from '../shell/invoke';
import { readStoredSetting } from '../shell/preferences';

export interface StartupState {
  /** True until `tool_setup_seen` has been read. */
  checking: boolean;
  /** The setup window is open (first run or asked for). */
  setupOpen: boolean;
  /** Opening the setup window failed; `openSetup` tries again. */
  setupFailed: boolean;
  openSetup: (firstRun: boolean) => void;
}

export function useStartupJobs(): StartupState {
  const [checking, setChecking] = useState(insideShell());
  const [setupOpen, setSetupOpen] = useState(false);
  const [setupFailed, setSetupFailed] = useState(false);
  const subscriptions = useRef<Unlisten[]>([]);
  const alive = useRef(true);
  const firstRunHappened = useRef(false);

  const openSetup = useCallback((firstRun: boolean) => {
    setSetupFailed(false);
    setSetupOpen(true);
    void (async () => {
      const stop = await listen('tools://setup-closed', () => {
        stop();
        if (alive.current) setSetupOpen(false);
      });
      subscriptions.current.push(stop);
      await callCommand('open_tool_setup', { firstRun, autoInstall: false });
    })().catch((error: unknown) => {
      console.error('Could not open tool setup:', error);
      if (alive.current) {
        setSetupOpen(false);
        setSetupFailed(true);
      }
    });
  }, []);

  useEffect(() => {
    alive.current = true;
    if (!insideShell()) return undefined;
    void (async () => {
      let seen = false;
      let firstRun = true;
      try {
        seen = await readStoredSetting('tool_setup_seen');
        firstRun = !(await readStoredSetting('installed_optional_dependencies'));
      } catch (error) {
        console.warn('Could not read the tool setup state:', error);
      }
      if (!alive.current) return;
      setChecking(false);
      if (!seen) {
        firstRunHappened.current = true;
        openSetup(firstRun);
        return;
      }
      try {
        const answer = await callCommand('check_for_updates', { force: false });
        if (!alive.current || answer?.phase !== 'available' || firstRunHappened.current) return;
        const stop = await listen('update-window://closed', () => stop());
        subscriptions.current.push(stop);
        await callCommand('open_update_window', { manual: false });
      } catch (error) {
        console.warn('Update check failed:', error);
      }
    })();
    return () => {
      alive.current = false;
      subscriptions.current.forEach((stop) => stop());
      subscriptions.current = [];
    };
  }, [openSetup]);

  return { checking, setupOpen, setupFailed, openSetup };
}
