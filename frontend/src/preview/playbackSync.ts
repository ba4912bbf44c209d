// Before and After played together: the Before element is the clock; each animation frame asks
// `syncStep` what both elements must do. Plain data in and out, so the rules are tested as
// tables and the view only applies the answer.
import { keptSections, outputTime, speedSegments, type Segment, type TimeRange, type TrimEdit } from '../compression/trimEdit';
import type { StageName } from './stagePlan';

/** The Before element is moved only when it is this far from where the trim wants it. */
const JUMP_SECONDS = 0.02;
/** How far the After element may drift before it is sought, by situation. */
const DRIFT_RESUMING = 1 / 60;
const DRIFT_PAUSED = 1 / 240;
const DRIFT_PLAYING = 0.06;
/**
 * While both play, a smaller drift is taken up through the After element's rate. The web
 * engine's media pipeline turns each rate change into a seek that flushes it, which stalls the
 * element and, where pages are drawn without compositing, can lock the page for good when it
 * meets a frame being drawn. So the rate moves seldom and in one coarse step: past the band the
 * After element runs this much faster or slower, and back at its own rate once the drift is
 * under a third of the band.
 */
const RATE_BAND = 0.02;
const RATE_STEP = 0.05;

export interface ElementState {
  time: number;
  paused: boolean;
  rate: number;
}

export interface AfterState extends ElementState {
  /** Seconds of the After media; undefined until its metadata is known. */
  duration?: number;
  seeking: boolean;
  ended: boolean;
}

export interface SyncInput {
  before: ElementState;
  /** The After element, none while nothing is shown. */
  after: AfterState | null;
  /** The trim of the arguments (seconds of the source). */
  trim: TrimEdit;
  /** What the After side shows. */
  output: {
    stage: StageName | 'draft';
    /** The After side plays the source itself (no-encode copy, or the source shown for a size guard). */
    source: boolean;
    /** The trim the sample was cut with; widens the segments so their times line up. */
    timeline?: TimeRange;
    /** Seconds of the source where the output begins. */
    start: number;
  } | null;
  /** An After side exists (a target is chosen); without one the Before side plays alone. */
  paired: boolean;
  stale: boolean;
  loading: boolean;
  error: boolean;
  /** The user wants playback (the Play button's state); both elements follow it. */
  wantPlaying: boolean;
}

export interface ElementAction {
  seek?: number;
  rate?: number;
  play?: boolean;
}

export interface SyncStep {
  before: ElementAction;
  after: ElementAction;
  /** Both sides wait for a better After output. */
  waiting: boolean;
  /** Cover the After element with a frame held from before its seek. */
  hold: boolean;
  /** Ask for a new staged preview around this source time. */
  movePosition?: number;
}

function kept(trim: TrimEdit): TimeRange[] {
  try {
    return keptSections(trim);
  } catch {
    return [];
  }
}

function segments(trim: TrimEdit): Segment[] {
  try {
    return speedSegments(trim);
  } catch {
    return [];
  }
}

/** Where playback starts and restarts: the start of the first kept section. */
export function playbackStart(trim: TrimEdit): number {
  return kept(trim)[0]?.start ?? trim.start;
}

/** The Before time the trim wants for `t`: `t` inside a kept section, else the next section's start; none past the last. */
export function keptTime(trim: TrimEdit, t: number): number | undefined {
  for (const section of kept(trim)) {
    if (t < section.start) return section.start;
    if (t < section.end) return t;
  }
  return undefined;
}

/** The speed of the section piece playing at `t` (1 outside the pieces). */
export function sectionRate(trim: TrimEdit, t: number): number {
  return segments(trim).find((s) => t >= s.start && t < s.end)?.rate ?? 1;
}

/** The After time that matches Before time `t`. */
export function afterTimeFor(input: Pick<SyncInput, 'trim' | 'output'>, t: number): number {
  const output = input.output;
  if (!output || output.source) return t;
  const timeline = output.timeline;
  const widened: TrimEdit = timeline
    ? { ...input.trim, start: Math.min(input.trim.start, timeline.start), end: Math.max(input.trim.end, timeline.end) }
    : input.trim;
  const pieces = segments(widened);
  return outputTime(pieces, t) - outputTime(pieces, output.start);
}

