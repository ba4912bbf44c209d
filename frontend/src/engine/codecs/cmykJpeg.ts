// CMYK JPEGs without an Adobe marker. Without that marker the four components are plain ink
// amounts (libjpeg and ImageMagick read them so), while FFmpeg takes them for YUV with alpha:
// red came out green, and the rows a cut-off file never reached came out transparent. FFmpeg
// still reads the planes themselves (inverted, as it does for Adobe's CMYK); this module finds
// such files and turns those planes into the RGB the reference decoders show.
import { fs } from '../../shell/components';

export interface JpegFrame {
  width: number;
  height: number;
  /** The file ends before its end-of-image marker: a scan was cut off. */
  truncated: boolean;
  /** The width and height of one coded unit (8 pixels times the largest sampling factor). */
  unit?: { width: number; height: number };
}

/** The frame of a four-component JPEG that has no Adobe marker; null for any other file. */
export function plainCmykJpeg(bytes: Uint8Array): JpegFrame | null {
  if (bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  let frame: Omit<JpegFrame, 'truncated'> | null = null;
  for (let at = 2; at + 4 <= bytes.length;) {
    if (bytes[at] !== 0xff) return null;
    const marker = bytes[at + 1]!;
    if (marker === 0xff) {
      at += 1;
      continue;
    }
    const length = (bytes[at + 2]! << 8) | bytes[at + 3]!;
    if (length < 2 || at + 2 + length > bytes.length) return null;
    // APP14 "Adobe": the components follow Adobe's conventions, which FFmpeg reads right.
    if (marker === 0xee && length >= 7 && String.fromCharCode(...bytes.subarray(at + 4, at + 9)) === 'Adobe') return null;
    const sof = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
    if (sof && length >= 8 + 12) {
      if (bytes[at + 9] !== 4) return null;
      let h = 1;
      let v = 1;
      for (let c = 0; c < 4; c += 1) {
        const sampling = bytes[at + 11 + c * 3]!;
        h = Math.max(h, sampling >> 4);
        v = Math.max(v, sampling & 15);
      }
      frame = {
        height: (bytes[at + 5]! << 8) | bytes[at + 6]!,
        width: (bytes[at + 7]! << 8) | bytes[at + 8]!,
        unit: { width: 8 * h, height: 8 * v },
      };
    } else if (sof) return null;
    if (marker === 0xda) {
      if (!frame || frame.width === 0 || frame.height === 0) return null;
      const end = bytes.length >= 2 && bytes[bytes.length - 2] === 0xff && bytes[bytes.length - 1] === 0xd9;
      return { ...frame, truncated: !end };
    }
    at += 2 + length;
  }
  return null;
}

// A file past this is not read into the page to be checked: it goes on as it is.
const MAX_CHECKED_BYTES = 64 * 1024 * 1024;

/** The frame of the JPEG at `path` as `plainCmykJpeg` finds it; null as well for a file too large to be read here. */
export async function plainCmykJpegAt(path: string): Promise<JpegFrame | null> {
  if ((await fs.stat(path)).size > MAX_CHECKED_BYTES) return null;
  // The markers are read up to the first scan; the end tells whether the file was cut off.
  return plainCmykJpeg(await fs.readFile(path));
}

/**
 * RGBA from the four planes FFmpeg reads of such a file (`planes`: width × height bytes each, in
 * order, each 255 minus the ink): R = (1 − C)(1 − K) and so on, as ImageMagick converts. The coded
 * units of a cut-off file that no scan reached (every plane 0 from some unit on, in the order
 * they are coded) are shown as libjpeg shows them: the mid-grey of all four inks at half.
 */
export function cmykPlanesToRgba(planes: Uint8Array, frame: JpegFrame): Uint8ClampedArray {
  const { width, height } = frame;
  const size = width * height;
  const out = new Uint8ClampedArray(size * 4);
  const unit = frame.unit ?? { width: 8, height: 8 };
  const across = Math.ceil(width / unit.width);
  const units = across * Math.ceil(height / unit.height);
  const unitOf = (i: number) => Math.floor(Math.floor(i / width) / unit.height) * across + Math.floor((i % width) / unit.width);
  // The first unit from which every unit after it is blank.
  let reached = units;
  if (frame.truncated) {
    let last = -1;
    for (let i = 0; i < size; i += 1) {
      if (planes[i] !== 0 || planes[size + i] !== 0 || planes[2 * size + i] !== 0 || planes[3 * size + i] !== 0) last = Math.max(last, unitOf(i));
    }
    reached = last + 1;
  }
  for (let i = 0; i < size; i += 1) {
    const missing = reached < units && unitOf(i) >= reached;
    const k = missing ? 128 : planes[3 * size + i]!;
    for (let c = 0; c < 3; c += 1) out[i * 4 + c] = Math.round(((missing ? 128 : planes[c * size + i]!) * k) / 255);
    out[i * 4 + 3] = 255;
  }
  return out;
}
