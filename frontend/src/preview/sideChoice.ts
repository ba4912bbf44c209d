// Which view shows each side of the editor: the source as it goes in, the output as it comes
// out. A GIF is a moving picture on both sides; a WebP made from a video is one too.
import { textKey } from '../i18n/translate';
import { audio, image, video } from '../planner/formatKinds';
import { documentKind } from './document/rules';

export type SideView = 'animation' | 'document' | 'pdf' | 'image' | 'video' | 'audio' | 'none';

export const AFTER_PDF_TITLE = textKey('After PDF preview');
export const CONVERT_TO_VIEW = textKey('Convert to view this output');
export const LISTEN_TO = textKey('Listen to');
export const AUDIO_VIEW = textKey('Audio view');

const lower = (format: string) => format.toLowerCase();
const isAudioOnly = (f: string) => audio.has(f) && !video.has(f);

/** The view of the source. */
export function beforeView(source: string): SideView {
  const f = lower(source);
  if (f === 'gif') return 'animation';
  if (documentKind(f)) return 'document';
  if (isAudioOnly(f)) return 'audio';
  if (video.has(f)) return 'video';
  if (image.has(f)) return 'image';
  return 'none';
}

/** The view of the converted output. */
export function afterView(source: string, target: string): SideView {
  const s = lower(source);
  const f = lower(target);
  // The video list holds GIF too: a GIF source is a moving picture.
  if (f === 'gif' || (f === 'webp' && (video.has(s) || s === 'gif'))) return 'animation';
  if (f === 'pdf') return 'pdf';
  if (documentKind(f)) return 'document';
  if (isAudioOnly(f) || (isAudioOnly(s) && video.has(f))) return 'audio';
  if (video.has(f)) return 'video';
  if (image.has(f)) return 'image';
  return 'none';
}

/** The audio choices the editor offers: whom to listen to (both sides audio) and the audio view (either). */
export function audioChoices(before: SideView, after: SideView): { listen: boolean; view: boolean } {
  return { listen: before === 'audio' && after === 'audio', view: before === 'audio' || after === 'audio' };
}
