// When the thumbnails under a trim bar are taken, where a pointer on a bar points, and the trim
// tool's handle and playback rules.

/** The timeline's strip: `count` frames, the i-th at (i + 0.5) × duration / count. */
export function stripTimes(duration: number, count = 12): number[] {
  return Array.from({ length: count }, (_, i) => ((i + 0.5) * duration) / count);
}

/** The trim tool's strip: the i-th of n thumbnails at duration / (n + 1) × (i + 0.5). */
export function toolThumbnailTimes(duration: number, n: number): number[] {
  return Array.from({ length: n }, (_, i) => (duration / (n + 1)) * (i + 0.5));
}

/** As many thumbnails of the given height as fit the bar's width, at least one. */
export function thumbnailCount(barWidth: number, frameWidth: number, frameHeight: number, height = 40): number {
  const width = frameHeight > 0 && frameWidth > 0 ? (height * frameWidth) / frameHeight : height;
  return Math.max(1, Math.floor(barWidth / width));
}

/** A time's place along a bar of the given length, as a CSS width or offset. */
export function trackPercent(t: number, duration: number): string {
  return `${duration > 0 ? (t / duration) * 100 : 0}%`;
}

/** The time under a pointer at `clientX` over a bar, inside the media; 0 without a laid-out bar. */
export function timeAtPointer(clientX: number, box: { left: number; width: number } | undefined, duration: number): number {
  if (!box || box.width <= 0) return 0;
  return Math.min(duration, Math.max(0, ((clientX - box.left) / box.width) * duration));
}

/** The trim tool keeps its two handles this far apart. */
export const TOOL_GAP = 0.1;

export interface ToolRange {
  start: number;
  end: number;
}

/** A handle moved to `t`, kept inside the media and `TOOL_GAP` from the other handle. */
export function moveToolHandle(range: ToolRange, handle: 'start' | 'end', t: number, duration: number): ToolRange {
  if (handle === 'start') return { ...range, start: Math.min(Math.max(0, t), Math.max(0, range.end - TOOL_GAP)) };
  return { ...range, end: Math.max(Math.min(duration, t), Math.min(duration, range.start + TOOL_GAP)) };
}

/** Where playback starts: at the start of the range when the playhead is outside it. */
export function playFrom(current: number, range: ToolRange): number {
  return current < range.start || current >= range.end ? range.start : current;
}

/** Times as mm:ss.mmm. */
export function formatToolTime(seconds: number): string {
  const ms = Math.max(0, Math.round(seconds * 1000));
  const minutes = Math.floor(ms / 60000);
  const rest = ms - minutes * 60000;
  return `${String(minutes).padStart(2, '0')}:${String(Math.floor(rest / 1000)).padStart(2, '0')}.${String(rest % 1000).padStart(3, '0')}`;
}
