// The right-click worker: takes the window's jobs, reserves a free name beside each source,
// converts through the engine, commits each result into its reserved name and tells the user.
// It always reports itself finished, also when a job failed, so its label is never left busy.
import { convertFile, runBatch } from '../engine/batchRunner';
import { failureText, isCancellation } from '../engine/errors';
import { failureSentence } from '../engine/failureSentences';
import { failureMessage } from '../engine/nativeSentences';
import { buildFileConversionArgs } from '../engine/fileArgs';
import { beginConversionJob, type ActiveConversion } from '../engine/jobRunner';
import { commitResultsToOutput, discardResultFiles } from '../engine/outputs';
import { saveOutputs, savesAsBundle } from '../engine/saveOutputs';
import { progressFraction } from '../engine/pdfDocxProgress';
import { registerEveryRoute } from '../engine/registerRoutes';
import { removeOwnedTempFile } from '../engine/tempFiles';
import { engineSource, isFileResult, type ConversionResult, type JobOutcome } from '../engine/types';
import type { Message } from '../i18n/translate';
import { pathToFile, getMaxInMemoryFileSizeMB } from '../files/pathFiles';
import { baseName } from '../paths/paths';
import { defaultArgsFor } from '../settings/table';
import { callCommand } from '../shell/commands';
import { fs } from '../shell/components';
import { readStoredSetting } from '../shell/preferences';
import { CLOSE, CONFIRM_EDIT, COULDNT_COMPRESS, COULDNT_CONVERT, OPEN_IN_VEXTREL, UNDER_WAY_BODY, finalMessage, workingTitle } from './messages';
import { planQuickJob, reservedExtension } from './plan';
import { checkQuickTools, type ToolCheckPorts } from './toolCheck';
import { chooseQuickEditWithPreview } from './compressionPreview';
import { quickEditorKind, withChoice } from './quickEditor';
import { isVideoToGif } from '../compression/gifEdit';
import type { ItemResult, QuickItem, QuickJob, RunOutcome, Sizes } from './types';

registerEveryRoute();

export const UNDER_WAY_DELAY_MS = 2000;

type Translate = (message: Message | string) => string;

interface Reservation {
  path: string;
  source: string;
  folder: boolean;
}

interface WorkerSettings {
  notifications: boolean;
  reveal: boolean;
  concurrency: number;
}

async function readSettings(): Promise<WorkerSettings> {
  try {
    return {
      notifications: await readStoredSetting('right_click_notifications'),
      reveal: await readStoredSetting('right_click_reveal'),
      concurrency: await readStoredSetting('max_concurrent_tasks'),
    };
  } catch (error) {
    console.warn('Could not read the right-click settings:', error);
    return { notifications: true, reveal: true, concurrency: 1 };
  }
}

const reportTo = (what: string) => (error: unknown) => console.error(`${what}:`, error);

async function reserve(item: QuickItem, folder: boolean): Promise<Reservation> {
  const answer = (await callCommand('quick_reserve_output', {
    source: item.path,
    extension: reservedExtension(item.target),
    compress: item.compress,
    folder,
  })) as {
    path: string;
    source: string;
  };
  return { path: answer.path, source: answer.source, folder };
}

function discard(reservation: Reservation): Promise<void> {
  return callCommand('quick_discard_output', { path: reservation.path })
    .then(() => undefined)
    .catch(reportTo('Could not discard a reserved name'));
}

async function sizeOf(path: string): Promise<number | null> {
  try {
    return (await fs.stat(path)).size;
  } catch {
    return null;
  }
}

function resultsOf(outcome: JobOutcome): ConversionResult[] {
  if (outcome.kind === 'single') return [outcome.output as ConversionResult];
  if (outcome.kind === 'multiple') return outcome.output;
  return outcome.output.artifacts;
}

/** Saves one item's result into its reservation (asking again when the kind of name differs). */
async function save(item: QuickItem, outcome: JobOutcome, reservation: Reservation): Promise<{ result: ItemResult; held: Reservation | null }> {
  let held: Reservation | null = reservation;
  try {
    if (item.compress && outcome.kind === 'single') {
      const output = outcome.output as ConversionResult;
      const before = await sizeOf(item.path);
      const after = isFileResult(output) ? await sizeOf(output.tempFilePath) : null;
      const sizes: Sizes | null = before !== null && after !== null ? { before, after } : null;
      if (sizes && sizes.after >= sizes.before) {
        if (isFileResult(output)) await removeOwnedTempFile(output.tempFilePath).catch(() => undefined);
        await discard(reservation);
        return { result: { path: item.path, status: 'already-small', sizes }, held: null };
      }
      const saved = (await commitResultsToOutput(output, reservation.path)) as ConversionResult & { tempFilePath: string };
      return { result: { path: item.path, status: 'done', savedPaths: [saved.tempFilePath], folder: null, sizes }, held };
    }
    const wantsFolder = outcome.kind !== 'single';
    if (wantsFolder !== reservation.folder) {
      await discard(reservation);
      held = null;
      held = await reserve(item, wantsFolder);
    }
    const written = await saveOutputs(outcome, held.path);
    return { result: { path: item.path, status: 'done', savedPaths: written.savedPaths, folder: written.folder, sizes: null }, held };
  } catch (error) {
    if (held) await discard(held);
    // Nothing offers a failed quick save again: its result's temporary files go with it.
    await discardResultFiles(resultsOf(outcome));
    throw error;
  }
}

