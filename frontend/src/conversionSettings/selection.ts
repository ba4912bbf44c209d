// What the converter's selection is, for the settings editor and the crop and trim editors.
import { audio, document, image, video } from '../planner/formatKinds';
import { editCapabilitiesFor, type EditCapabilities } from './capabilities';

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

export type { EditCapabilities } from './capabilities';

/** Whether the first file's conversion can take a crop rectangle, a trim range or a compression strength. */
export function editCapabilities(inputFormats: readonly string[], target: string | undefined): EditCapabilities {
  return editCapabilitiesFor(inputFormats, target);
}
