import { textKey } from '../i18n/translate';
import type { ShellMenuStatus } from '../shell/commands';

// Keeping the right-click menu connected: what the screens say about a status, and the
// monitor that tells about each distinct problem once.

export interface StatusTexts {
  title: string;
  message: string;
  action: string;
}

export function describeShellMenuStatus(status: Pick<ShellMenuStatus, 'enabled'>): StatusTexts {
  if (status.enabled)
    return {
      title: textKey('Right-click menu connected'),
      message: textKey('Right-click a supported file to convert, compress, crop or trim it.'),
      action: textKey('Done'),
    };
  return {
    title: textKey('Reconnect the right-click menu'),
    message: textKey('The right-click menu isn’t connected. Reconnect it to use Vextrel from your file manager.'),
    action: textKey('Reconnect'),
  };
}

export interface HealthMonitorOptions {
  check: () => Promise<ShellMenuStatus>;
  notify: (status: ShellMenuStatus) => Promise<unknown> | unknown;
  changed?: (status: ShellMenuStatus) => void;
}

export interface HealthMonitor {
  refresh: () => Promise<void>;
  stop: () => void;
}

export function createShellMenuHealthMonitor({ check, notify, changed }: HealthMonitorOptions): HealthMonitor {
  let running = false;
  let stopped = false;
  let lastReason: string | null = null;
  return {
    async refresh() {
      // A refresh asked for while one runs is dropped, not queued.
      if (running || stopped) return;
      running = true;
      try {
        const status = await check();
        if (stopped) return;
        changed?.(status);
        if (status.enabled) {
          lastReason = null;
          return;
        }
        if (!status.supported) return;
        const reason = status.reason ?? 'not_registered';
        if (reason !== lastReason) {
          await notify(status);
          lastReason = reason;
        }
      } finally {
        running = false;
      }
    },
    stop() {
      stopped = true;
    },
  };
}
