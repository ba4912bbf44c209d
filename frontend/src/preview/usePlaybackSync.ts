import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import type { TrimEdit } from '../compression/trimEdit';
import { heldFrameDue, heldFrameSize, playbackStart, spaceTogglesPlayback, syncStep, type SyncInput } from './playbackSync';

type Media = HTMLVideoElement | HTMLAudioElement;

export interface PlaybackSyncOptions {
  enabled: boolean;
  before: RefObject<Media | null>;
  after: RefObject<Media | null>;
  /** Covers the After element while it seeks. */
  held: RefObject<HTMLCanvasElement | null>;
  trim: TrimEdit;
  paired: boolean;
  output: SyncInput['output'];
  stale: boolean;
  loading: boolean;
  error: boolean;
  /** A new staged preview around this source time. */
  onMovePosition: (seconds: number) => void;
}

function apply(element: Media, action: { seek?: number; rate?: number; play?: boolean }): void {
  if (action.seek !== undefined && Number.isFinite(action.seek)) element.currentTime = action.seek;
  if (action.rate !== undefined) element.playbackRate = action.rate;
  if (action.play === true) void element.play().catch(() => undefined);
  if (action.play === false) element.pause();
}

/**
 * Plays Before and After together, the Before element being the clock: every animation frame
 * applies what `syncStep` decides. Space toggles playback outside fields and dialogs.
 */
export function usePlaybackSync(options: PlaybackSyncOptions): { playing: boolean; toggle: () => void; pause: () => void; holding: boolean } {
  const [playing, setPlaying] = useState(false);
  const [holding, setHolding] = useState(false);
  const latest = useRef({ options, playing });
  latest.current = { options, playing };
  const heldAt = useRef<number | null>(null);
  const started = useRef<Media | null>(null);

  const toggle = useCallback(() => setPlaying((now) => !now), []);
  const pause = useCallback(() => setPlaying(false), []);

  useEffect(() => {
    if (!options.enabled) return undefined;
    let frame = 0;
    let lastStep = 0;
    const step = () => {
      lastStep = performance.now();
      const { options: o, playing: wantPlaying } = latest.current;
      const before = o.before.current;
      if (!before || before.readyState < 1) return;
      // Playback starts from the trim start once the metadata is known.
      if (started.current !== before) {
        started.current = before;
        before.currentTime = playbackStart(o.trim);
        return;
      }
      const afterElement = o.after.current;
      const after =
        afterElement && afterElement.readyState >= 1
          ? {
              time: afterElement.currentTime,
              paused: afterElement.paused,
              rate: afterElement.playbackRate,
              duration: Number.isFinite(afterElement.duration) ? afterElement.duration : undefined,
              seeking: afterElement.seeking,
              ended: afterElement.ended,
            }
          : null;
      const decided = syncStep({
        before: { time: before.currentTime, paused: before.paused, rate: before.playbackRate },
        after,
        trim: o.trim,
        paired: o.paired,
        output: o.output,
        stale: o.stale,
        loading: o.loading,
        error: o.error,
        wantPlaying,
      });
      if (decided.hold && afterElement instanceof HTMLVideoElement && o.held.current) {
        const now = performance.now();
        const size = heldFrameSize(afterElement.videoWidth, afterElement.videoHeight);
        if (size && heldFrameDue(heldAt.current, now) && afterElement.readyState >= 2) {
          heldAt.current = now;
          const canvas = o.held.current;
          canvas.width = size.width;
          canvas.height = size.height;
          canvas.getContext('2d')?.drawImage(afterElement, 0, 0, size.width, size.height);
        }
      }
      setHolding(decided.hold);
      apply(before, decided.before);
      if (afterElement) apply(afterElement, decided.after);
      if (decided.movePosition !== undefined) o.onMovePosition(decided.movePosition);
    };
    const tick = () => {
      frame = requestAnimationFrame(tick);
      step();
    };
    frame = requestAnimationFrame(tick);
    // A web view that is not painting (a covered or unfocused window) may hold animation frames
    // back; playback still follows the controls then, at a coarser pace.
    const fallback = setInterval(() => {
      if (performance.now() - lastStep > 100) step();
    }, 100);
    return () => {
      cancelAnimationFrame(frame);
      clearInterval(fallback);
    };
  }, [options.enabled]);

  useEffect(() => {
    if (!options.enabled) return undefined;
    const onKey = (event: KeyboardEvent) => {
      const target = event.target instanceof HTMLElement ? event.target : null;
      const modal = !!document.querySelector('dialog[open], [role=dialog][aria-modal=true]');
      if (!spaceTogglesPlayback(event.key, target, modal)) return;
      event.preventDefault();
      toggle();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [options.enabled, toggle]);

  return { playing, toggle, pause, holding };
}
