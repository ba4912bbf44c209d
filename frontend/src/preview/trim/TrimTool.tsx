// The full-window trim tool, used when the editor is not shown: one range over the first file,
// with a strip of thumbnails or the audio waveform under it.
import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent } from 'react';
import { useLanguage } from '../../ThemeChanger';
import { textKey } from '../../i18n/translate';
import { trimFromArgs } from '../../compression/trimEdit';
import { convertFileSrc } from '../../shell/api';
import { callCommand } from '../../shell/commands';
import { insideShell } from '../../shell/invoke';
import { useMediaSource } from '../useMediaSource';
import { formatToolTime, moveToolHandle, playFrom, thumbnailCount, toolThumbnailTimes, type ToolRange } from './frameTimes';
import { useMediaFrames, useWaveformBars } from './mediaFrames';
import { isEditableTarget } from './timelineState';

const T = {
  title: textKey('Trim {value}'),
  video: textKey('Video'),
  audio: textKey('Audio'),
  close: textKey('Close'),
  start: textKey('Start: {formatTime}'),
  duration: textKey('Duration: {formatTime}'),
  end: textKey('End: {formatTime}'),
  showWaveform: textKey('Show audio waveform'),
  showVideo: textKey('Show video preview'),
  apply: textKey('Apply Trim'),
  clear: textKey('Clear Trim'),
  startHandle: textKey('Trim segment start'),
  endHandle: textKey('Trim segment end'),
  playhead: textKey('Playhead'),
  play: textKey('Play / pause (Space)'),
};

const THUMB = { height: 40, quality: 0.7, pauseMs: 50 };
const RESIZE_SETTLE_MS = 300;
const percent = (t: number, duration: number) => `${duration > 0 ? (t / duration) * 100 : 0}%`;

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

