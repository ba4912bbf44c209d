// What FFmpeg wrote, checked before it counts as a result. A damaged source that yields no frame
// still ends FFmpeg's run well: a picture target stays empty, and a container is written with
// nothing in it (a GIF cut short becomes a 262-byte MP4 without a stream). A result of a few
// bytes is read back for its streams; a larger one holds data and is taken as it is.
import { audioFormats, videoFormats } from '../../../catalogue/formats';
import { textKey } from '../../../i18n/translate';
import { fs } from '../../../shell/components';
import { EngineError, isCancellation } from '../../errors';

export const NOTHING_CONVERTED = textKey('FFmpeg could not read any picture or sound from {name}; it may be damaged.');

/** Below this size an audio or video result is read back for its streams (one short FFmpeg run). */
export const PROBED_BELOW = 64 * 1024;

const media: ReadonlySet<string> = new Set([...audioFormats, ...videoFormats]);

/**
 * Whether FFmpeg's description of a file (the lines it writes about its input) names a stream
 * whose data it found: a stream whose codec parameters it could not find holds no frame.
 */
export function describesStream(headers: string): boolean {
  const input = headers.split(/^Output #/m)[0] ?? '';
  return /^\s*Stream #\d+:\d+/m.test(input) && !/Could not find codec parameters/.test(input);
}

/**
 * Fails with the sentence when the output at `path` is empty, or is a small audio or video file
 * whose description names no stream. `describe` answers FFmpeg's description of a file; when
 * it cannot, the output is taken as it is.
 */
export async function assertSomethingConverted(
  path: string,
  target: string,
  name: string,
  describe: (path: string) => Promise<string>,
): Promise<void> {
  const size = (await fs.stat(path)).size;
  if (size > 0 && (size >= PROBED_BELOW || !media.has(target))) return;
  if (size > 0) {
    let headers: string;
    try {
      headers = await describe(path);
    } catch (error) {
      if (isCancellation(error)) throw error;
      return;
    }
    if (describesStream(headers)) return;
  }
  throw new EngineError(NOTHING_CONVERTED, { name });
}
