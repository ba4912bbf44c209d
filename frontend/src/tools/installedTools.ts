import { callCommand, type CommandCall } from '../shell/commands';
import { listen as shellListen, type ShellEvent, type Unlisten } from '../shell/invoke';
import type { FormatId } from '../catalogue/types';
import { conversionTools } from './stepTools';
import { knownTools, type KnownTool } from './toolIds';
import { availableTools, missingTools } from './toolAvailability';

// The few tool questions that need the native side. Each takes the command call as its last
// parameter so that tests can answer in its place.

export type ListenFn = (event: string, handler: (event: ShellEvent<unknown>) => void) => Promise<Unlisten> | Unlisten;

/** The ids of the tools that detection found, in id order; `refresh` runs detection again. */
export function fetchInstalledTools(refresh = false, call: CommandCall = callCommand): Promise<string[]> {
  return call('installed_tools', { refresh });
}

const osAnswers = new WeakMap<CommandCall, Promise<string>>();

/** The operating-system text, asked once per page; a failed question answers "". */
export function userOs(call: CommandCall = callCommand): Promise<string> {
  let answer = osAnswers.get(call);
  if (!answer) {
    answer = call('get_user_os').then(
      (os) => (typeof os === 'string' ? os : ''),
      () => '',
    );
    osAnswers.set(call, answer);
  }
  return answer;
}

export const INSTALL_FINISHED_EVENT = 'tools://install-finished';

/** Resolves with the payload of the next install-finished event, then stops listening. */
export function waitForInstallFinished<T = unknown>(listen: ListenFn = shellListen): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let done = false;
    let stop: Unlisten | undefined;
    const subscription = listen(INSTALL_FINISHED_EVENT, ({ payload }) => {
      if (done) return;
      done = true;
      stop?.();
      resolve(payload as T);
    });
    Promise.resolve(subscription).then((unlisten) => {
      stop = unlisten;
      if (done) unlisten();
    }, reject);
  });
}

/**
 * The installable tools missing for converting every one of the source formats to the
 * target, in canonical order. Fails when the installed tools cannot be read; callers then
 * treat nothing as missing.
 */
export async function missingToolsForConversion(
  sources: readonly FormatId[],
  target: FormatId,
  call: CommandCall = callCommand,
): Promise<KnownTool[]> {
  const [installed, os] = await Promise.all([fetchInstalledTools(false, call), userOs(call)]);
  const available = availableTools(installed, os);
  const missing = new Set<string>();
  for (const source of new Set(sources)) {
    missingTools(conversionTools(source, target), available).forEach((tool) => missing.add(tool));
  }
  return knownTools.filter((tool) => missing.has(tool));
}
