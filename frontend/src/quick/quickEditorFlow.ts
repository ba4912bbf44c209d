// The right-click editor's state as plain data: the opened job, every file's edit, compression
// arguments and typed frame rate, the file shown, the edit mode, the last refusal and whether it
// is finishing. `editorView` derives what the layout shows of the file in view.
import type { EditMode } from '../PortableEditor/editorState';
import type { CropRect } from '../compression/quickEdit';
import type { TrimEdit } from '../compression/trimEdit';
import type { OpenedEditor } from './openQuickEditor';
import type { QuickEditRequest } from './portableQuickEditor';
import { cropEdit, editorMediaKind, frameRateFromField, hostTrimOf, shownArgs, trimFromHost } from './quickEditor';
import type { QuickEdit } from './types';

export interface QuickSession extends OpenedEditor {
  request: QuickEditRequest;
}

export interface QuickEditorState {
  session: QuickSession | null;
  edits: Record<string, QuickEdit>;
  compression: Record<string, string[]>;
  /** The frame rate field's text per file, as typed. */
  frameRateText: Record<string, string>;
  index: number;
  mode: EditMode;
  error: string | null;
  finishing: boolean;
}

export const initialQuickEditor: QuickEditorState = {
  session: null,
  edits: {},
  compression: {},
  frameRateText: {},
  index: 0,
  mode: null,
  error: null,
  finishing: false,
};

export type QuickEditorAction =
  | { type: 'opened'; session: QuickSession }
  | { type: 'select'; index: number }
  | { type: 'crop'; crop: CropRect | null }
  | { type: 'trim'; trim: (Partial<TrimEdit> & { start: number; duration?: number }) | null }
  | { type: 'frameRate'; text: string }
  | { type: 'gifWidth'; width: string }
  | { type: 'compression'; args: string[] }
  | { type: 'mode'; mode: EditMode }
  | { type: 'refused'; error: string }
  | { type: 'finishing' }
  | { type: 'closed' };

const firstMode = (kind: OpenedEditor['kind']): EditMode => (kind === 'crop' ? 'crop' : kind === 'compress' ? null : 'trim');

/** The file in view: the chosen index, kept inside the job's files. */
function shownFile(state: QuickEditorState, session: QuickSession) {
  const shown = Math.min(state.index, session.files.length - 1);
  const path = session.files[shown]!;
  const edit = state.edits[path];
  return { shown, path, edit, gif: session.kind === 'gif' && edit && 'gif' in edit ? edit : null };
}

export function quickEditorFlow(state: QuickEditorState, action: QuickEditorAction): QuickEditorState {
  if (action.type === 'opened') {
    const { session } = action;
    return { ...initialQuickEditor, session, edits: session.edits, mode: firstMode(session.kind) };
  }
  if (action.type === 'closed') return { ...state, session: null, finishing: false };
  const { session } = state;
  if (!session) return state;
  const { shown, path, gif } = shownFile(state, session);
  const setEdit = (edit: QuickEdit) => ({ ...state, error: null, edits: { ...state.edits, [path]: edit } });
  switch (action.type) {
    case 'select':
      return { ...state, index: Math.max(0, Math.min(session.files.length - 1, action.index)) };
    case 'crop':
      return setEdit(cropEdit(action.crop, session.media[shown] ?? {}));
    case 'trim': {
      const next = trimFromHost(action.trim, session.media[shown]?.duration ?? 0);
      return setEdit(gif ? { gif: gif.gif, trim: { start: next.start, end: next.end } } : { trim: next });
    }
    case 'frameRate':
      if (!gif) return state;
      return {
        ...setEdit({ gif: { ...gif.gif, frameRate: frameRateFromField(action.text) }, trim: gif.trim }),
        frameRateText: { ...state.frameRateText, [path]: action.text },
      };
    case 'gifWidth':
      return gif ? setEdit({ gif: { ...gif.gif, width: action.width }, trim: gif.trim }) : state;
    case 'compression':
      return session.kind === 'compress' ? { ...state, compression: { ...state.compression, [path]: action.args } } : state;
    case 'mode':
      return { ...state, mode: action.mode };
    case 'refused':
      return { ...state, error: action.error };
    case 'finishing':
      return { ...state, finishing: true };
  }
}

/** Leaving the crop or the trim of a crop or trim job is its "apply"; other modes just change. */
export function modeChange(kind: OpenedEditor['kind'], next: EditMode): 'finish' | 'mode' {
  return next === null && (kind === 'crop' || kind === 'trim') ? 'finish' : 'mode';
}

/** What the layout shows of the file in view; null while no job is open. */
export function editorView(state: QuickEditorState) {
  const { session } = state;
  if (!session) return null;
  const { shown, path, edit, gif } = shownFile(state, session);
  const item = session.items[path];
  const viewKind = item ? editorMediaKind(item.inputFormat) : null;
  return {
    session,
    shown,
    path,
    record: session.records[shown]!,
    item,
    /** The editor to show; null when the file cannot be edited. */
    viewKind,
    edit,
    gif,
    frameRateText: state.frameRateText[path] ?? (gif ? String(gif.gif.frameRate) : ''),
    args: item
      ? shownArgs({
          path,
          source: item.inputFormat,
          target: item.target,
          edit,
          compressionArgs: state.compression[path],
          defaultArgsFor: session.request.defaultArgsFor,
        })
      : [],
    crop: edit && 'crop' in edit ? edit.crop : null,
    trim: hostTrimOf(edit),
  };
}

export type QuickEditorView = NonNullable<ReturnType<typeof editorView>>;
