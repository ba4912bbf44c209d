// What the converter's selection is, for the settings editor and the crop and trim editors.
import { audio, document, image, video } from '../planner/formatKinds';
import { settingCategoryFor } from '../settings/category';

/** The kind of file the settings speak about: a GIF is an image here, other moving formats video. */
export function fileTypeOf(format: string | undefined): string {
  const f = (format ?? '').toLowerCase();
  if (!f) return '';
  if (video.has(f) && f !== 'gif') return 'video';
  if (audio.has(f)) return 'audio';
  if (image.has(f)) return 'image';
  if (document.has(f)) return 'document';
  return '';
}

export interface EditCapabilities {
  canCrop: boolean;
  canTrim: boolean;
}

/** Whether the first file's conversion can take a crop rectangle or a trim range. */
export function editCapabilities(inputFormats: readonly string[], target: string | undefined): EditCapabilities {
  const first = inputFormats[0]?.toLowerCase();
  if (!first || !target) return { canCrop: false, canTrim: false };
  const t = target.toLowerCase();
  const category = settingCategoryFor(first, t);
  const mixed = new Set(inputFormats.map((f) => f.toLowerCase())).size > 1;
  const temporalSource = (audio.has(first) || video.has(first)) && first !== 'gif';
  const audioOnly = (f: string) => audio.has(f) && !video.has(f);
  const canCrop = ['ico', 'image', 'image-magick', 'video'].includes(category ?? '') && !audioOnly(first) && !audioOnly(t);
  const canTrim = !mixed && temporalSource && (category === 'audio' || category === 'video' || (category === 'image' && t === 'gif'));
  return { canCrop, canTrim };
}