export function TrimTool(props: {
  kind: 'video' | 'audio';
  path: string;
  args: readonly string[];
  limitBytes: number;
  onApply: (trim: { start: number; end: number; duration: number } | null) => void;
  onClose: () => void;
}) {
  const { t } = useLanguage();
  const media = useMediaSource(useShellSource(props.path));
  const element = useRef<HTMLVideoElement & HTMLAudioElement>(null);
  const [bar, setBar] = useState<HTMLDivElement | null>(null);
  const [duration, setDuration] = useState(0);
  const [frame, setFrame] = useState({ width: 16, height: 9 });
  const [range, setRange] = useState<ToolRange | null>(null);
  const [current, setCurrent] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [waveform, setWaveform] = useState(props.kind === 'audio');
  const dragging = useRef<'start' | 'end' | 'seek' | null>(null);
  const barWidth = useSettledWidth(bar);
  const count = duration > 0 && barWidth > 0 ? thumbnailCount(barWidth, frame.width, frame.height, THUMB.height) : 0;
  const times = useMemo(() => toolThumbnailTimes(duration, count), [duration, count]);
  const thumbs = useMediaFrames(props.kind === 'video' && !waveform ? media.src : null, times, THUMB);
  const bars = useWaveformBars(media.src, props.limitBytes, waveform);
  const shown = range ?? { start: 0, end: duration };

  const loaded = () => {
    const el = element.current;
    if (!el || !Number.isFinite(el.duration)) return;
    setDuration(el.duration);
    if (props.kind === 'video') setFrame({ width: el.videoWidth, height: el.videoHeight });
    const found = trimFromArgs(props.args, el.duration);
    setRange({ start: found?.start ?? 0, end: found?.end ?? el.duration });
  };

  const togglePlay = useCallback(() => {
    const el = element.current;
    if (!el || !range) return;
    if (!el.paused) return el.pause();
    el.currentTime = playFrom(el.currentTime, range);
    void el.play().catch(() => undefined);
  }, [range]);

  // Playback stops at the end of the range and goes back to its start.
  useEffect(() => {
    let frameId = 0;
    const tick = () => {
      const el = element.current;
      if (el) {
        if (range && !el.paused && el.currentTime >= range.end) {
          el.pause();
          el.currentTime = range.start;
        }
        setCurrent(el.currentTime);
        setPlaying(!el.paused);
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

  const timeAt = (clientX: number) => {
    const box = bar?.getBoundingClientRect();
    if (!box || box.width <= 0) return 0;
    return Math.min(duration, Math.max(0, ((clientX - box.left) / box.width) * duration));
  };
  const seek = (time: number) => {
    if (element.current) element.current.currentTime = time;
    setCurrent(time);
  };
  const press = (what: 'start' | 'end' | 'seek') => (event: PointerEvent<HTMLElement>) => {
    event.stopPropagation();
    bar?.setPointerCapture(event.pointerId);
    dragging.current = what;
    if (what === 'seek') seek(timeAt(event.clientX));
  };
  const move = (event: PointerEvent<HTMLDivElement>) => {
    const what = dragging.current;
    if (!what || !range) return;
    const at = timeAt(event.clientX);
    if (what === 'seek') seek(at);
    else {
      setRange(moveToolHandle(range, what, at, duration));
      seek(at);
    }
  };
  const release = () => {
    dragging.current = null;
  };

  const kindName = t(props.kind === 'video' ? T.video : T.audio);
  return (
    <div
      className="fixed inset-0 z-40 flex items-center justify-center bg-black/50"
      role="dialog"
      aria-modal="true"
      aria-label={t(T.title, { value: kindName })}
    >
      <div className="flex h-[95vh] w-[95vw] flex-col gap-2 rounded-box bg-base-100 p-3 text-sm" data-trim-tool="true">
        <div className="flex items-center gap-2">
          <h2 className="flex-1 font-semibold">{t(T.title, { value: kindName })}</h2>
          <button type="button" className="btn btn-ghost btn-xs" aria-label={t(T.close)} title={t(T.close)} onClick={props.onClose}>
            ✕
          </button>
        </div>
        <div className="relative flex min-h-0 flex-1 items-center justify-center overflow-hidden rounded-box bg-base-200">
          {media.src &&
            (props.kind === 'video' ? (
              <video
                ref={element}
                className="absolute inset-0 h-full w-full object-contain"
                src={media.src}
                onLoadedMetadata={loaded}
                onError={media.onError}
              />
            ) : (
              <audio ref={element} src={media.src} onLoadedMetadata={loaded} onError={media.onError} />
            ))}
          {props.kind === 'audio' && (
            <button type="button" className="btn btn-circle btn-lg" title={t(T.play)} aria-label={t(T.play)} onClick={togglePlay}>
              {playing ? '❚❚' : '▶'}
            </button>
          )}
        </div>
        <div className="flex flex-wrap items-center gap-3 font-mono text-xs">
          <span>{t(T.start, { formatTime: formatToolTime(shown.start) })}</span>
          <span>{t(T.duration, { formatTime: formatToolTime(shown.end - shown.start) })}</span>
          <span>{t(T.end, { formatTime: formatToolTime(shown.end) })}</span>
        </div>
        <div
          ref={setBar}
          className="relative h-10 shrink-0 touch-none select-none overflow-hidden rounded bg-base-300"
          onPointerDown={press('seek')}
          onPointerMove={move}
          onPointerUp={release}
          onPointerCancel={release}
        >
          {!waveform && (
            <div className="pointer-events-none absolute inset-0 flex">
              {times.map((time, i) =>
                thumbs[i] ? (
                  <img key={time} src={thumbs[i]} alt="" className="h-full min-w-0 flex-1 object-cover" />
                ) : (
                  <span key={time} className="flex-1" />
                ),
              )}
            </div>
          )}
          {waveform && bars && (
            <svg
              className="pointer-events-none absolute inset-0 h-full w-full text-primary"
              viewBox={`0 0 ${bars.length} 100`}
              preserveAspectRatio="none"
              aria-hidden="true"
            >
              {bars.map((value, i) => (
                <rect key={i} x={i} y={50 - value * 48} width={0.7} height={Math.max(1, value * 96)} fill="currentColor" />
              ))}
            </svg>
          )}
          <div className="pointer-events-none absolute inset-y-0 left-0 bg-black/55" style={{ width: percent(shown.start, duration) }} />
          <div className="pointer-events-none absolute inset-y-0 right-0 bg-black/55" style={{ width: percent(duration - shown.end, duration) }} />
          <div
            className="pointer-events-none absolute inset-y-0 border-2 border-primary"
            style={{ left: percent(shown.start, duration), width: percent(shown.end - shown.start, duration) }}
          />
          {(['start', 'end'] as const).map((handle) => (
            <span
              key={handle}
              role="slider"
              aria-label={t(handle === 'start' ? T.startHandle : T.endHandle)}
              aria-valuenow={Number(shown[handle].toFixed(3))}
              className="absolute inset-y-0 z-[1] w-2 -translate-x-1/2 cursor-ew-resize rounded bg-primary"
              style={{ left: percent(shown[handle], duration) }}
              onPointerDown={press(handle)}
            />
          ))}
          <span
            role="slider"
            aria-label={t(T.playhead)}
            aria-valuenow={Number(current.toFixed(3))}
            className="pointer-events-none absolute inset-y-0 z-[2] w-0.5 -translate-x-1/2 bg-error"
            style={{ left: percent(current, duration) }}
          />
        </div>
        <div className="flex flex-wrap items-center gap-2">
          {props.kind === 'video' && (
            <>
              <button type="button" className="btn btn-sm" title={t(T.play)} aria-label={t(T.play)} onClick={togglePlay}>
                {playing ? '❚❚' : '▶'}
              </button>
              <button type="button" className="btn btn-sm" onClick={() => setWaveform(!waveform)}>
                {t(waveform ? T.showVideo : T.showWaveform)}
              </button>
            </>
          )}
          <span className="flex-1" />
          <button type="button" className="btn btn-sm" onClick={() => props.onApply(null)}>
            {t(T.clear)}
          </button>
          <button
            type="button"
            className="btn btn-primary btn-sm"
            disabled={!range}
            onClick={() => range && props.onApply({ start: range.start, end: range.end, duration: range.end - range.start })}
          >
            {t(T.apply)}
          </button>
        </div>
      </div>
    </div>
  );
}

const BUTTON = { trim: textKey('Trim') };

/** The Trim button shown when the editor is not: it opens the trim tool over the first file. */
export function TrimToolButton(props: {
  kind: 'video' | 'audio';
  path: string;
  args: readonly string[];
  limitBytes: number;
  disabled: boolean;
  onTrim: (trim: { start: number; end: number; duration: number } | null) => void;
}) {
  const { t } = useLanguage();
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className="btn btn-xs self-start" title={t(BUTTON.trim)} disabled={props.disabled} onClick={() => setOpen(true)}>
        {t(BUTTON.trim)}
      </button>
      {open && !props.disabled && (
        <TrimTool
          kind={props.kind}
          path={props.path}
          args={props.args}
          limitBytes={props.limitBytes}
          onApply={(trim) => {
            props.onTrim(trim);
            setOpen(false);
          }}
          onClose={() => setOpen(false)}
        />
      )}
    </>
  );
}
