// When the audio view stays away from a file: the analysis holds the decoded samples of the
// whole file, so it keeps to a bounded size and length and leaves playback alone.
import { textKey } from '../../i18n/translate';

export const ANALYSIS_PAUSED = textKey('Audio analysis is paused for this large file. Playback is still available.');
export const ANALYSIS_OVER_LIMIT = textKey('Audio analysis exceeds the memory limit.');

export const MAX_ANALYSIS_BYTES = 32 * 1024 * 1024;
export const MAX_ANALYSIS_SECONDS = 180;

export const analysisByteLimit = (limitBytes: number) => Math.min(limitBytes, MAX_ANALYSIS_BYTES);

/** The pause sentence for a file of this size and length, or none; unknown values do not pause. */
export function analysisPause(bytes: number | undefined, seconds: number | undefined, limitBytes: number): string | null {
  if (bytes !== undefined && bytes > analysisByteLimit(limitBytes)) return ANALYSIS_PAUSED;
  if (seconds !== undefined && seconds > MAX_ANALYSIS_SECONDS) return ANALYSIS_PAUSED;
  return null;
}
