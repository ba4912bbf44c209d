// Small readers over an FFmpeg argument list, shared by the rewriting rules and the route.

export const VIDEO_CODEC_FLAGS: ReadonlySet<string> = new Set(['-c:v', '-codec:v', '-vcodec']);
export const AUDIO_CODEC_FLAGS: ReadonlySet<string> = new Set(['-c:a', '-codec:a', '-acodec']);
export const VIDEO_FILTER_FLAGS: ReadonlySet<string> = new Set(['-vf', '-filter:v']);
export const AUDIO_FILTER_FLAGS: ReadonlySet<string> = new Set(['-af', '-filter:a']);

export function has(args: readonly string[], ...flags: string[]): boolean {
  return args.some((arg) => flags.includes(arg));
}

export function lastIndex(args: readonly string[], flags: ReadonlySet<string> | string): number {
  const set = typeof flags === 'string' ? new Set([flags]) : flags;
  for (let i = args.length - 2; i >= 0; i -= 1) if (set.has(args[i]!)) return i;
  return -1;
}

export function lastValue(args: readonly string[], flags: ReadonlySet<string> | string): string | undefined {
  const at = lastIndex(args, flags);
  return at < 0 ? undefined : args[at + 1];
}

export function videoCodec(args: readonly string[]): string | undefined {
  return lastValue(args, VIDEO_CODEC_FLAGS);
}

export function audioCodec(args: readonly string[]): string | undefined {
  return lastValue(args, AUDIO_CODEC_FLAGS);
}

export function hasVideoCodecFlag(args: readonly string[]): boolean {
  return args.some((arg) => VIDEO_CODEC_FLAGS.has(arg));
}

export function hasAudioCodecFlag(args: readonly string[]): boolean {
  return args.some((arg) => AUDIO_CODEC_FLAGS.has(arg));
}

export function hasComplexFilter(args: readonly string[]): boolean {
  return has(args, '-filter_complex', '-lavfi');
}

/** Removes every pair of the flag (the flag and the value after it). */
export function withoutPairs(args: readonly string[], flags: ReadonlySet<string> | readonly string[]): string[] {
  const set = flags instanceof Set ? flags : new Set(flags as readonly string[]);
  const out: string[] = [];
  for (let i = 0; i < args.length; i += 1) {
    if (set.has(args[i]!)) {
      i += 1;
      continue;
    }
    out.push(args[i]!);
  }
  return out;
}

/** Replaces the value of the last occurrence of the flag, or appends the pair. */
export function setValue(args: readonly string[], flag: string, value: string): string[] {
  const out = [...args];
  const at = lastIndex(out, flag);
  if (at < 0) out.push(flag, value);
  else out[at + 1] = value;
  return out;
}

/**
 * Adds one filter to the video filter chain: appended to the last "-vf"/"-filter:v" unless it
 * is already there, or as a new "-vf". A complex filter graph is left to the user.
 */
export function mergeVideoFilter(args: readonly string[], filter: string): string[] {
  if (hasComplexFilter(args)) return [...args];
  const at = lastIndex(args, VIDEO_FILTER_FLAGS);
  if (at < 0) return [...args, '-vf', filter];
  const current = args[at + 1] ?? '';
  if (current.includes(filter)) return [...args];
  const out = [...args];
  out[at + 1] = current === '' ? filter : `${current},${filter}`;
  return out;
}

/** Puts a filter first in the last video filter chain, or adds "-vf" with it; a complex graph is left alone. */
export function prependVideoFilter(args: readonly string[], filter: string): string[] {
  if (hasComplexFilter(args)) return [...args];
  const at = lastIndex(args, VIDEO_FILTER_FLAGS);
  if (at < 0) return [...args, '-vf', filter];
  const current = args[at + 1] ?? '';
  if (current === filter || current.startsWith(`${filter},`)) return [...args];
  const out = [...args];
  out[at + 1] = current === '' ? filter : `${filter},${current}`;
  return out;
}

/** Puts a filter first in the last audio filter chain, or adds "-af" with it. */
export function prependAudioFilter(args: readonly string[], filter: string): string[] {
  const at = lastIndex(args, AUDIO_FILTER_FLAGS);
  if (at < 0) return [...args, '-af', filter];
  const current = args[at + 1] ?? '';
  if (current === filter || current.startsWith(`${filter},`)) return [...args];
  const out = [...args];
  out[at + 1] = current === '' ? filter : `${filter},${current}`;
  return out;
}
