// The bounds of an animation decoded in the page: how many frames, how large a frame, how
// much memory in all, how short a delay may be, and how many decoded key frames are kept.
import { textKey } from '../../i18n/translate';

export const TOO_MANY_FRAMES = textKey('Animated image has too many frames to preview');
export const TOO_LARGE = textKey('Animated image is too large to preview');
export const OVER_MEMORY = textKey('Animation preview exceeds the memory limit in Settings. You can still convert and save the file.');
export const INCOMPLETE = textKey('Incomplete animated image');
export const BAD_GIF_CONTROL = textKey('Invalid GIF frame control');
export const BAD_GIF_FRAME = textKey('Invalid GIF frame');
export const BAD_WEBP = textKey('Invalid WebP animation');
export const BAD_WEBP_FRAME = textKey('Invalid WebP frame');
export const BAD_DIMENSIONS = textKey('Invalid animated image dimensions');
export const FRAME_NOT_DECODED = textKey('Could not decode animation frame');

export const MAX_FRAMES = 10_000;
export const MAX_FRAME_PIXELS = 8 * 1024 * 1024;
const KEY_FRAME_BYTES = 16 * 1024 * 1024;
const MAX_KEY_FRAMES = 12;
const SLOW_DELAY_MS = 100;

/** A failure of the animation decoder; its message is one of the sentences above. */
export class AnimationError extends Error {
  constructor(readonly source: string) {
    super(source);
    this.name = 'AnimationError';
  }
}

export const fail = (source: string): never => {
  throw new AnimationError(source);
};

/** Checks the canvas before any frame is decoded. */
export function checkCanvas(width: number, height: number, dataBytes: number, limitBytes: number): void {
  if (!(width > 0 && height > 0)) fail(BAD_DIMENSIONS);
  if (width * height > MAX_FRAME_PIXELS) fail(TOO_LARGE);
  // The page holds the data, the canvas being drawn, the frame shown and one being decoded.
  if (dataBytes + width * height * 12 > limitBytes) fail(OVER_MEMORY);
}

export function checkFrameCount(count: number): void {
  if (count > MAX_FRAMES) fail(TOO_MANY_FRAMES);
}

/** GIF delays under 20 ms play as 100 ms, as browsers do for the many files written with 0. */
export const gifDelayMs = (centiseconds: number) => (centiseconds * 10 < 20 ? SLOW_DELAY_MS : centiseconds * 10);

/** WebP durations of 10 ms or less play as 100 ms. */
export const webpDelayMs = (ms: number) => (ms <= 10 ? SLOW_DELAY_MS : ms);

/** How many decoded canvases the player keeps to seek from. */
export const keyFrameCapacity = (width: number, height: number) =>
  Math.max(0, Math.min(MAX_KEY_FRAMES, Math.floor(KEY_FRAME_BYTES / (width * height * 4))));
