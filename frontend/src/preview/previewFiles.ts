// Files the program's media player can open for an output: inside the shell a result held in
// the page is written to a converter-owned file (the player reads files, not page URLs), and a
// GIF gets a movie that plays in step with the Before side.
import { textKey } from '../i18n/translate';
import { readLimited } from './readLimited';

export const PREVIEW_OVER_LIMIT = textKey('Preview exceeds the memory limit in Settings. The converted file can still be saved.');
const UNREADABLE = textKey('This output cannot be previewed here.');

export interface PreviewFileEffects {
  /** A new converter-owned file with these bytes; answers its path. */
  write(bytes: Uint8Array, extension: string): Promise<string>;
}

/** The bytes behind a page URL (or the blob itself) in a converter-owned file, within the in-memory limit. */
export async function previewFile(
  source: { url: string; blob?: Blob },
  extension: string,
  limitBytes: number,
  effects: PreviewFileEffects,
): Promise<string> {
  let blob = source.blob;
  if (blob && blob.size > limitBytes) throw new Error(PREVIEW_OVER_LIMIT);
  blob ??= await readLimited(source.url, limitBytes, PREVIEW_OVER_LIMIT, UNREADABLE);
  return effects.write(new Uint8Array(await blob.arrayBuffer()), extension);
}

/** A playable movie for a GIF output, or none: playback then falls back to the GIF itself. */
export async function prepareGifPlayback(path: string, movie: (path: string) => Promise<string>): Promise<string | undefined> {
  try {
    return await movie(path);
  } catch (error) {
    console.warn('Could not prepare the GIF for playback:', error);
    return undefined;
  }
}
