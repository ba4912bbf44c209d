import type { CropRect } from '../engine/fileArgs';

/**
 * A crop rectangle in whole source pixels that FFmpeg can apply: width and height from 1 to the
 * source size, and x and y keeping the box inside the frame.
 */
export function clampCrop(rect: CropRect, size: { width: number; height: number }): CropRect {
  const whole = (n: number, fallback: number) => (Number.isFinite(n) ? Math.round(n) : fallback);
  const width = Math.min(size.width, Math.max(1, whole(rect.width, size.width)));
  const height = Math.min(size.height, Math.max(1, whole(rect.height, size.height)));
  const x = Math.min(size.width - width, Math.max(0, whole(rect.x, 0)));
  const y = Math.min(size.height - height, Math.max(0, whole(rect.y, 0)));
  return { x, y, width, height };
}
