// RealMedia muxes at most 64 kB per packet: a large still picture, or a fine frame of a clip,
// needs a coarser quality.
import { isStillFormat } from '../../../catalogue/formats';
import { textKey } from '../../../i18n/translate';
import { EngineError, failureText } from '../../errors';
import { formatFfmpegCommandArguments } from '../../toolLog';

export const REALMEDIA_TOO_LARGE = textKey(
  'RealMedia cannot store this image within its 64 KB frame limit at this resolution. Choose a smaller resolution or a modern video format.',
);
export const REALMEDIA_CLIP_TOO_LARGE = textKey(
  'RealMedia cannot store this video within its 64 KB frame limit at this resolution. Choose a smaller resolution or a modern video format.',
);
const PACKET_LIMIT = /Muxing packets larger than 64 kB \(\d+\) is not supported/;

function withQuality(command: readonly string[], q: number): string[] {
  const out = [...command];
  const at = out.lastIndexOf('-q:v');
  if (at >= 0 && at < out.length - 2) out[at + 1] = String(q);
  else out.splice(out.length - 1, 0, '-q:v', String(q));
  return out;
}

/**
 * Runs the command, searching the finest quality whose packets still fit; `source` is the
 * format of the input, which tells a still from a clip in the sentence of a frame that never fits.
 */
export async function fitRealMediaQuality(
  command: readonly string[],
  run: (args: string[]) => Promise<string>,
  onLog: (line: string) => void,
  source: string,
): Promise<string> {
  const attempt = (args: string[]) => {
    onLog(`Local FFmpeg command: ffmpeg ${formatFfmpegCommandArguments(args)}`);
    return run(args);
  };
  const at = command.lastIndexOf('-q:v');
  const q = at >= 0 && at < command.length - 1 ? Number(command[at + 1]) || 2 : 2;
  try {
    return await attempt([...command]);
  } catch (error) {
    if (!PACKET_LIMIT.test(failureText(error))) throw error;
  }
  try {
    await attempt(withQuality(command, 31));
  } catch (error) {
    if (PACKET_LIMIT.test(failureText(error))) throw new EngineError(isStillFormat(source) ? REALMEDIA_TOO_LARGE : REALMEDIA_CLIP_TOO_LARGE);
    throw error;
  }
  let low = Math.max(2, q);
  let high = 31;
  while (high - low > 1) {
    const mid = Math.floor((low + high) / 2);
    try {
      await attempt(withQuality(command, mid));
      high = mid;
    } catch (error) {
      if (!PACKET_LIMIT.test(failureText(error))) throw error;
      low = mid;
    }
  }
  onLog(`RealMedia's 64 KB frame limit requires quality ${high} at this resolution; using the highest supported quality.`);
  return attempt(withQuality(command, high));
}
