// Apple icon files and Sound Designer II audio are made only by tools that come with macOS.
// This program never runs there, so both routes are their platform gate: they fail before
// any file is read or written.
import { os } from '../../shell/components';
import { textKey } from '../../i18n/translate';
import { EngineError } from '../errors';
import { MISSING_ROUTE, registerRoute, routeNames } from '../routeTable';
import type { Route, RouteContext, StepAnswer } from '../types';

export const ICNS_MAC_ONLY = textKey('ICNS conversion is only supported on macOS');
export const SD2_MAC_ONLY = textKey('afconvert is only available on macOS');

async function platform(): Promise<string> {
  try {
    return await os.platform();
  } catch {
    return 'unknown';
  }
}

function gate(sentence: string, route: 'icns' | 'sd2'): Route {
  return async (context: RouteContext): Promise<StepAnswer> => {
    if ((await platform()) !== 'macos') throw new EngineError(sentence);
    // The macOS branch (iconutil, sips, afconvert) is not built into this program.
    throw new EngineError(MISSING_ROUTE, { route: routeNames[route], from: context.file.format, to: context.target });
  };
}

export const iconutilLocal = gate(ICNS_MAC_ONLY, 'icns');
export const afconvertLocal = gate(SD2_MAC_ONLY, 'sd2');

export function registerIcnsSd2Routes(): void {
  registerRoute('icns', iconutilLocal);
  registerRoute('sd2', afconvertLocal);
}
