import { useEffect } from 'react';
import { callCommand } from '../shell/commands';
import { afterNextPaint } from '../shell/firstFrame';
import { listen } from '../shell/invoke';
import { followShell } from '../shell/useShellEvent';
import { sendShellMenu } from './menuDescription';
import { createShellMenuHealthMonitor } from './rightClickHealth';
import { useMenuLabels } from './useMenuLabels';

const CHECK_MS = 60000;
export const TOOLS_CHANGED_EVENT = 'tools://changed';

/**
 * The converter keeps its right-click menu registered: it sends the menu once the window has
 * painted and whenever the installed tools change, and opens the setup window once when it
 * finds the menu lost.
 */
export function ShellMenuWatcher() {
  const labels = useMenuLabels();
  useEffect(() => {
    let mounted = true;
    const monitor = createShellMenuHealthMonitor({
      check: () => callCommand('shell_menu_status'),
      notify: () => callCommand('open_shell_menu_repair'),
    });
    const refresh = () => monitor.refresh().catch((failure) => console.error('Right-click menu check failed', failure));
    const sync = async () => {
      try {
        await sendShellMenu(labels, false);
      } catch (failure) {
        console.error('Could not register the right-click menu', failure);
      }
      if (mounted) await refresh();
    };
    // Registering is background work: it starts once the window has painted.
    const stopWaiting = afterNextPaint(() => void sync());
    const timer = window.setInterval(() => void refresh(), CHECK_MS);
    const onFocus = () => void refresh();
    window.addEventListener('focus', onFocus);
    const stopFollowing = followShell(Promise.resolve(listen(TOOLS_CHANGED_EVENT, () => void sync())));
    return () => {
      mounted = false;
      stopWaiting();
      monitor.stop();
      window.clearInterval(timer);
      window.removeEventListener('focus', onFocus);
      stopFollowing();
    };
  }, [labels]);
  return null;
}
