// The picture every codec and resampler of the web view hands over.

/** RGBA pixels, four bytes per pixel, rows from the top. */
export interface Pixels {
  data: Uint8ClampedArray;
  width: number;
  height: number;
}