function rewind(input: SyncInput, step: SyncStep): SyncStep {
  const start = playbackStart(input.trim);
  step.before.seek = start;
  if (input.output?.source || !input.output) step.after.seek = start;
  else step.after.seek = 0;
  return step;
}

/** The After element's rate for a drift of `drift` seconds (positive: ahead) while it plays at `rate`. */
function followingRate(rate: number, drift: number): number {
  if (drift > RATE_BAND) return 1 - RATE_STEP;
  if (drift < -RATE_BAND) return 1 + RATE_STEP;
  const nudged = Math.abs(rate - (1 - RATE_STEP)) < 1e-3 || Math.abs(rate - (1 + RATE_STEP)) < 1e-3;
  return nudged && Math.abs(drift) >= RATE_BAND / 3 ? rate : 1;
}

/** What both elements do on this frame. */
export function syncStep(input: SyncInput): SyncStep {
  const step: SyncStep = { before: {}, after: {}, waiting: false, hold: false };
  const { before, after, output } = input;
  // Pausing overrides a play asked for earlier in the same frame.
  const pauseBoth = () => {
    if (before.paused) delete step.before.play;
    else step.before.play = false;
    if (after && !after.paused) step.after.play = false;
    else delete step.after.play;
  };

  // Nothing worth following yet: both wait (an error shows its message and lets Before play).
  const alone = !input.paired || input.error;
  const unusable = !output || !after || input.stale || output.stage === 'draft' || output.stage === 'frames';
  if (unusable && !alone) {
    step.waiting = true;
    pauseBoth();
    return step;
  }

  // The Before element keeps to the kept sections at their speeds.
  let t = before.time;
  const wanted = keptTime(input.trim, t);
  if (wanted === undefined) {
    // Past the last kept section: start over, as at the end of the After side.
    if (!after || alone) {
      step.before.seek = playbackStart(input.trim);
      return step;
    }
    return rewind(input, step);
  }
  if (Math.abs(wanted - t) > JUMP_SECONDS) {
    step.before.seek = wanted;
    t = wanted;
  }
  const rate = sectionRate(input.trim, t);
  if (before.rate !== rate) step.before.rate = rate;
  if (before.paused === input.wantPlaying) step.before.play = input.wantPlaying;
  if (!after || !output || alone) return step;

  // The After side ended: whole outputs loop with the Before side, staged ones move on.
  if (after.ended) {
    if (output.source || output.stage === 'full') return rewind(input, step);
    pauseBoth();
    if (!input.loading) step.movePosition = t;
    return step;
  }

  const target = afterTimeFor(input, t);
  const covered = target >= 0 && (after.duration === undefined || target <= after.duration);
  if (!covered) {
    pauseBoth();
    if (!input.loading && output.stage !== 'full') step.movePosition = t;
    return step;
  }

  if (after.seeking) {
    step.hold = true;
    return step;
  }
  const playing = input.wantPlaying;
  const drift = after.time - target;
  const limit = !playing ? DRIFT_PAUSED : after.paused ? DRIFT_RESUMING : DRIFT_PLAYING;
  if (Math.abs(drift) > limit) {
    step.after.seek = target;
    step.hold = true;
  } else if (playing) {
    const followRate = followingRate(after.rate, drift);
    if (Math.abs(after.rate - followRate) > 1e-3) step.after.rate = followRate;
  }
  if (after.paused === playing) step.after.play = playing;
  return step;
}

/** The held frame's size: the video's own, scaled down to at most 640 pixels wide. */
export function heldFrameSize(width: number, height: number): { width: number; height: number } | null {
  if (!(width > 0) || !(height > 0)) return null;
  const scale = Math.min(1, 640 / width);
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** The held frame is taken again at most every 100 ms. */
export function heldFrameDue(lastTakenAt: number | null, now: number): boolean {
  return lastTakenAt === null || now - lastTakenAt >= 100;
}

export interface KeyTarget {
  tagName: string;
  isContentEditable?: boolean;
}

/** Space plays or pauses, except where it types, chooses or presses, and never under a modal. */
export function spaceTogglesPlayback(key: string, target: KeyTarget | null, modalOpen: boolean): boolean {
  if (key !== ' ' || modalOpen) return false;
  if (!target) return true;
  if (target.isContentEditable) return false;
  return !['INPUT', 'SELECT', 'TEXTAREA', 'BUTTON'].includes(target.tagName.toUpperCase());
}
