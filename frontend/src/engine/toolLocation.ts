// The program a user chose for a tool in the settings ("<tool>_install_location"), passed to the
// native side as `manualToolPath`; empty when none was chosen or the store cannot be read.
import { readStoredSetting } from '../shell/preferences';
import { activeConversion, type ActiveConversion } from './jobRunner';
import type { SettingKey } from '../shell/settingsSchema';

export type ToolLocationKey = Extract<SettingKey, `${string}_install_location`>;

async function readToolPath(key: ToolLocationKey): Promise<string> {
  try {
    return await readStoredSetting(key);
  } catch {
    return '';
  }
}

// The paths read during the window's current conversion: a batch reads each setting once, not
// once per file, and its files all run the program it started with.
let read: { conversion: ActiveConversion; paths: Map<ToolLocationKey, Promise<string>> } | null = null;

export function manualToolPath(key: ToolLocationKey): Promise<string> {
  const conversion = activeConversion();
  if (!conversion) return readToolPath(key);
  if (read?.conversion !== conversion) read = { conversion, paths: new Map() };
  let path = read.paths.get(key);
  if (!path) {
    path = readToolPath(key);
    read.paths.set(key, path);
  }
  return path;
}

/**
 * A path as one literal argument: the routes hand tools absolute paths, but a relative one that
 * begins with "-" would read as an option.
 */
export function literalPathArg(path: string): string {
  return path.startsWith('-') ? `./${path}` : path;
}
