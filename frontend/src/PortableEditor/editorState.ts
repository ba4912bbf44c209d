// The editor's own choices as plain data: the mode it keeps when the host does not, the crop's
// aspect ratio, where the comparison is split, which side is heard and how sound is drawn, the
// position the live preview renders around, and what the Before side learnt of its file.
import { DEFAULT_SPLIT } from '../preview/comparisonLayout';
import type { AudioView } from '../preview/audio/drawing';
import type { Size } from '../preview/crop/cropGeometry';

export type EditMode = 'crop' | 'trim' | null;

export type Side = 'before' | 'after';

/** What the user picks in the editor, each taken as given. */
export interface EditorChoices {
  /** The mode when the host does not keep it. */
  mode: EditMode;
  /** The crop box's aspect ratio, or none. */
  ratio: number | null;
  /** Where the overlaid comparison is split, in percent from the left. */
  split: number;
  listen: Side;
  audioView: AudioView;
}

export interface EditorState extends EditorChoices {
  /** Where the live preview is rendered around; unset until playback or an edit places it. */
  position: number | undefined;
  /** The source's frame, once its picture or first video frame has shown. */
  size: Size | null;
  /** The source's length in seconds, once its media has loaded. */
  duration: number | null;
}

export const initialEditor: EditorState = {
  mode: null,
  ratio: null,
  split: DEFAULT_SPLIT,
  listen: 'after',
  audioView: 'Waveform',
  position: undefined,
  size: null,
  duration: null,
};

/** Playback that moves less than this keeps the previewed position, so the preview is not re-run. */
export const FOLLOW_SECONDS = 0.5;

export type EditorAction =
  /** Another file, format or limit: what was learnt of the old source, and its edit mode, go. */
  | { type: 'source' }
  | { type: 'choose'; choice: Partial<EditorChoices> }
  /** An edit or a new target previews exactly where playback stands. */
  | { type: 'seek'; seconds: number }
  /** Playback moving on: the preview follows once it has gone far enough. */
  | { type: 'follow'; seconds: number }
  | { type: 'frame'; size: Size }
  | { type: 'duration'; seconds: number };

export function editorReducer(state: EditorState, action: EditorAction): EditorState {
  switch (action.type) {
    case 'source':
      return { ...state, size: null, duration: null, mode: null, ratio: null };
    case 'choose':
      return { ...state, ...action.choice };
    case 'seek':
      return { ...state, position: action.seconds };
    case 'follow': {
      const now = state.position;
      if (now !== undefined && Math.abs(now - action.seconds) < FOLLOW_SECONDS) return state;
      return { ...state, position: action.seconds };
    }
    case 'frame':
      return { ...state, size: action.size };
    case 'duration':
      return { ...state, duration: action.seconds };
  }
}
