import { useCallback, useEffect, useRef, useState } from 'react';
import { callCommand, type CommandCall } from '../shell/commands';
import { listen as shellListen, type ShellEvent, type Unlisten } from '../shell/invoke';
import { settingsStore } from '../shell/preferences';
import type { DetectionProgress, InstallProgress, InstallQueueState, ToolsOverview } from '../shell/toolRecords';

export const TOOL_EVENTS = {
  detection: 'tools://detection-progress',
  progress: 'tools://install-progress',
  finished: 'tools://install-finished',
  changed: 'tools://changed',
  catalogue: 'tools://catalogue-changed',
} as const;

type Listen = (event: string, handler: (event: ShellEvent<unknown>) => void) => Promise<Unlisten> | Unlisten;

export interface ToolsOverviewState {
  overview: ToolsOverview | null;
  loading: boolean;
  error: string | null;
  progress: Record<string, InstallProgress>;
  checkingTools: string[];
  finished: InstallQueueState | null;
  installing: boolean;
  install: (tools: string[]) => Promise<void>;
  cancel: () => Promise<void>;
  refresh: (refresh: boolean, options?: { silent?: boolean }) => Promise<ToolsOverview | null>;
}

const CORE_SET = ['ffmpeg', 'pandoc', 'magick'];

/** The tools overview with the install events folded in, as the setup screen and prompts read it. */
export function useToolsOverview(call: CommandCall = callCommand, listen: Listen = shellListen): ToolsOverviewState {
  const [overview, setOverview] = useState<ToolsOverview | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [progress, setProgress] = useState<Record<string, InstallProgress>>({});
  const [checkingTools, setCheckingTools] = useState<string[]>([]);
  const [finished, setFinished] = useState<InstallQueueState | null>(null);
  const generation = useRef(0);
  const mounted = useRef(true);

  const refresh = useCallback(
    async (flag: boolean, options: { silent?: boolean } = {}) => {
      const mine = ++generation.current;
      const current = () => mounted.current && mine === generation.current;
      if (!options.silent) setLoading(true);
      setError(null);
      try {
        const answer = await call('tools_overview', { refresh: flag });
        if (current()) {
          setOverview(answer);
          const running = answer.install.current;
          if (running) setProgress((old) => ({ ...old, [running.tool]: running }));
          if (CORE_SET.every((id) => answer.tools.find((tool) => tool.id === id)?.installed)) {
            const store = settingsStore();
            void store
              .set('installed_optional_dependencies', { value: true })
              .then(() => store.save())
              .catch((failure: unknown) => console.error('Could not record the installed tools:', failure));
          }
        }
        return answer;
      } catch (failure) {
        if (current()) setError(String(failure));
        throw failure;
      } finally {
        if (current()) setLoading(false);
      }
    },
    [call],
  );

  useEffect(() => {
    mounted.current = true;
    const stops: Unlisten[] = [];
    let active = true;
    const on = (event: string, handler: (payload: unknown) => void) =>
      Promise.resolve(listen(event, ({ payload }) => active && handler(payload))).then((stop) => {
        if (active) stops.push(stop);
        else stop();
      });
    void Promise.all([
      on(TOOL_EVENTS.detection, (payload) => setCheckingTools((payload as DetectionProgress | null)?.pending ?? [])),
      on(TOOL_EVENTS.progress, (payload) => {
        const record = payload as InstallProgress;
        setProgress((old) => ({ ...old, [record.tool]: record }));
        setOverview((old) => (old ? { ...old, install: { ...old.install, current: record, overallPercent: record.overallPercent } } : old));
      }),
      on(TOOL_EVENTS.finished, (payload) => {
        const state = payload as InstallQueueState;
        setFinished(state);
        setOverview((old) => (old ? { ...old, install: state } : old));
      }),
      on(TOOL_EVENTS.changed, () => void refresh(false).catch(() => undefined)),
      on(TOOL_EVENTS.catalogue, () => void refresh(false, { silent: true }).catch(() => undefined)),
    ]).then(() => {
      if (active) void refresh(false).catch(() => undefined);
    });
    return () => {
      active = false;
      mounted.current = false;
      stops.forEach((stop) => stop());
    };
  }, [listen, refresh]);

  const install = useCallback(
    async (tools: string[]) => {
      setFinished(null);
      setProgress((old) => Object.fromEntries(Object.entries(old).filter(([id]) => !tools.includes(id))));
      setOverview((old) =>
        old ? { ...old, install: { running: true, queue: tools, completed: [], failed: [], overallPercent: 0, current: null } } : old,
      );
      try {
        await call('install_tools', { tools });
      } catch (failure) {
        setOverview((old) => (old ? { ...old, install: { ...old.install, running: false } } : old));
        await refresh(false).catch(() => undefined);
        throw failure;
      }
    },
    [call, refresh],
  );

  const cancel = useCallback(async () => {
    await call('cancel_tool_install');
  }, [call]);

  return {
    overview,
    loading,
    error,
    progress,
    checkingTools,
    finished,
    installing: overview?.install.running ?? false,
    install,
    cancel,
    refresh,
  };
}
