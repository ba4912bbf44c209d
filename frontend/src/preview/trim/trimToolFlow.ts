// The full-window trim tool as plain data: the media's length and frame, the range, the playhead
// and what the pointer is holding. The hook moves the media element to match.
import { trimFromArgs } from '../../compression/trimEdit';
import { moveToolHandle, type ToolRange } from './frameTimes';

export type Grip = 'start' | 'end' | 'seek';

export interface TrimToolState {
  /** 0 until the media has told its length. */
  duration: number;
  frame: { width: number; height: number };
  /** The range being chosen; null until the media has told its length. */
  range: ToolRange | null;
  current: number;
  playing: boolean;
  /** The bar shows the waveform instead of frames. */
  waveform: boolean;
  dragging: Grip | null;
}

export function initialTrimTool(kind: 'video' | 'audio'): TrimToolState {
  return {
    duration: 0,
    frame: { width: 16, height: 9 },
    range: null,
    current: 0,
    playing: false,
    waveform: kind === 'audio',
    dragging: null,
  };
}

export type TrimToolAction =
  /** The media told its length (and a video its frame size); the range opens at the arguments' trim. */
  | { type: 'loaded'; duration: number; frame?: { width: number; height: number }; args: readonly string[] }
  | { type: 'tick'; current: number; playing: boolean }
  | { type: 'press'; grip: Grip; at: number }
  | { type: 'move'; at: number }
  | { type: 'release' }
  | { type: 'toggleWaveform' };

/** Whether a pointer move now moves the playhead (and a handle with it). */
export const followsPointer = (state: TrimToolState) => state.dragging !== null && state.range !== null;

export function trimToolFlow(state: TrimToolState, action: TrimToolAction): TrimToolState {
  switch (action.type) {
    case 'loaded': {
      if (!Number.isFinite(action.duration)) return state;
      const found = trimFromArgs(action.args, action.duration);
      return {
        ...state,
        duration: action.duration,
        frame: action.frame ?? state.frame,
        range: { start: found?.start ?? 0, end: found?.end ?? action.duration },
      };
    }
    case 'tick':
      if (action.current === state.current && action.playing === state.playing) return state;
      return { ...state, current: action.current, playing: action.playing };
    case 'press':
      return { ...state, dragging: action.grip, current: action.grip === 'seek' ? action.at : state.current };
    case 'move': {
      if (!followsPointer(state)) return state;
      const range = state.dragging === 'seek' ? state.range : moveToolHandle(state.range!, state.dragging!, action.at, state.duration);
      return { ...state, range, current: action.at };
    }
    case 'release':
      return { ...state, dragging: null };
    case 'toggleWaveform':
      return { ...state, waveform: !state.waveform };
  }
}

/** The range the bar and the times show: the whole length until one is chosen. */
export const shownRange = (state: TrimToolState): ToolRange => state.range ?? { start: 0, end: state.duration };

/** What Apply Trim hands back; nothing before the media has told its length. */
export function appliedTrim(state: TrimToolState): { start: number; end: number; duration: number } | null {
  const { range } = state;
  return range && { start: range.start, end: range.end, duration: range.end - range.start };
}

/** Playback stops at the end of the range and goes back to its start: where to, or null to go on. */
export function rewindAt(range: ToolRange | null, paused: boolean, current: number): number | null {
  return range && !paused && current >= range.end ? range.start : null;
}
