// Opening the right-click editor: the media probe and the first edits, the file records, and
// the worker's hidden window turned into the editor's window.
import { failureText } from '../engine/errors';
import { getMaxInMemoryFileSizeMB, pathToFile, type FileRecord } from '../files/pathFiles';
import { callCommand } from '../shell/commands';
import { call } from '../shell/invoke';
import { planQuickJob } from './plan';
import {
  EDITOR_WINDOW_SIZE,
  editorWindowTitle,
  firstEdits,
  metadataRequest,
  probeTempFiles,
  quickEditorKind,
  type EditorMedia,
  type QuickEditorKind,
} from './quickEditor';
import type { QuickEdit, QuickItem, QuickJob } from './types';

/** Everything the editor's view shows, fixed when it opens. */
export interface OpenedEditor {
  kind: QuickEditorKind;
  files: string[];
  records: FileRecord[];
  media: EditorMedia[];
  /** The planned item per file; a file the plan does not hold cannot be edited. */
  items: Record<string, QuickItem>;
  edits: Record<string, QuickEdit>;
  limitBytes: number;
}

const MIB = 1024 * 1024;

/** Probes and prepares the job's files and shows the window; any failure rejects. */
export async function openQuickEditor(job: QuickJob, translate: (text: string) => string): Promise<OpenedEditor> {
  const kind = quickEditorKind(job);
  if (!kind) throw new Error(`No editor for ${job.action.action}`);
  const files = [...job.files];
  let media: EditorMedia[] = files.map(() => ({}));
  let edits: Record<string, QuickEdit> = {};
  const request = metadataRequest(kind, files);
  if (request) {
    media = (await callCommand('quick_editor_metadata', request)) as EditorMedia[];
    edits = firstEdits(kind, files, media, job.action.action === 'convert' ? job.action.extraArgs : undefined);
    // The editor plays the sources themselves; the probe's posters and movies go at once.
    for (const path of probeTempFiles(media)) await callCommand('remove_owned_temp_file', { filePath: path });
  }
  const records: FileRecord[] = [];
  for (const path of files) records.push(await pathToFile(path, 0));
  const planned = planQuickJob(job.action.action === 'open' ? job : { ...job, action: { ...job.action, strength: 50 } }).items;
  const items = Object.fromEntries(planned.map((item) => [item.path, item]));
  const limitMb = await getMaxInMemoryFileSizeMB().catch(() => 100);
  await call('plugin:window|set_title', { title: translate(editorWindowTitle(kind)) });
  await call('plugin:window|set_size', { ...EDITOR_WINDOW_SIZE });
  await call('plugin:window|set_resizable', { resizable: true });
  await call('plugin:window|center', {});
  await call('plugin:window|show', {});
  await call('plugin:window|set_focus', {});
  return { kind, files, records, media, items, edits, limitBytes: limitMb * MIB };
}

/** The window goes out of sight once the editor is done; the worker goes on converting. */
export function hideEditorWindow(): Promise<void> {
  return call('plugin:window|hide', {}).then(
    () => undefined,
    (error: unknown) => console.error('Could not hide the editor window:', failureText(error)),
  );
}
