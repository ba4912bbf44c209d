// The two-run GIF pipeline: a palette made from the clip, then the clip drawn with it.
import { textKey } from '../../../i18n/translate';
import { EngineError } from '../../errors';
import { VIDEO_FILTER_FLAGS, hasComplexFilter, lastValue } from './argList';

export const INVALID_GIF_SEEK = textKey('Invalid GIF seek timestamp: {value}');
export const INVALID_GIF_DURATION = textKey('Invalid GIF duration: {value}');

const PALETTE_USE = 'paletteuse=dither=sierra2_4a:diff_mode=rectangle';

/**
 * Seconds of an FFmpeg time: [HH:]MM:SS[.frac] with minutes and seconds below 60, or plain
 * seconds with an optional s, ms or us unit; undefined when the text is not one.
 */
export function parseGifSeekSeconds(text: string): number | undefined {
  const value = text.trim();
  const clock = /^(?:(\d+):)?(\d{1,2}):(\d{1,2}(?:\.\d+)?)$/.exec(value);
  if (clock) {
    const [hours, minutes, seconds] = [Number(clock[1] ?? 0), Number(clock[2]), Number(clock[3])];
    if (minutes >= 60 || seconds >= 60) return undefined;
    return hours * 3600 + minutes * 60 + seconds;
  }
  const plain = /^(\d+(?:\.\d*)?|\.\d+)(s|ms|us)?$/.exec(value);
  if (!plain) return undefined;
  const scale = { s: 1, ms: 1e-3, us: 1e-6 }[(plain[2] ?? 's') as 's' | 'ms' | 'us'];
  return Number(plain[1]) * scale;
}

export interface GifPipelinePlan {
  hasUserComplexFilter: boolean;
  userFilters: string | undefined;
  remainingArgs: string[];
}

/** Takes the last video filter chain as the user's filters and removes every video filter flag. */
export function planOptimizedGifPipeline(args: readonly string[]): GifPipelinePlan {
  const userFilters = lastValue(args, VIDEO_FILTER_FLAGS);
  const remainingArgs: string[] = [];
  for (let i = 0; i < args.length; i += 1) {
    if (VIDEO_FILTER_FLAGS.has(args[i]!)) {
      i += 1;
      continue;
    }
    remainingArgs.push(args[i]!);
  }
  return { hasUserComplexFilter: hasComplexFilter(args), userFilters: userFilters || undefined, remainingArgs };
}

function fpsFilter(rate: string | undefined): string | undefined {
  if (rate === undefined) return undefined;
  const match = /^(\d+(?:\.\d+)?)(?:\/(\d+(?:\.\d+)?))?$/.exec(rate.trim());
  if (!match) return undefined;
  const value = Number(match[1]) / Number(match[2] ?? 1);
  return Number.isFinite(value) && value > 0 ? `fps=${rate.trim()}` : undefined;
}

export function buildGifPaletteFilters(
  userFilters: string | undefined,
  start: number,
  duration: number | undefined,
  rate: string | undefined,
  frames?: number,
): string {
  const parts: string[] = [];
  const trim = [start > 0 ? `start=${start}` : '', duration !== undefined && Number.isFinite(duration) ? `duration=${duration}` : ''].filter(Boolean);
  if (trim.length > 0) parts.push(`trim=${trim.join(':')},setpts=PTS-STARTPTS`);
  if (userFilters) parts.push(userFilters);
  const fps = fpsFilter(rate);
  if (fps) parts.push(fps);
  // palettegen answers only at the end of its input: a GIF of its first few frames would
  // otherwise have the whole clip decoded for its palette.
  if (frames !== undefined) parts.push(`trim=end_frame=${frames}`);
  parts.push('palettegen=max_colors=256:stats_mode=diff');
  return parts.join(',');
}

export function buildGifPaletteUseFilter(userFilters: string | undefined, rate: string | undefined): string {
  const chain = [userFilters, fpsFilter(rate)].filter((p): p is string => !!p);
  if (chain.length === 0) return `[0:v][1:v]${PALETTE_USE}`;
  return `[0:v]${chain.join(',')}[processed];[processed][1:v]${PALETTE_USE}`;
}

function seconds(args: readonly string[], flag: string, message: string): number | undefined {
  const value = lastValue(args, flag);
  if (value === undefined) return undefined;
  const parsed = parseGifSeekSeconds(value);
  if (parsed === undefined) throw new EngineError(message, { value });
  return parsed;
}

/**
 * The palette run; `input` is the source with the options that stand before it (the decoder that
 * shows a VP8/VP9 clip's alpha), as every run of the plan reads it.
 */
export function buildGifPaletteCommandArgs(
  input: readonly string[],
  palettePath: string,
  args: readonly string[],
  userFilters: string | undefined,
): string[] {
  const start = seconds(args, '-ss', INVALID_GIF_SEEK) ?? 0;
  const duration = seconds(args, '-t', INVALID_GIF_DURATION);
  const rate = lastValue(args, '-r');
  const framesText = lastValue(args, '-frames:v');
  const frames = framesText !== undefined && /^[1-9]\d*$/.test(framesText) ? Number(framesText) : undefined;
  const out = ['-y', ...input];
  const t = lastValue(args, '-t');
  if (t !== undefined) out.push('-t', t);
  if (rate !== undefined) out.push('-r', rate);
  out.push('-vf', buildGifPaletteFilters(userFilters, start, duration, rate, frames), '-frames:v', '1', '-update', '1', palettePath);
  return out;
}

/** The run that draws the clip with its palette; `input` as for the palette run. */
export function buildGifCommandArgs(
  input: readonly string[],
  palettePath: string,
  remainingArgs: readonly string[],
  userFilters: string | undefined,
  output: string,
): string[] {
  const rate = lastValue(remainingArgs, '-r');
  return [
    '-hide_banner',
    '-nostdin',
    '-y',
    ...input,
    '-i',
    palettePath,
    ...remainingArgs,
    '-filter_complex',
    buildGifPaletteUseFilter(userFilters, rate),
    output,
  ];
}
