import { settingsStore } from '../shell/preferences';
import { callCommand, type CommandCall, type ShellMenuStatus } from '../shell/commands';
import type { Unlisten } from '../shell/invoke';
import { normalizeMenuVisibility, sendShellMenu, VISIBILITY_KEY, type MenuLabels, type MenuVisibility } from './menuDescription';

// The user's choice of menu actions lives in settings.json as the bare object of four booleans
// (not wrapped like the other settings), so the native side and older stores read it as is.

export async function readMenuVisibility(): Promise<MenuVisibility> {
  return normalizeMenuVisibility(await settingsStore().get(VISIBILITY_KEY));
}

/** Follows the key as any window changes it; a deleted key reads as everything shown. */
export function followMenuVisibility(callback: (visibility: MenuVisibility) => void): Promise<Unlisten> {
  return settingsStore().onKeyChange(VISIBILITY_KEY, (value) => callback(normalizeMenuVisibility(value)));
}

/** Stores the choice, then re-registers the menu so the file manager shows it at once. */
export async function saveMenuVisibility(visibility: MenuVisibility, labels: MenuLabels, call: CommandCall = callCommand): Promise<ShellMenuStatus> {
  const store = settingsStore();
  const stored: Record<string, boolean> = { ...visibility };
  await store.set(VISIBILITY_KEY, stored);
  await store.save();
  return sendShellMenu(labels, false, call);
}
