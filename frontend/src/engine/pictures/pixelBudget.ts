// The one pixel budget of every picture the program decodes, in the page or through a tool:
// checked from what the picture's header declares, before anything decodes it. A picture over
// it would take gigabytes to hold while being a few hundred kilobytes on disk.
import { textKey } from '../../i18n/translate';
import { callCommand } from '../../shell/commands';
import { insideShell } from '../../shell/invoke';
import { EngineError } from '../errors';
import type { EngineFile } from '../types';
import { largestEmbeddedPicture } from './embeddedPictures';
import { pictureSize, type PictureSize } from './pictureSize';

/** Width × height of the largest picture any decoder of ours is given (the native side's too). */
export const PIXEL_BUDGET = 100_000_000;

/** How much of a file held in the page is read for its header. */
const HEAD_BYTES = 1 << 20;

export const PICTURE_TOO_LARGE = textKey('{name} is {width} × {height} pixels ({megapixels} megapixels); the limit is {limit} megapixels.');
export const INNER_PICTURE_TOO_LARGE = textKey(
  'A picture in {name} is {width} × {height} pixels ({megapixels} megapixels); the limit is {limit} megapixels.',
);

export function overPixelBudget(size: PictureSize): boolean {
  return size.width * size.height > PIXEL_BUDGET;
}

/** Megapixels as the sentence shows them: whole when whole, else rounded up to one decimal, so a picture just over the limit never reads as the limit. */
export function megapixels(pixels: number): string {
  const tenths = Math.ceil(pixels / 100_000);
  return tenths % 10 === 0 ? String(tenths / 10) : (tenths / 10).toFixed(1);
}

/** The sentence for a picture over the budget; `inner` when it is a picture inside the file named. */
export function pixelBudgetError(size: PictureSize, name: string, inner = false): EngineError {
  return new EngineError(inner ? INNER_PICTURE_TOO_LARGE : PICTURE_TOO_LARGE, {
    name,
    width: size.width,
    height: size.height,
    megapixels: megapixels(size.width * size.height),
    limit: megapixels(PIXEL_BUDGET),
  });
}

/** Fails with the sentence when the picture in `bytes` declares more pixels than the budget. */
export function assertPictureWithinBudget(bytes: Uint8Array, name: string, inner = false): void {
  const size = pictureSize(bytes);
  if (size && overPixelBudget(size)) throw pixelBudgetError(size, name, inner);
}

type PictureSource = Pick<EngineFile, 'name' | 'path' | 'size' | 'arrayBuffer' | 'head'>;

/**
 * The size the source file's header declares: read by the program from the file on disk, or from
 * the first part of a file held in the page. Undefined when it is not a picture or movie whose
 * header says its size.
 */
export async function sourcePictureSize(file: PictureSource): Promise<PictureSize | undefined> {
  const { path } = file;
  if (insideShell() && path) {
    // A file this window may not read reaches only the tools, whose own bound (the same budget)
    // still holds.
    const size = await callCommand('read_picture_size', { path }).catch(() => null);
    return size ?? undefined;
  }
  if (file.head) return pictureSize(new Uint8Array(await file.head(HEAD_BYTES)));
  if (file.arrayBuffer && (file.size ?? 0) <= HEAD_BYTES) return pictureSize(new Uint8Array(await file.arrayBuffer()));
  return undefined;
}

/** Fails with the sentence, before any converter sees the file, when its header declares more pixels than the budget. */
export async function assertSourceWithinPixelBudget(file: PictureSource): Promise<void> {
  const size = await sourcePictureSize(file);
  if (size && overPixelBudget(size)) throw pixelBudgetError(size, file.name);
}

/** Fails with the sentence when a data: picture inside `text` (an SVG's, an e-mail's) is over the budget; `name` names the file holding it. */
export function assertEmbeddedWithinBudget(text: string, name: string): void {
  const size = largestEmbeddedPicture(text);
  if (size && overPixelBudget(size)) throw pixelBudgetError(size, name, true);
}
