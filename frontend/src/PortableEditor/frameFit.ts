// A crop fitted to each file it applies to. "Apply to batch" gives every file of the batch the
// box drawn on one of them; a file smaller than that box would make FFmpeg refuse the crop, so
// before a run each cropped file's frame is measured and its box kept inside it.
import { clampCrop } from '../conversionSettings/cropBox';
import { parseSourceHeaders } from '../compression/sourceHeaders';
import type { CropRect } from '../engine/fileArgs';
import type { FileRecord } from '../files/pathFiles';
import { image } from '../planner/formatKinds';
import type { Size } from '../preview/crop/cropGeometry';
import { callCommand } from '../shell/commands';
import { insideShell } from '../shell/invoke';

/**
 * The box at its own size and place where the frame holds it; else each side cut to the frame
 * and the box pushed back inside, as the editor clamps a box drawn on that file. An unknown
 * frame leaves the box as it is.
 */
export function fitCropToFrame(crop: CropRect, frame: Size | null): CropRect {
  if (!frame || !(frame.width >= 1 && frame.height >= 1)) return crop;
  return clampCrop(crop, frame);
}

/** "640x480" (FFmpeg's size of a stream, turned as it plays) as a size; anything else is unknown. */
export function parseFrameSize(text: string | undefined): Size | null {
  const match = text ? /^(\d+)x(\d+)$/.exec(text) : null;
  if (!match) return null;
  const size = { width: Number(match[1]), height: Number(match[2]) };
  return size.width > 0 && size.height > 0 ? size : null;
}

/**
 * Each file's crop fitted to its frame. Only files with a crop are measured, a few at a time;
 * a file whose frame cannot be read keeps its box.
 */
export async function fitCropsToFrames(
  crops: readonly (CropRect | undefined)[],
  measure: (index: number) => Promise<Size | null>,
  parallel = 4,
): Promise<(CropRect | undefined)[]> {
  const fitted = [...crops];
  const waiting = crops.flatMap((crop, index) => (crop ? [index] : []));
  const worker = async () => {
    for (let index = waiting.shift(); index !== undefined; index = waiting.shift()) {
      const frame = await measure(index).catch((error: unknown) => {
        console.warn('Could not read the size of a file to crop:', error);
        return null;
      });
      fitted[index] = fitCropToFrame(crops[index]!, frame);
    }
  };
  await Promise.all(Array.from({ length: Math.min(parallel, waiting.length) }, worker));
  return fitted;
}

// FFmpeg reads these as separate tiles; the ImageMagick steps that convert them cut a crop to
// the picture by themselves.
const TILED = new Set(['heic', 'heif']);

/**
 * The frame a file's crop applies to: FFmpeg's description of a file on disk, else the picture
 * decoded in the page for an image held in memory; null when neither says.
 */
export async function readFrameSize(file: FileRecord, toolPath: () => Promise<string>): Promise<Size | null> {
  const { format, originalPath: path } = file;
  if (TILED.has(format)) return null;
  if (path && insideShell()) {
    const text = await callCommand('compression_source_headers', { path, manualToolPath: await toolPath() });
    return parseFrameSize(parseSourceHeaders(text).values.s);
  }
  if (!image.has(format) || typeof createImageBitmap !== 'function') return null;
  const bitmap = await createImageBitmap(file);
  const size = { width: bitmap.width, height: bitmap.height };
  bitmap.close();
  return size.width > 0 && size.height > 0 ? size : null;
}
