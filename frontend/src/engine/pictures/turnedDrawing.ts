// Drawing a picture turned the way its EXIF orientation asks, for the PDF writers: the turns
// (3, 6, 8) are drawn turned; the mirrored orientations have no plain turn and are left to the
// web view, which draws them upright.

// EXIF orientations that are pure turns, with the angle pdf-lib draws them at.
export const EXIF_TURNS: Readonly<Record<number, number>> = { 3: 180, 6: -90, 8: 90 };

/** Whether an orientation is drawn as a plain turn (1, upright, included). */
export const turnsPlainly = (orientation: number): boolean => orientation === 1 || orientation in EXIF_TURNS;

/** Whether a picture turned by `turn` degrees shows its width as height. */
export const sideways = (turn: number): boolean => turn === 90 || turn === -90;

/**
 * The drawing of an image of `width` × `height` (as stored) turned by `turn` so that, as shown,
 * it fills the box at (x, y) of the given shown size: pdf-lib turns about the drawing origin, so
 * the origin moves to the corner the turn leaves it at.
 */
export function turnedDrawing(
  turn: number,
  box: { x: number; y: number; width: number; height: number },
): { x: number; y: number; width: number; height: number } {
  const stored = sideways(turn) ? { width: box.height, height: box.width } : { width: box.width, height: box.height };
  const origin =
    turn === -90
      ? { x: box.x, y: box.y + box.height }
      : turn === 90
        ? { x: box.x + box.width, y: box.y }
        : turn === 180
          ? { x: box.x + box.width, y: box.y + box.height }
          : { x: box.x, y: box.y };
  return { ...origin, ...stored };
}
