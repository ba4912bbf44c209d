// Before a right-click job converts, the worker asks whether the tools its conversions need are
// there, and offers to add the missing ones. The worker has no page of its own, so every question
// is a native prompt; a declined question ends the job without a message.
import type { FormatId } from '../catalogue/types';
import { failureText } from '../engine/errors';
import { textKey, type Message } from '../i18n/translate';
import type { CommandCall } from '../shell/commands';
import { programName } from '../toolSetup/plan';
import type { InstallFailure, InstallQueueState, ToolsOverview } from '../shell/toolRecords';
import { missingToolsForConversion, waitForInstallFinished, type ListenFn } from '../tools/installedTools';
import { conversionLabel, formatDownloadSize } from '../tools/text';
import type { KnownTool } from '../tools/toolIds';
import type { QuickItem } from './types';

export const TOOL_TEXTS = {
  needs: textKey('{conversion} needs {programs}'),
  notDownloadable: textKey("Some tools aren't available as downloads for this computer. Open setup for manual installation options."),
  addNow: textKey('Add it now and this conversion will continue automatically. It downloads once ({size}) and needs no admin password.'),
  openSetup: textKey('Open setup'),
  tryAnyway: textKey('Try anyway'),
  cancel: textKey('Cancel'),
  add: textKey('Add {programs}'),
  adding: textKey('Adding {programs}…'),
  addingBody: textKey("Your conversion will continue when it's ready."),
  couldntAdd: textKey("Couldn't add {programs}"),
  close: textKey('Close'),
  openInVextrel: textKey('Open in Vextrel'),
} as const;

export type ToolCheckAnswer = 'continue' | 'declined' | 'cancelled';

export interface ToolCheckPorts {
  call: CommandCall;
  listen?: ListenFn;
  /** Index of the chosen button, or null when the prompt failed. */
  prompt: (title: string, message: string, buttons: string[]) => Promise<number | null>;
  notify: (title: string, body: string) => Promise<void>;
  tr: (message: Message | string) => string;
  cancelled: () => boolean;
}

/** The missing installable tools of the items, grouped by target; a failing question counts as none missing. */
async function missingForItems(items: readonly QuickItem[], call: CommandCall): Promise<KnownTool[]> {
  const byTarget = new Map<string, FormatId[]>();
  for (const item of items) byTarget.set(item.target, [...(byTarget.get(item.target) ?? []), item.inputFormat]);
  const missing = new Set<KnownTool>();
  for (const [target, inputs] of byTarget) {
    try {
      (await missingToolsForConversion(inputs, target, call)).forEach((tool) => missing.add(tool));
    } catch (error) {
      console.warn('Could not read the installed tools:', error);
    }
  }
  return [...missing];
}

/**
 * Asks for the tools the items need. 'continue' runs the items (tools there, added, or the user
 * tries anyway); 'declined' ends the job silently; 'cancelled' when the job was cancelled while
 * a question was open.
 */
export async function checkQuickTools(items: readonly QuickItem[], files: readonly string[], ports: ToolCheckPorts): Promise<ToolCheckAnswer> {
  const { call, tr } = ports;
  const stopped = () => ports.cancelled();
  if (items.length === 0) return 'continue';
  const missing = await missingForItems(items, call);
  if (stopped()) return 'cancelled';
  if (missing.length === 0) return 'continue';

  let overview: ToolsOverview | null = null;
  try {
    overview = await call('tools_overview', { refresh: false });
  } catch (error) {
    console.warn('Could not read the tools overview:', error);
  }
  if (stopped()) return 'cancelled';
  const status = (id: string) => overview?.tools.find((tool) => tool.id === id);
  const programs = missing.map(programName).join(' + ');
  const title = tr({
    source: TOOL_TEXTS.needs,
    values: {
      conversion: conversionLabel(
        items.map((i) => i.inputFormat),
        items[0]!.target,
      ),
      programs,
    },
  });

  if (missing.some((id) => !status(id)?.installable)) {
    const chosen = await ports.prompt(title, tr(TOOL_TEXTS.notDownloadable), [
      tr(TOOL_TEXTS.openSetup),
      tr(TOOL_TEXTS.tryAnyway),
      tr(TOOL_TEXTS.cancel),
    ]);
    if (stopped()) return 'cancelled';
    if (chosen === 0) {
      await call('open_tool_setup', { firstRun: false, autoInstall: false }).catch((error: unknown) =>
        console.error('Could not open the tool setup:', error),
      );
      return 'declined';
    }
    return chosen === 1 ? 'continue' : 'declined';
  }

  const size = formatDownloadSize(missing.reduce((sum, id) => sum + (status(id)?.downloadSize ?? 0), 0)) || '…';
  const chosen = await ports.prompt(title, tr({ source: TOOL_TEXTS.addNow, values: { size } }), [
    tr({ source: TOOL_TEXTS.add, values: { programs } }),
    tr(TOOL_TEXTS.tryAnyway),
    tr(TOOL_TEXTS.cancel),
  ]);
  if (stopped()) return 'cancelled';
  if (chosen === 1) return 'continue';
  if (chosen !== 0) return 'declined';

  await ports.notify(tr({ source: TOOL_TEXTS.adding, values: { programs } }), tr(TOOL_TEXTS.addingBody));
  const couldntAdd = tr({ source: TOOL_TEXTS.couldntAdd, values: { programs } });
  // Listening starts before the install is asked for, so a quick run's end is not missed.
  const finished = waitForInstallFinished<InstallQueueState>(ports.listen);
  try {
    await call('install_tools', { tools: missing });
  } catch (error) {
    await ports.prompt(couldntAdd, failureText(error), [tr(TOOL_TEXTS.close)]);
    return 'declined';
  }
  if (stopped()) return 'cancelled';
  const run = await finished;
  if (stopped()) return 'cancelled';
  const failures: InstallFailure[] = (run?.failed ?? []).filter((failure) => (missing as string[]).includes(failure.tool));
  if (failures.length === 0) return 'continue';
  const lines = failures.map((failure) => `${programName(failure.tool)}: ${failure.error}`).join('\n');
  const again = await ports.prompt(couldntAdd, lines, [tr(TOOL_TEXTS.openInVextrel), tr(TOOL_TEXTS.cancel)]);
  if (again === 0) {
    await call('open_files_in_main_window', { files: [...files] }).catch((error: unknown) => console.error('Could not open the main window:', error));
  }
  return 'declined';
}
