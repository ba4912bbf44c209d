// The program a user chose for a tool in the settings ("<tool>_install_location"), passed to the
// native side as `manualToolPath`; empty when none was chosen or the store cannot be read.
import { settingsStore } from '../../shell/preferences';
import { unwrapSetting } from '../../shell/store';

export async function manualToolPath(key: string): Promise<string> {
  try {
    const stored = unwrapSetting<string>(await settingsStore().get(key));
    return typeof stored === 'string' ? stored : '';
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
