import { audioFormats, comicFormats, docFormats, emailFormats, imageFormats, subtitleFormats, videoFormats } from '../catalogue/formats';
import type { FormatId } from '../catalogue/types';

// The kinds the planner sorts formats into, always from the catalogue's lists (never from the
// matrix being searched), so a test matrix is judged by the same kinds as the real one.

export const comic: ReadonlySet<FormatId> = new Set(comicFormats);
export const audio: ReadonlySet<FormatId> = new Set(audioFormats);
export const video: ReadonlySet<FormatId> = new Set(videoFormats);
export const image: ReadonlySet<FormatId> = new Set(imageFormats);
export const email: ReadonlySet<FormatId> = new Set(emailFormats);
export const document: ReadonlySet<FormatId> = new Set(docFormats);
export const subtitle: ReadonlySet<FormatId> = new Set(subtitleFormats);

export interface SourceKinds {
  readonly comic: boolean;
  readonly audio: boolean;
  readonly video: boolean;
  /** Audio with no picture: "rm" is also a video, so it is not audio-only. */
  readonly audioOnly: boolean;
  /** Video that is neither audio nor image: "gif" and "rm" are not video-only. */
  readonly videoOnly: boolean;
  readonly image: boolean;
  readonly email: boolean;
  readonly document: boolean;
}

export function sourceKinds(format: FormatId): SourceKinds {
  const isAudio = audio.has(format);
  const isVideo = video.has(format);
  const isImage = image.has(format);
  return {
    comic: comic.has(format),
    audio: isAudio,
    video: isVideo,
    audioOnly: isAudio && !isVideo,
    videoOnly: isVideo && !isAudio && !isImage,
    image: isImage,
    email: email.has(format),
    document: document.has(format),
  };
}

export interface TargetKinds {
  readonly audio: boolean;
  readonly video: boolean;
  readonly image: boolean;
  readonly comic: boolean;
  readonly email: boolean;
  /** A document format other than "pptx", which slides and comics may reach. */
  readonly document: boolean;
}

export function targetKinds(format: FormatId): TargetKinds {
  return {
    audio: audio.has(format),
    video: video.has(format),
    image: image.has(format),
    comic: comic.has(format),
    email: email.has(format),
    document: document.has(format) && format !== 'pptx',
  };
}
