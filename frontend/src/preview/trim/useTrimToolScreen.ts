// The trim tool's state joined with the media element: the source inside the shell, the bar's
// width for its thumbnails, the playback loop that keeps to the range, the keys and the pointer.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState, type PointerEvent } from 'react';
import { convertFileSrc } from '../../shell/api';
import { callCommand } from '../../shell/commands';
import { insideShell } from '../../shell/invoke';
import { useMediaSource } from '../useMediaSource';
import { playFrom, thumbnailCount, timeAtPointer, toolThumbnailTimes } from './frameTimes';
import { useMediaFrames, useWaveformBars } from './mediaFrames';
import { isEditableTarget } from './timelineState';
import { appliedTrim, followsPointer, initialTrimTool, rewindAt, shownRange, trimToolFlow, type Grip } from './trimToolFlow';

const THUMB = { height: 40, quality: 0.7, pauseMs: 50 };
const RESIZE_SETTLE_MS = 300;

export interface TrimToolProps {
  kind: 'video' | 'audio';
  path: string;
  args: readonly string[];
  limitBytes: number;
  onApply: (trim: { start: number; end: number; duration: number } | null) => void;
  onClose: () => void;
}

/** The file's URL inside the shell, or none. */
function useShellSource(path: string): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let gone = false;
    setUrl(null);
    if (!insideShell()) return undefined;
    callCommand('allow_portable_preview', { path }).then(
      () => !gone && setUrl(convertFileSrc(path)),
      (error: unknown) => console.error('Could not prepare the trim tool:', error),
    );
    return () => {
      gone = true;
    };
  }, [path]);
  return url;
}

/** The bar's width, re-read once a window resize has settled. */
function useSettledWidth(element: HTMLElement | null): number {
  const [width, setWidth] = useState(0);
  useEffect(() => {
    if (!element) return undefined;
    setWidth(element.clientWidth);
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onResize = () => {
      clearTimeout(timer);
      timer = setTimeout(() => setWidth(element.clientWidth), RESIZE_SETTLE_MS);
    };
    window.addEventListener('resize', onResize);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('resize', onResize);
    };
  }, [element]);
  return width;
}

export type TrimToolScreen = ReturnType<typeof useTrimToolScreen>;

export function useTrimToolScreen(props: TrimToolProps) {
  const { kind } = props;
  const media = useMediaSource(useShellSource(props.path));
  const element = useRef<HTMLVideoElement & HTMLAudioElement>(null);
  const [bar, setBar] = useState<HTMLDivElement | null>(null);
  const [state, dispatch] = useReducer(trimToolFlow, kind, initialTrimTool);
  const { duration, frame, range, waveform } = state;
  const barWidth = useSettledWidth(bar);
  const count = duration > 0 && barWidth > 0 ? thumbnailCount(barWidth, frame.width, frame.height, THUMB.height) : 0;
  const times = useMemo(() => toolThumbnailTimes(duration, count), [duration, count]);
  const thumbs = useMediaFrames(kind === 'video' && !waveform ? media.src : null, times, THUMB);
  const bars = useWaveformBars(media.src, props.limitBytes, waveform);

  const togglePlay = useCallback(() => {
    const el = element.current;
    if (!el || !range) return;
    if (!el.paused) return el.pause();
    el.currentTime = playFrom(el.currentTime, range);
    void el.play().catch(() => undefined);
  }, [range]);

  useEffect(() => {
    let frameId = 0;
    const tick = () => {
      const el = element.current;
      if (el) {
        const rewind = rewindAt(range, el.paused, el.currentTime);
        if (rewind !== null) {
          el.pause();
          el.currentTime = rewind;
        }
        dispatch({ type: 'tick', current: el.currentTime, playing: !el.paused });
      }
      frameId = requestAnimationFrame(tick);
    };
    frameId = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frameId);
  }, [range]);

  const close = useRef(props.onClose);
  close.current = props.onClose;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close.current();
      if (event.key !== ' ' || isEditableTarget(event.target) || event.target instanceof HTMLButtonElement) return;
      event.preventDefault();
      togglePlay();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [togglePlay]);

  const timeAt = (clientX: number) => timeAtPointer(clientX, bar?.getBoundingClientRect(), duration);
  const seekElement = (time: number) => {
    if (element.current) element.current.currentTime = time;
  };

  return {
    ...props,
    state,
    shown: shownRange(state),
    applied: appliedTrim(state),
    media,
    element,
    setBar,
    times,
    thumbs,
    bars,
    togglePlay,
    toggleWaveform: () => dispatch({ type: 'toggleWaveform' }),
    loaded: () => {
      const el = element.current;
      if (!el) return;
      const size = kind === 'video' ? { width: el.videoWidth, height: el.videoHeight } : undefined;
      dispatch({ type: 'loaded', duration: el.duration, frame: size, args: props.args });
    },
    press: (grip: Grip) => (event: PointerEvent<HTMLElement>) => {
      event.stopPropagation();
      bar?.setPointerCapture(event.pointerId);
      const at = timeAt(event.clientX);
      if (grip === 'seek') seekElement(at);
      dispatch({ type: 'press', grip, at });
    },
    move: (event: PointerEvent<HTMLDivElement>) => {
      if (!followsPointer(state)) return;
      const at = timeAt(event.clientX);
      seekElement(at);
      dispatch({ type: 'move', at });
    },
    release: () => dispatch({ type: 'release' }),
  };
}
