// Which editors a selection's conversion can honour. A crop or a trim only reaches the output
// when some step of the real conversion chain runs through a tool that applies it, so the
// answer comes from the path the engine will take, not from the pair's settings category.
import type { ConversionStep } from '../catalogue/types';
import { compressionSettingFor } from '../compression/presets';
import { findConversionPath } from '../planner/pathSearch';
import { isMagickPair, isPair, lists, pairLists, settingCategoryFor } from '../settings/category';
import { settingsForPair, sharedSettingsFor } from '../settings/table';

export interface EditCapabilities {
  canCrop: boolean;
  canTrim: boolean;
  canCompress: boolean;
}

const NONE: EditCapabilities = { canCrop: false, canTrim: false, canCompress: false };
const CROP_CATEGORIES = new Set(['ico', 'image', 'image-magick', 'video']);
const isVector = (f: string) => f === 'svg' || f === 'svgz';
const isRaster = (f: string) => lists.image.has(f) && !isVector(f);
const isMedia = (f: string) => lists.audio.has(f) || lists.video.has(f) || lists.image.has(f);

/** A step FFmpeg runs on pictures or sound, where its filters (the crop among them) apply. */
export function isFfmpegMediaStep({ from, to }: ConversionStep): boolean {
  if (!isMedia(to)) return false;
  if ((isVector(from) && isRaster(to)) || (isRaster(from) && isVector(to))) return false;
  if (lists.image.has(from) && (to === 'pdf' || to === 'html')) return false;
  if (from === 'pdf' || lists.doc.has(from) || lists.email.has(from) || from === 'heic') return false;
  if (lists.comic.has(from) || lists.comic.has(to)) return false;
  return !isPair(pairLists.iconutil, from, to) && !isPair(pairLists.afconvert, from, to) && !isMagickPair(from, to);
}

/** A step ImageMagick runs, which takes the crop as its own geometry. */
export function isMagickStep({ from, to }: ConversionStep): boolean {
  if (from === 'pdf' && to === 'png') return false;
  return from === 'heic' || isMagickPair(from, to);
}

function cropReachesOutput(path: readonly ConversionStep[]): boolean {
  if (path.length === 0) return false;
  if (path.length === 1 && path[0]!.from === 'eps' && path[0]!.to === 'eps') return false;
  return path.some(isFfmpegMediaStep) || isMagickStep(path[path.length - 1]!);
}

/** Crop, trim and compression for the selected file's conversion to the target. */
export function editCapabilitiesFor(inputFormats: readonly string[], target: string | undefined): EditCapabilities {
  const inputs = inputFormats.map((f) => f.toLowerCase());
  const x = inputs[0];
  if (!x || !target) return NONE;
  const y = target.toLowerCase();
  const category = settingCategoryFor(x, y);
  const mixed = new Set(inputs).size > 1;
  const path = findConversionPath(x, y) ?? [];
  const canCrop = CROP_CATEGORIES.has(category ?? '') && cropReachesOutput(path);
  const timed = lists.audio.has(x) || lists.video.has(x);
  const trimCategory = category === 'audio' || category === 'video' || (category === 'image' && y === 'gif' && lists.video.has(x));
  const canTrim = !mixed && trimCategory && timed;
  const compression = compressionSettingFor(y);
  const offered = mixed ? sharedSettingsFor(inputs, y) : settingsForPair(x, y);
  const canCompress = !!compression && offered.some((d) => d.key === compression.key);
  return { canCrop, canTrim, canCompress };
}