/** Converts every item; one failing never stops the others. */
export async function runQuickItems(
  items: readonly QuickItem[],
  options: {
    session: ActiveConversion;
    prepared: Map<string, { reserved: Reservation } | { error: unknown }>;
    concurrency: number;
    /** Words a failure for the final message. */
    tr: Translate;
  },
): Promise<RunOutcome> {
  const { session, prepared } = options;
  const limitMb = await getMaxInMemoryFileSizeMB().catch(() => 100);
  const budget = limitMb / Math.max(1, options.concurrency);
  const mixed = new Set(items.map((i) => i.inputFormat)).size > 1;
  const results = await runBatch(items, {
    concurrency: options.concurrency,
    pauseMs: 0,
    worker: async (item): Promise<ItemResult | null> => {
      let held: Reservation | null = null;
      try {
        if (item.needsEdit) throw new Error(CONFIRM_EDIT);
        const entry = prepared.get(item.path);
        prepared.delete(item.path);
        if (entry && 'error' in entry) throw entry.error;
        held = entry ? entry.reserved : await reserve(item, savesAsBundle({ name: item.path }, item.target));
        const record = await pathToFile(item.path, budget);
        const args = buildFileConversionArgs(record, item.target, {
          extraArgs: item.extraArgs,
          isMixedBatch: mixed,
          includeSubtitleTimestamps: true,
          defaultArgsFor,
        });
        const reservedPath = held.path;
        const outcome = await convertFile({
          file: engineSource(record, item.path),
          selectedFormat: item.target,
          args,
          local: true,
          onLog: (line) =>
            void callCommand('quick_update_progress', { path: reservedPath, fraction: progressFraction(line) ?? null, message: line }).catch(
              reportTo('Progress'),
            ),
        });
        const saved = await save(item, outcome, held);
        held = saved.held;
        return saved.result;
      } catch (error) {
        if (held) await discard(held);
        if (session.cancelled || isCancellation(error)) return null;
        const text = failureText(error);
        void callCommand('quick_update_progress', { path: item.path, fraction: null, message: `Failed: ${text}` }).catch(reportTo('Progress'));
        return { path: item.path, status: 'failed', error: options.tr(failureSentence(error, { name: baseName(item.path), target: item.target })) };
      } finally {
        if (held) void callCommand('quick_release_output', { path: held.path }).catch(() => undefined);
      }
    },
  });
  return { produced: !session.cancelled && results.some((r) => r.status === 'done'), cancelled: session.cancelled, results };
}

async function notify(settings: WorkerSettings, title: string, body: string, reveal: string | null): Promise<void> {
  if (!settings.notifications) return;
  await callCommand('quick_notify', { title, body, reveal }).catch(reportTo('Notification'));
}

async function prompt(title: string, message: string, buttons: string[]): Promise<number | null> {
  try {
    return await callCommand('quick_prompt', { title, message, buttons });
  } catch (error) {
    console.error('Prompt:', error);
    return null;
  }
}

function atStrength(job: QuickJob, strength: number): QuickJob {
  return job.action.action === 'open' ? job : { ...job, action: { ...job.action, strength } };
}

