// The tool setup screen's waits: installing, locating a tool by hand, checking again, opening
// links and previewing window sizes, over the shell calls it is given. Each step reports to the
// flow through `dispatch`; none of them throws.
import { callCommand, type CommandCall } from '../shell/commands';
import { dialog, opener } from '../shell/components';
import { errorText } from '../shell/invoke';
import { settingsStore } from '../shell/preferences';
import type { StoreHandle } from '../shell/store';
import type { SetupAction } from './setupFlow';
import type { ToolsOverviewState } from './useToolsOverview';

export interface SetupServices {
  call: CommandCall;
  /** The open-file dialog for one executable; answers its path, or anything else when none was chosen. */
  chooseFile: (title: string) => Promise<unknown>;
  openLink: (url: string) => Promise<unknown>;
  settings: () => Pick<StoreHandle, 'set' | 'save'>;
  tools: Pick<ToolsOverviewState, 'install' | 'refresh' | 'cancel'>;
}

/** The shell's own calls, with the tools overview hook's install, refresh and cancel. */
export function shellSetupServices(tools: SetupServices['tools']): SetupServices {
  return {
    call: callCommand,
    chooseFile: (title) => dialog.open({ title, multiple: false, directory: false }),
    openLink: (url) => opener.shellOpen(url),
    settings: settingsStore,
    tools,
  };
}

export type SetupRunner = ReturnType<typeof createSetupRunner>;

export function createSetupRunner(services: SetupServices, dispatch: (action: SetupAction) => void) {
  const { tools } = services;
  // Window previews run one after another, in the order they were asked for.
  let previews: Promise<unknown> = Promise.resolve();

  return {
    install(queued: readonly string[]): Promise<void> {
      dispatch({ type: 'installStarted' });
      return tools.install([...queued]).catch((failure: unknown) => dispatch({ type: 'installRefused', error: errorText(failure) }));
    },

    cancel(): Promise<void> {
      return tools.cancel().catch((failure: unknown) => console.warn('Could not cancel the installation:', failure));
    },

    /** Detection again after a failed check; the overview hook reports how it went. */
    checkTools(): Promise<void> {
      return tools.refresh(true).then(
        () => undefined,
        () => undefined,
      );
    },

    /** "Check again" on the manual step: detection again, then the step says what is still missing. */
    checkAgain(): Promise<void> {
      return tools.refresh(true).then(
        () => dispatch({ type: 'manualChecked' }),
        () => undefined,
      );
    },

    /**
     * Asks for a tool's executable, has the native side accept it, keeps it as the tool's
     * location and detects again; the tool counts as located only when detection then finds it.
     */
    async locate(tool: string, title: string): Promise<void> {
      dispatch({ type: 'locateStarted' });
      try {
        const path = await services.chooseFile(title);
        if (typeof path !== 'string') return;
        dispatch({ type: 'locating', tool });
        const accepted = await services.call('validate_tool_path', { tool, path });
        const store = services.settings();
        await store.set(`${tool}_install_location`, { value: accepted.path });
        await store.save();
        await services.call('forget_detected_tools');
        const fresh = await tools.refresh(true);
        if (!fresh?.tools.find((row) => row.id === tool)?.installed) throw new Error('still not installed');
        dispatch({ type: 'locateEnded', ok: true });
      } catch (failure) {
        console.warn('Could not use the chosen tool:', failure);
        dispatch({ type: 'locateEnded', ok: false });
      }
    },

    openLink(url: string): Promise<void> {
      return services.openLink(url).then(
        () => undefined,
        () => dispatch({ type: 'linkFailed' }),
      );
    },

    previewWindow(preset: string): Promise<void> {
      dispatch({ type: 'previewStarted', preset });
      const run = previews
        .catch(() => undefined)
        .then(() => services.call('preview_setup_window', { preset }))
        .then(
          () => dispatch({ type: 'previewEnded', ok: true }),
          (failure: unknown) => {
            console.warn('Could not preview the window size:', failure);
            dispatch({ type: 'previewEnded', ok: false });
          },
        );
      previews = run;
      return run;
    },
  };
}
