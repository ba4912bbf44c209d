// The settings window's waits: opening the setup and update windows and choosing the export
// folder, over the shell calls it is given. Each reports to the flow through `dispatch`; none of
// them throws.
import { callCommand, type CommandCall } from '../shell/commands';
import { dialog } from '../shell/components';
import type { SettingsWindowAction } from './settingsFlow';

export interface SettingsServices {
  call: CommandCall;
  /** The folder dialog; answers the chosen path, or anything else when none was chosen. */
  chooseFolder: (title: string) => Promise<unknown>;
}

export const shellSettingsServices: SettingsServices = {
  call: callCommand,
  chooseFolder: (title) => dialog.open({ directory: true, title }),
};

export type SetupWindow = 'open_window_sizes' | 'open_shell_menu_repair';

export function createSettingsRunner(services: SettingsServices, dispatch: (action: SettingsWindowAction) => void) {
  return {
    openSetup(command: SetupWindow): Promise<void> {
      dispatch({ type: 'setupOpening' });
      return services.call(command).then(
        () => undefined,
        (failure: unknown) => {
          console.error('Could not open setup:', failure);
          dispatch({ type: 'setupFailed' });
        },
      );
    },

    checkUpdates(): Promise<void> {
      dispatch({ type: 'checking', on: true });
      return services
        .call('open_update_window', { manual: true })
        .then(
          () => undefined,
          (failure: unknown) => console.error('Could not open software update:', failure),
        )
        .finally(() => dispatch({ type: 'checking', on: false }));
    },

    /** The chosen folder, or null when none was chosen or the dialog failed. */
    async chooseExportFolder(title: string): Promise<string | null> {
      const chosen = await services.chooseFolder(title).catch(() => null);
      return typeof chosen === 'string' ? chosen : null;
    },
  };
}