/** One job from plan to final message. */
export async function processQuickJob(given: QuickJob, tr: Translate): Promise<void> {
  const settings = await readSettings();
  const toolPorts = (cancelled: () => boolean): ToolCheckPorts => ({
    call: callCommand,
    prompt,
    notify: (title, body) => notify(settings, title, body, null),
    tr,
    cancelled,
  });
  let job = given;
  const editor = quickEditorKind(job);
  let { items, skipped } = planQuickJob(editor === 'compress' ? atStrength(job, 50) : job);
  if (items.length > 0) {
    try {
      await callCommand('quick_prepare_file_access', { files: items.map((i) => i.path) });
    } catch (error) {
      // The probe's sentence says which file or folder is out of reach.
      await prompt(tr(job.action.action === 'compress' ? COULDNT_COMPRESS : COULDNT_CONVERT), tr(failureMessage(error)), [tr(CLOSE)]);
      return;
    }
  }
  if (editor) {
    // The editor shows the files the job can edit; a GIF set-up only its videos.
    const editable = planQuickJob(atStrength(job, 50)).items.filter((i) => editor !== 'gif' || isVideoToGif(i.inputFormat, 'gif'));
    if (editable.length === 0) return;
    // The editor converts too, so the tools are asked for before it opens.
    if (
      (await checkQuickTools(
        editable,
        job.files,
        toolPorts(() => false),
      )) !== 'continue'
    )
      return;
    const choice = await chooseQuickEditWithPreview({ ...job, files: editable.map((i) => i.path) }, {}, defaultArgsFor);
    // Cancelled: nothing was reserved, nothing is said.
    if (!choice) return;
    job = withChoice(job, choice);
    ({ items, skipped } = planQuickJob(job));
  }
  let outcome: RunOutcome = { produced: false, cancelled: false, results: [] };
  let declined = false;
  if (items.length > 0) {
    const session = await beginConversionJob(true);
    const prepared = new Map<string, { reserved: Reservation } | { error: unknown }>();
    let timer: ReturnType<typeof setTimeout> | undefined;
    try {
      for (const item of items) {
        if (session.cancelled) break;
        try {
          prepared.set(item.path, { reserved: await reserve(item, savesAsBundle({ name: item.path }, item.target)) });
        } catch (error) {
          prepared.set(item.path, { error });
        }
      }
      const reserved = [...prepared.values()].flatMap((e) => ('reserved' in e ? [e.reserved.path] : []));
      if (settings.reveal && reserved.length > 0) await callCommand('quick_reveal', { paths: reserved }).catch(reportTo('Reveal'));
      const tools = await checkQuickTools(
        items,
        job.files,
        toolPorts(() => session.cancelled),
      );
      if (tools === 'continue') {
        // The under-way notice counts from the start of the conversions, not from the questions before.
        timer = setTimeout(() => void notify(settings, tr(workingTitle(job.action, job.files)), tr(UNDER_WAY_BODY), null), UNDER_WAY_DELAY_MS);
        outcome = await runQuickItems(items, { session, prepared, concurrency: settings.concurrency, tr });
      } else if (tools === 'cancelled') {
        outcome = { produced: false, cancelled: true, results: [] };
      } else declined = true;
    } catch (error) {
      if (!session.cancelled) throw error;
      outcome = { produced: false, cancelled: true, results: [] };
    } finally {
      clearTimeout(timer);
      for (const entry of prepared.values()) if ('reserved' in entry) await discard(entry.reserved);
      await session.finish().catch(reportTo('Could not finish the conversion'));
    }
  }
  // The user declined the tools the job needs: the job ends without a message.
  if (declined) return;
  const message = finalMessage(job.action, outcome, skipped);
  if (!message) return;
  const done = outcome.results.filter((r) => r.status === 'done');
  const shown = done.map((r) => r.folder ?? r.savedPaths[0] ?? r.path);
  if (settings.reveal && shown.length > 0) await callCommand('quick_reveal', { paths: shown }).catch(reportTo('Reveal'));
  const body = [...(message.lead ? [message.lead] : []), ...message.lines.map((line) => tr(line))].join('\n');
  if (message.kind === 'prompt') {
    const chosen = await prompt(tr(message.title), body, [tr(OPEN_IN_VEXTREL), tr(CLOSE)]);
    if (chosen === 0) await callCommand('open_files_in_main_window', { files: message.failedFiles }).catch(reportTo('Open in the main window'));
    return;
  }
  await notify(settings, tr(message.title), body, shown[0] ?? null);
}

/**
 * Drains the window's jobs: one drain at a time; a request during a drain makes it look again.
 * Busy is reported before and finished after, whatever happened to the jobs.
 */
export function createDrainer(tr: Translate): () => Promise<void> {
  let running = false;
  let again = false;
  let current: Promise<void> = Promise.resolve();
  return () => {
    again = true;
    if (running) return current;
    running = true;
    current = (async () => {
      await callCommand('quick_set_busy', { busy: true }).catch(() => undefined);
      try {
        while (again) {
          again = false;
          let jobs: QuickJob[] = [];
          try {
            jobs = (await callCommand('take_quick_jobs')) as QuickJob[];
          } catch (error) {
            console.error('Could not take the right-click jobs:', error);
          }
          for (const job of jobs) {
            try {
              await processQuickJob(job, tr);
            } catch (error) {
              await prompt(tr(job.action.action === 'compress' ? COULDNT_COMPRESS : COULDNT_CONVERT), tr(failureMessage(error)), [tr(CLOSE)]);
            }
          }
          if (jobs.length > 0) again = true;
        }
      } finally {
        running = false;
        await callCommand('quick_set_busy', { busy: false }).catch(() => undefined);
      }
    })();
    return current;
  };
}
