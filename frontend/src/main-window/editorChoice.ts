// Which file the converter's editor shows, and in which of its views: one record it has views
// for, or in compare mode the selected record of a batch.
import { fileTypeOf } from '../conversionSettings/selection';
import type { FileRecord } from '../files/pathFiles';
import { beforeView } from '../preview/sideChoice';
import type { EditorView } from './cropScope';

export type EditorKind = 'video' | 'audio' | 'image' | 'document';

/** The editor's view of a record: a kind it has views for, and a path to show the file from. */
export function editorKindOf(record: FileRecord | undefined): EditorKind | null {
  if (!record?.originalPath) return null;
  const kind = fileTypeOf(record.format);
  if (kind === 'video' || kind === 'audio' || kind === 'image') return kind;
  return beforeView(record.format) === 'document' ? 'document' : null;
}

export interface EditorChoice {
  /** The record the editor shows, by position. */
  shownIndex: number;
  shown: FileRecord | undefined;
  /** The editor's view of the shown record; null when the editor is not mounted. */
  editorKind: EditorKind | null;
  /** The editor can show the first record (Compare and the editor's Trim are offered). */
  editorApplies: boolean;
  /** One record the editor cannot show: it gets the simpler output side. */
  showOutputPanel: boolean;
}

export function editorChoice(records: readonly FileRecord[], view: EditorView): EditorChoice {
  const kindAt = (index: number) => editorKindOf(records[index]);
  const previewKind = records.length === 1 ? kindAt(0) : null;
  const shownIndex = view.compare ? Math.min(view.selected, Math.max(0, records.length - 1)) : 0;
  const shown = records[shownIndex];
  return {
    shownIndex,
    shown,
    editorKind: previewKind ?? (view.compare ? kindAt(shownIndex) : null),
    editorApplies: !!kindAt(0),
    showOutputPanel: records.length === 1 && !previewKind,
  };
}
