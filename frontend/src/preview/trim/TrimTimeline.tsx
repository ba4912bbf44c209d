// The editor's trim timeline: segments over a strip of frames, their handles, the playhead, and
// the cut, delete, undo, redo and speed controls. The edits themselves live in `timelineState`.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState, type PointerEvent } from 'react';
import { useLanguage } from '../../ThemeChanger';
import { textKey } from '../../i18n/translate';
import { useMediaFrames, useWaveformBars } from './mediaFrames';
import { stripTimes } from './frameTimes';
import {
  createTimeline,
  hostTrim,
  isEditableTarget,
  keyAction,
  openEdit,
  SEGMENT_SPEEDS,
  selectedIndex,
  timelineSegments,
  type Handle,
  type TimelineAction,
} from './timelineState';

const T = {
  play: textKey('Play / pause (Space)'),
  zoomOut: textKey('Zoom out timeline'),
  zoomIn: textKey('Zoom in timeline'),
  fit: textKey('Fit whole timeline'),
  zoom: textKey('Timeline zoom'),
  clip: textKey('Clip'),
  segmentStart: textKey('Trim segment start'),
  segmentEnd: textKey('Trim segment end'),
  restore: textKey('Restore deleted section'),
  playhead: textKey('Playhead'),
  start: textKey('Start'),
  end: textKey('End'),
  cut: textKey('Cut (S / C)'),
  remove: textKey('Delete segment (D)'),
  undo: textKey('Undo (Ctrl / ⌘ Z)'),
  redo: textKey('Redo (Ctrl / ⌘ Shift Z)'),
  speed: textKey('Segment speed'),
};

const FRAME_COUNT = 12;
const FRAME = { width: 96, height: 60, quality: 0.65 };
const percent = (t: number, duration: number) => `${(t / duration) * 100}%`;
const round2 = (t: number) => Number(t.toFixed(2));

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

export interface HostTrim {
  start: number;
  duration: number;
}

