import { useCallback, useEffect, useRef, useState } from 'react';
import { callCommand, type ShellMenuStatus } from '../shell/commands';
import { errorText } from '../shell/invoke';
import { sendShellMenu } from './menuDescription';
import { useMenuLabels } from './useMenuLabels';

export interface ShellMenuStatusState {
  status: ShellMenuStatus | null;
  busy: boolean;
  error: string | null;
  enable: () => Promise<void>;
}

/** The menu's status for the tool setup's last step: sent at mount, asked again on focus. */
export function useShellMenuStatus(): ShellMenuStatusState {
  const labels = useMenuLabels();
  const [status, setStatus] = useState<ShellMenuStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);

  const settle = useCallback(async (answer: Promise<ShellMenuStatus>) => {
    try {
      const got = await answer;
      if (!mounted.current) return;
      setStatus(got);
      setError(null);
    } catch (failure) {
      if (mounted.current) setError(errorText(failure));
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    void settle(sendShellMenu(labels, false));
    const onFocus = () => void settle(callCommand('shell_menu_status'));
    window.addEventListener('focus', onFocus);
    return () => {
      mounted.current = false;
      window.removeEventListener('focus', onFocus);
    };
  }, [labels, settle]);

  const enable = useCallback(async () => {
    setBusy(true);
    setError(null);
    await settle(sendShellMenu(labels, true));
    if (mounted.current) setBusy(false);
  }, [labels, settle]);

  return { status, busy, error, enable };
}
