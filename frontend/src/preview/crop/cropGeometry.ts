// The crop box over a frame: where the frame sits in its container, and how a drag of the box or
// of one of its handles changes the rectangle in source pixels.
import type { CropRect } from '../../engine/fileArgs';
import { clampCrop } from '../../conversionSettings/cropBox';
import { textKey } from '../../i18n/translate';

export interface Size {
  width: number;
  height: number;
}

export const HANDLES = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'] as const;
export type Handle = (typeof HANDLES)[number];

/** The ratios the editor offers; `null` is free cropping. Labels with words are translated. */
export const EDITOR_ASPECTS: readonly { label: string; ratio: number | null }[] = [
  { label: textKey('Free'), ratio: null },
  { label: '1:1', ratio: 1 },
  { label: '4:3', ratio: 4 / 3 },
  { label: '16:9', ratio: 16 / 9 },
  { label: '9:16', ratio: 9 / 16 },
];

/** The ratios of the crop tool that opens without the editor. */
export const TOOL_ASPECTS: readonly { label: string; ratio: number | null }[] = [
  { label: textKey('Free'), ratio: null },
  { label: textKey('1:1 (Square)'), ratio: 1 },
  { label: '4:3', ratio: 4 / 3 },
  { label: '16:9', ratio: 16 / 9 },
  { label: '3:2', ratio: 3 / 2 },
  { label: textKey('2:3 (Portrait)'), ratio: 2 / 3 },
  { label: textKey('9:16 (Portrait)'), ratio: 9 / 16 },
];

export const MIN_ZOOM = 0.1;
export const MAX_ZOOM = 3;

/** A zoom kept within the tool's range at two decimals; a wheel step is 0.1. */
export const clampZoom = (zoom: number) => (Number.isFinite(zoom) ? Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, Math.round(zoom * 100) / 100)) : 1);

/** The whole frame, which is what "no crop" shows. */
export const wholeFrame = (size: Size): CropRect => ({ x: 0, y: 0, width: size.width, height: size.height });

/** Where a frame scaled to fit (as `object-fit: contain`) sits inside its container. */
export function fitFrame(container: Size, source: Size): { scale: number; left: number; top: number } {
  if (!(source.width > 0 && source.height > 0 && container.width > 0 && container.height > 0)) return { scale: 0, left: 0, top: 0 };
  const scale = Math.min(container.width / source.width, container.height / source.height);
  return { scale, left: (container.width - source.width * scale) / 2, top: (container.height - source.height * scale) / 2 };
}

/** The box moved by a drag in source pixels, kept whole inside the frame. */
export function moveCrop(start: CropRect, dx: number, dy: number, size: Size): CropRect {
  return clampCrop({ ...start, x: start.x + dx, y: start.y + dy }, size);
}

/**
 * The box after dragging one handle by (dx, dy) source pixels. The opposite edges stay where they
 * were, the dragged edges stop at the frame and one pixel before the opposite edge; with a ratio
 * the box keeps it, growing from the fixed corner (or the fixed edge's start) as far as the frame
 * allows.
 */
export function resizeCrop(start: CropRect, handle: Handle, dx: number, dy: number, size: Size, ratio: number | null = null): CropRect {
  const west = handle.includes('w');
  const east = handle.includes('e');
  const north = handle.startsWith('n');
  const south = handle.startsWith('s');
  const right = start.x + start.width;
  const bottom = start.y + start.height;
  let left = start.x;
  let top = start.y;
  let r = right;
  let b = bottom;
  if (west) left = Math.min(right - 1, Math.max(0, start.x + dx));
  if (east) r = Math.max(start.x + 1, Math.min(size.width, right + dx));
  if (north) top = Math.min(bottom - 1, Math.max(0, start.y + dy));
  if (south) b = Math.max(start.y + 1, Math.min(size.height, bottom + dy));
  if (ratio === null || !(ratio > 0)) return clampCrop({ x: left, y: top, width: r - left, height: b - top }, size);

  // Room from the fixed side in each direction, so a ratio box never leaves the frame.
  const roomX = west ? right : size.width - start.x;
  const roomY = north ? bottom : size.height - start.y;
  const horizontal = west || east;
  const vertical = north || south;
  let width = horizontal ? r - left : (b - top) * ratio;
  if (horizontal && vertical) width = Math.max(r - left, (b - top) * ratio);
  width = Math.max(1, Math.min(width, roomX, roomY * ratio));
  const height = width / ratio;
  const x = west ? right - width : start.x;
  const y = north ? bottom - height : start.y;
  return clampCrop({ x, y, width, height }, size);
}

/** The box for a chosen ratio: as wide as the frame allows, at the same place. */
export function aspectCrop(current: CropRect, ratio: number, size: Size): CropRect {
  const width = Math.min(size.width, size.height * ratio);
  return clampCrop({ x: current.x, y: current.y, width, height: width / ratio }, size);
}

export type CropField = 'x' | 'y' | 'width' | 'height';

/**
 * The box after a number typed into one field. With a ratio chosen, a typed width sets the height
 * to width / ratio and a typed height the width to height × ratio; a side that would leave the
 * frame stops at it and takes the other along, so the box keeps the ratio.
 */
export function typedCrop(current: CropRect, field: CropField, value: number, size: Size, ratio: number | null = null): CropRect {
  if (ratio === null || !(ratio > 0) || field === 'x' || field === 'y') return clampCrop({ ...current, [field]: value }, size);
  const typed = Number.isFinite(value) ? value : field === 'width' ? current.width : current.height;
  // The largest box of this ratio the frame holds bounds either side.
  const widest = Math.min(size.width, size.height * ratio);
  const width = Math.min(widest, Math.max(1, field === 'width' ? typed : typed * ratio));
  return clampCrop({ x: current.x, y: current.y, width, height: width / ratio }, size);
}
