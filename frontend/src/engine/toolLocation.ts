// The program a user chose for a tool in the settings ("<tool>_install_location"), passed to the
// native side as `manualToolPath`; empty when none was chosen or the store cannot be read.
import { readStoredSetting } from '../shell/preferences';
import type { SettingKey } from '../shell/settingsSchema';

export type ToolLocationKey = Extract<SettingKey, `${string}_install_location`>;

export async function manualToolPath(key: ToolLocationKey): Promise<string> {
  try {
    return await readStoredSetting(key);
  } catch {
    return '';
  }
}

/**
 * A path as one literal argument: the routes hand tools absolute paths, but a relative one that
 * begins with "-" would read as an option.
 */
export function literalPathArg(path: string): string {
  return path.startsWith('-') ? `./${path}` : path;
}
