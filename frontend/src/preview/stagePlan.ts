// The staged After preview: which windows of a temporal source are converted, in an order
// that shows something quickly and gets better, and what the samples say about the full size.
import { editedDuration, keptSections, trimFromArgs, type SpeedRange, type TimeRange } from '../compression/trimEdit';
import { parseTimecode } from '../compression/timecode';

export type StageName = 'draft' | 'frames' | 'clip' | 'pages' | 'sample' | 'full';

export interface TimeStage {
  name: StageName;
  start: number;
  /** Seconds to convert; undefined converts to the end. */
  duration?: number;
  position: number;
}

export interface StagePlanInput {
  trimStart: number;
  /** The trim end, else the media duration; undefined when neither is known. */
  trimEnd?: number;
  frameRate?: number;
  position: number;
  removed?: readonly TimeRange[];
  large: boolean;
}

/** The windows to render, around the position: a few frames, a short clip, then a sample or the whole. */
export function timeStagePlan({ trimStart: a, trimEnd, frameRate, position, removed = [], large }: StagePlanInput): TimeStage[] {
  const f = Math.min(240, frameRate && frameRate > 0 ? frameRate : 30);
  const e = trimEnd ?? Number.POSITIVE_INFINITY;
  let p = Math.min(Math.max(position, a), Math.max(a, e - 1 / f));
  if (removed.length > 0 && Number.isFinite(e)) {
    let kept: TimeRange[];
    try {
      kept = keptSections({ start: a, end: e, removed: [...removed], cuts: [], speeds: [] });
    } catch {
      kept = [];
    }
    const inside = kept.some((k) => p >= k.start && p < k.end);
    if (!inside) {
      const next = kept.find((k) => k.start > p);
      const last = kept[kept.length - 1];
      p = next ? next.start : last ? Math.max(last.start, last.end - 1 / f) : p;
    }
  }
  const stage = (name: StageName, before: number, after: number): TimeStage => {
    const start = Math.max(a, p - before);
    return { name, start, duration: Math.min(e, p + after) - start, position: p };
  };
  const last: TimeStage = large ? stage('sample', 0, 20) : { name: 'full', start: a, duration: Number.isFinite(e) ? e - a : undefined, position: p };
  return [stage('frames', 3 / f, 4 / f), stage('clip', 1, 4), last];
}

/** A stage of a PDF source: a poster of page 1, then the first pages converted. */
export interface PageStage {
  name: 'draft' | 'pages' | 'sample';
  pages: number;
}

// A poster says nothing about text that the page becomes.
const NO_DRAFT_TARGETS = new Set(['txt', 'plain']);

/** A PDF's stages: a draft of page 1 (not for text targets), page 1 converted, then three pages as a sample. */
export function pdfStagePlan(target: string): PageStage[] {
  const stages: PageStage[] = NO_DRAFT_TARGETS.has(target.toLowerCase()) ? [] : [{ name: 'draft', pages: 1 }];
  return [...stages, { name: 'pages', pages: 1 }, { name: 'sample', pages: 3 }];
}

/** The trim the arguments ask for: "-ss" and "-t" summed from h:m:s. */
export function previewTrim(args: readonly string[]): { start: number; duration?: number } {
  let start = 0;
  let duration: number | undefined;
  for (let i = 0; i < args.length - 1; i += 1) {
    if (args[i] === '-ss') start = parseTimecode(args[i + 1]) ?? start;
    if (args[i] === '-t') duration = parseTimecode(args[i + 1]);
  }
  return { start, duration: duration !== undefined && duration > 0 ? duration : undefined };
}

/** The part of a temporal source the output covers, from a trim edit or from "-ss" and "-t". */
export interface PreviewTimeline {
  start: number;
  /** The trim end, else the media duration; undefined when neither is known. */
  end?: number;
  removed: TimeRange[];
  speeds: SpeedRange[];
  /** Seconds the whole output lasts, when known. */
  trimmed?: number;
}

export function previewTimeline(args: readonly string[], mediaDuration?: number): PreviewTimeline {
  const known = mediaDuration !== undefined && Number.isFinite(mediaDuration) && mediaDuration > 0 ? mediaDuration : undefined;
  if (args.includes('-vxl-trim-edit')) {
    // A trim edit replaces "-ss" and "-t": its kept range and deleted sections are what the
    // stages must fall inside, or a window lands where nothing of the output is left.
    const edit = trimFromArgs(args, known);
    if (edit && edit.end !== undefined) {
      const removed = edit.removed ?? [];
      const speeds = edit.speeds ?? [];
      let trimmed: number | undefined;
      try {
        trimmed = editedDuration({ start: edit.start, end: edit.end, removed, speeds });
      } catch {
        trimmed = undefined;
      }
      return { start: edit.start, end: edit.end, removed, speeds, trimmed };
    }
  }
  const trim = previewTrim(args);
  const end = trim.duration !== undefined ? trim.start + trim.duration : known;
  return { start: trim.start, end, removed: [], speeds: [], trimmed: end !== undefined ? Math.max(0, end - trim.start) : undefined };
}

/** The stages of a temporal source with this timeline around the position. */
export function timelineStages(timeline: PreviewTimeline, position: number | undefined, large: boolean, frameRate?: number): TimeStage[] {
  return timeStagePlan({
    trimStart: timeline.start,
    trimEnd: timeline.end,
    frameRate,
    position: position ?? timeline.start,
    removed: timeline.removed,
    large,
  });
}

/** Seconds a stage's output lasts: its window less the deleted sections, at the sections' speeds. */
export function stageOutputSeconds(timeline: PreviewTimeline, stage: TimeStage): number | undefined {
  if (stage.duration === undefined) return timeline.trimmed;
  if (timeline.removed.length === 0 && timeline.speeds.length === 0) return stage.duration;
  const start = Math.max(timeline.start, stage.start);
  const end = Math.min(timeline.end ?? Number.POSITIVE_INFINITY, stage.start + stage.duration);
  try {
    return editedDuration({ start, end, removed: timeline.removed, speeds: timeline.speeds });
  } catch {
    return undefined;
  }
}

/** A time stage's arguments: its own seek and length instead of the trim's. */
export function stageArgs(args: readonly string[], stage: TimeStage): string[] {
  const out: string[] = [];
  for (let i = 0; i < args.length; i += 1) {
    if (args[i] === '-ss' || args[i] === '-t' || args[i] === '-vxl-preview-start') {
      i += 1;
      continue;
    }
    out.push(args[i]!);
  }
  out.push('-vxl-preview-start', String(stage.start));
  if (stage.duration !== undefined) out.push('-t', String(stage.duration));
  return out;
}

/** The full output's size judged from a sample; none for samples under a quarter second. */
export function sampledPreviewBytes(sampleBytes: number, sampleSeconds: number, trimmedSeconds: number): number | undefined {
  if (!(sampleSeconds >= 0.25) || !(trimmedSeconds > 0) || !(sampleBytes >= 0)) return undefined;
  return Math.round((sampleBytes * trimmedSeconds) / sampleSeconds);
}

/** Sizes under a million bytes in kilobytes, else in megabytes, both decimal with one place. */
export function badgeSize(bytes: number): string {
  return bytes < 1_000_000 ? `${(bytes / 1000).toFixed(1)} KB` : `${(bytes / 1_000_000).toFixed(1)} MB`;
}