export function TrimTimeline(props: {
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
}) {
  const { t } = useLanguage();
  const { duration, onTrim } = props;
  const [timeline] = useState(() => createTimeline(openEdit(props.args, duration), duration));
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const [zoom, setZoom] = useState(1);
  const [playhead, seek, playing] = usePlayhead(props.media);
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
  const media = props.media;
  const now = useCallback(() => media()?.currentTime ?? playheadRef.current, [media]);
  useEffect(() => {
    if (props.disabled) return undefined;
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
  }, [dispatch, props.disabled, now]);

  const { edit } = timeline.state;
  const segments = timelineSegments(edit);
  const selected = selectedIndex(timeline.state, segments);
  const chosen = segments[selected];
  const kept = segments.filter((s) => !s.deleted).length;
  const timeAt = (clientX: number) => {
    const box = track.current?.getBoundingClientRect();
    if (!box || box.width <= 0) return 0;
    return Math.min(duration, Math.max(0, ((clientX - box.left) / box.width) * duration));
  };

  // A press anywhere on the timeline seeks, and keeps seeking while the pointer is held; a press
  // on a segment also selects it.
  const pressTrack = (event: PointerEvent<HTMLDivElement>) => {
    if (props.disabled) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    const at = timeAt(event.clientX);
    seek(at);
    const index = segments.findIndex((s) => s.start <= at && at < s.end);
    if (index >= 0) dispatch({ type: 'select', index });
  };
  const moveTrack = (event: PointerEvent<HTMLDivElement>) => {
    if (event.currentTarget.hasPointerCapture(event.pointerId)) seek(timeAt(event.clientX));
  };
  // A handle drag follows the pointer on the window: the segment under it changes while it moves.
  const grabHandle = (index: number, handle: Handle) => (event: PointerEvent<HTMLSpanElement>) => {
    event.stopPropagation();
    if (props.disabled) return;
    dispatch({ type: 'dragStart', index, handle });
    const pointer = event.pointerId;
    const move = (e: globalThis.PointerEvent) => e.pointerId === pointer && dispatch({ type: 'dragMove', at: timeAt(e.clientX) });
    const drop = (e: globalThis.PointerEvent) => {
      if (e.pointerId !== pointer) return;
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', drop);
      window.removeEventListener('pointercancel', drop);
      dispatch({ type: 'dragEnd' });
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', drop);
    window.addEventListener('pointercancel', drop);
  };
  const togglePlay = () => {
    const element = props.media();
    if (!element) return;
    if (element.paused) void element.play().catch(() => undefined);
    else element.pause();
  };
  const zoomTo = (value: number) => setZoom(Math.min(8, Math.max(1, value)));

  return (
    <div className="flex w-full basis-full flex-col gap-1" data-trim-timeline="true">
      <div className="overflow-x-auto rounded-box bg-base-200">
        <div
          ref={track}
          className="relative h-14 touch-none select-none"
          style={{ width: `${zoom * 100}%` }}
          onPointerDown={pressTrack}
          onPointerMove={moveTrack}
        >
          <div className="pointer-events-none absolute inset-0 flex overflow-hidden">
            {props.kind === 'video' &&
              times.map((time, i) =>
                frames[i] ? (
                  <img key={time} src={frames[i]} alt="" className="h-full min-w-0 flex-1 object-cover opacity-80" />
                ) : (
                  <span key={time} className="flex-1" />
                ),
              )}
            {props.kind === 'audio' && bars && (
              <svg className="h-full w-full text-primary" viewBox={`0 0 ${bars.length} 100`} preserveAspectRatio="none" aria-hidden="true">
                {bars.map((bar, i) => (
                  <rect key={i} x={i} y={50 - bar * 45} width={0.7} height={Math.max(1, bar * 90)} fill="currentColor" />
                ))}
              </svg>
            )}
          </div>
          <div className="pointer-events-none absolute inset-y-0 left-0 bg-base-300/80" style={{ width: percent(edit.start, duration) }} />
          <div className="pointer-events-none absolute inset-y-0 right-0 bg-base-300/80" style={{ width: percent(duration - edit.end, duration) }} />
          {segments.map((segment, index) => (
            <div
              key={index}
              data-segment={index}
              data-deleted={segment.deleted}
              className={`absolute inset-y-0 border-x border-base-100 ${
                segment.deleted
                  ? 'bg-base-300/90 [background-image:repeating-linear-gradient(45deg,transparent_0_4px,rgb(0_0_0/0.15)_4px_8px)]'
                  : 'bg-primary/25'
              } ${index === selected ? 'z-[1] ring-2 ring-inset ring-primary' : ''}`}
              style={{ left: percent(segment.start, duration), width: percent(segment.end - segment.start, duration) }}
            >
              {segment.deleted ? (
                <button
                  type="button"
                  className="btn btn-ghost btn-xs absolute inset-x-0 top-1 mx-auto w-fit px-1"
                  title={t(T.restore)}
                  aria-label={t(T.restore)}
                  disabled={props.disabled}
                  onPointerDown={(event) => event.stopPropagation()}
                  onClick={(event) => {
                    event.stopPropagation();
                    dispatch({ type: 'restore', index });
                  }}
                >
                  ↺
                </button>
              ) : (
                <>
                  <span className="pointer-events-none absolute left-2 top-0.5 max-w-[calc(100%-1rem)] truncate rounded bg-base-100/80 px-1 text-[10px] font-semibold text-base-content">
                    {t(T.clip)} {(segment.end - segment.start).toFixed(1)} s{segment.rate !== 1 ? ` · ${segment.rate}×` : ''}
                  </span>
                  {(['start', 'end'] as const).map((handle) => (
                    <span
                      key={handle}
                      role="slider"
                      tabIndex={-1}
                      aria-label={t(handle === 'start' ? T.segmentStart : T.segmentEnd)}
                      aria-valuenow={round2(handle === 'start' ? segment.start : segment.end)}
                      className={`absolute inset-y-0 w-1.5 cursor-ew-resize bg-primary ${handle === 'start' ? 'left-0' : 'right-0'}`}
                      onPointerDown={grabHandle(index, handle)}
                    />
                  ))}
                </>
              )}
            </div>
          ))}
          <span
            role="slider"
            aria-label={t(T.playhead)}
            aria-valuemin={0}
            aria-valuemax={round2(duration)}
            aria-valuenow={round2(playhead)}
            className="pointer-events-none absolute inset-y-0 z-[2] w-0.5 -translate-x-1/2 bg-error"
            style={{ left: percent(Math.min(playhead, duration), duration) }}
          />
        </div>
      </div>
      <div className="flex flex-wrap items-center gap-1">
        <button type="button" className="btn btn-xs" title={t(T.play)} aria-label={t(T.play)} onClick={togglePlay}>
          {playing ? '❚❚' : '▶'}
        </button>
        <button
          type="button"
          className="btn btn-xs"
          title={t(T.zoomOut)}
          aria-label={t(T.zoomOut)}
          disabled={zoom <= 1}
          onClick={() => zoomTo(zoom - 0.5)}
        >
          −
        </button>
        <input
          type="range"
          className="range range-xs w-16"
          aria-label={t(T.zoom)}
          min={1}
          max={8}
          step={0.25}
          value={zoom}
          onChange={(event) => zoomTo(Number(event.target.value))}
        />
        <button
          type="button"
          className="btn btn-xs"
          title={t(T.zoomIn)}
          aria-label={t(T.zoomIn)}
          disabled={zoom >= 8}
          onClick={() => zoomTo(zoom + 0.5)}
        >
          +
        </button>
        <button type="button" className="btn btn-xs" title={t(T.fit)} aria-label={t(T.fit)} onClick={() => setZoom(1)}>
          ↔
        </button>
        <label className="flex items-center gap-1">
          {t(T.start)}
          <input
            type="number"
            step={0.01}
            min={0}
            className="input input-xs input-bordered w-20"
            data-trim="start"
            value={round2(edit.start)}
            disabled={props.disabled}
            onChange={(event) => event.target.value !== '' && dispatch({ type: 'setStart', value: Number(event.target.value) })}
          />
        </label>
        <label className="flex items-center gap-1">
          {t(T.end)}
          <input
            type="number"
            step={0.01}
            min={0}
            className="input input-xs input-bordered w-20"
            data-trim="end"
            value={round2(edit.end)}
            disabled={props.disabled}
            onChange={(event) => event.target.value !== '' && dispatch({ type: 'setEnd', value: Number(event.target.value) })}
          />
        </label>
        <button
          type="button"
          className="btn btn-xs"
          title={t(T.cut)}
          aria-label={t(T.cut)}
          disabled={props.disabled}
          onClick={() => dispatch({ type: 'cut', at: now() })}
        >
          ✂
        </button>
        <button
          type="button"
          className="btn btn-xs"
          title={t(T.remove)}
          aria-label={t(T.remove)}
          disabled={props.disabled || !chosen || chosen.deleted || kept <= 1}
          onClick={() => dispatch({ type: 'delete' })}
        >
          ⌫
        </button>
        <button
          type="button"
          className="btn btn-xs"
          title={t(T.undo)}
          aria-label={t(T.undo)}
          disabled={props.disabled || !timeline.canUndo}
          onClick={() => dispatch({ type: 'undo' })}
        >
          ↶
        </button>
        <button
          type="button"
          className="btn btn-xs"
          title={t(T.redo)}
          aria-label={t(T.redo)}
          disabled={props.disabled || !timeline.canRedo}
          onClick={() => dispatch({ type: 'redo' })}
        >
          ↷
        </button>
        <select
          className="select select-bordered select-xs w-auto"
          title={t(T.speed)}
          aria-label={t(T.speed)}
          disabled={props.disabled || !chosen || chosen.deleted}
          value={chosen?.rate ?? 1}
          onChange={(event) => dispatch({ type: 'speed', rate: Number(event.target.value) })}
        >
          {SEGMENT_SPEEDS.map((rate) => (
            <option key={rate} value={rate}>
              {rate}×
            </option>
          ))}
        </select>
      </div>
    </div>
  );
}
