// The trim timeline's state: its edits and their history, the playhead that follows the media,
// the zoom, the keys and the pointer on the track and its handles.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState, type PointerEvent } from 'react';
import { stripTimes, timeAtPointer } from './frameTimes';
import { useMediaFrames, useWaveformBars } from './mediaFrames';
import {
  clampZoom,
  createTimeline,
  hostTrim,
  isEditableTarget,
  keyAction,
  openEdit,
  segmentAt,
  timelineView,
  type Handle,
  type TimelineAction,
} from './timelineState';

const FRAME_COUNT = 12;
const FRAME = { width: 96, height: 60, quality: 0.65 };

export interface HostTrim {
  start: number;
  duration: number;
}

export interface TrimTimelineProps {
  duration: number;
  /** The shared arguments when trim mode opened: the timeline starts from their trim. */
  args: readonly string[];
  kind: 'video' | 'audio';
  /** The source as the page can read it, for the frames or the waveform. */
  src: string | null;
  limitBytes: number;
  media: () => HTMLMediaElement | null;
  disabled: boolean;
  onTrim: (trim: (HostTrim & Record<string, unknown>) | null) => void;
}

/** The media element's time, read every frame; seeking moves it (or a local playhead without one). */
function usePlayhead(media: () => HTMLMediaElement | null): [number, (t: number) => void, boolean] {
  const [time, setTime] = useState(0);
  const [playing, setPlaying] = useState(false);
  useEffect(() => {
    let frame = 0;
    const tick = () => {
      const element = media();
      if (element) {
        setTime(element.currentTime);
        setPlaying(!element.paused);
      }
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [media]);
  const seek = useCallback(
    (t: number) => {
      const element = media();
      if (element) element.currentTime = t;
      setTime(t);
    },
    [media],
  );
  return [time, seek, playing];
}

/** Calls `move` for each move of one pointer over the window until it is let go, then `drop`. */
function followPointer(pointer: number, move: (clientX: number) => void, drop: () => void) {
  const onMove = (e: globalThis.PointerEvent) => e.pointerId === pointer && move(e.clientX);
  const onDrop = (e: globalThis.PointerEvent) => {
    if (e.pointerId !== pointer) return;
    window.removeEventListener('pointermove', onMove);
    window.removeEventListener('pointerup', onDrop);
    window.removeEventListener('pointercancel', onDrop);
    drop();
  };
  window.addEventListener('pointermove', onMove);
  window.addEventListener('pointerup', onDrop);
  window.addEventListener('pointercancel', onDrop);
}

export type TrimTimelineScreen = ReturnType<typeof useTrimTimeline>;

export function useTrimTimeline(props: TrimTimelineProps) {
  const { duration, onTrim, media, disabled } = props;
  const [timeline] = useState(() => createTimeline(openEdit(props.args, duration), duration));
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const [zoom, setZoom] = useState(1);
  const [playhead, seek, playing] = usePlayhead(media);
  const track = useRef<HTMLDivElement>(null);
  const times = useMemo(() => stripTimes(duration, FRAME_COUNT), [duration]);
  const frames = useMediaFrames(props.kind === 'video' ? props.src : null, times, FRAME);
  const bars = useWaveformBars(props.src, props.limitBytes, props.kind === 'audio');

  const dispatch = useCallback(
    (action: TimelineAction) => {
      const outcome = timeline.dispatch(action);
      rerender();
      if (outcome !== 'none') onTrim(hostTrim(timeline.state.edit, duration));
    },
    [timeline, onTrim, duration],
  );

  // Cuts go where the media is now, not where the last painted frame showed it.
  const playheadRef = useRef(playhead);
  playheadRef.current = playhead;
  const now = useCallback(() => media()?.currentTime ?? playheadRef.current, [media]);
  useEffect(() => {
    if (disabled) return undefined;
    const onKey = (event: KeyboardEvent) => {
      // A question open over the editor has the keys to itself.
      if (document.querySelector('[aria-modal="true"]')) return;
      const { key, ctrlKey, metaKey, shiftKey, altKey } = event;
      const action = keyAction({ key, ctrlKey, metaKey, shiftKey, altKey, editable: isEditableTarget(event.target) }, now());
      if (!action) return;
      event.preventDefault();
      dispatch(action);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [dispatch, disabled, now]);

  const view = timelineView(timeline.state);
  const timeAt = (clientX: number) => timeAtPointer(clientX, track.current?.getBoundingClientRect(), duration);

  return {
    ...props,
    edit: timeline.state.edit,
    view,
    canUndo: timeline.canUndo,
    canRedo: timeline.canRedo,
    zoom,
    zoomTo: (value: number) => setZoom(clampZoom(value)),
    playhead,
    playing,
    track,
    times,
    frames,
    bars,
    dispatch,
    cut: () => dispatch({ type: 'cut', at: now() }),
    togglePlay: () => {
      const element = media();
      if (!element) return;
      if (element.paused) void element.play().catch(() => undefined);
      else element.pause();
    },
    // A press anywhere on the timeline seeks, and keeps seeking while the pointer is held; a
    // press on a segment also selects it.
    pressTrack: (event: PointerEvent<HTMLDivElement>) => {
      if (disabled) return;
      event.currentTarget.setPointerCapture(event.pointerId);
      const at = timeAt(event.clientX);
      seek(at);
      const index = segmentAt(view.segments, at);
      if (index >= 0) dispatch({ type: 'select', index });
    },
    moveTrack: (event: PointerEvent<HTMLDivElement>) => {
      if (event.currentTarget.hasPointerCapture(event.pointerId)) seek(timeAt(event.clientX));
    },
    // A handle drag follows the pointer on the window: the segment under it changes while it moves.
    grabHandle: (index: number, handle: Handle) => (event: PointerEvent<HTMLSpanElement>) => {
      event.stopPropagation();
      if (disabled) return;
      dispatch({ type: 'dragStart', index, handle });
      followPointer(
        event.pointerId,
        (clientX) => dispatch({ type: 'dragMove', at: timeAt(clientX) }),
        () => dispatch({ type: 'dragEnd' }),
      );
    },
  };
}
