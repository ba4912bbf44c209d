// Audio-only outputs keep only audio streams, and timed audio outputs get fresh timestamps so
// that a cut never leaves a gap or a stretched start.
import { textKey } from '../../../i18n/translate';
import { audioFormats, videoFormats } from '../../../catalogue/formats';
import { EngineError } from '../../errors';
import type { TargetFormat } from '../../../catalogue/targetFormat';
import { audioCodec, has, hasComplexFilter, lastValue, prependAudioFilter } from './argList';
import { hasAudioCopy } from './rewrite';

export const UNKNOWN_AUDIO_LABEL = textKey(
  'Cannot validate named filter output {label} for audio-only conversion: no matching output label was found.',
);

const audio: ReadonlySet<string> = new Set(audioFormats);
const video: ReadonlySet<string> = new Set(videoFormats);
const isAudioOnlySource = (s: string) => audio.has(s) && !video.has(s);

/** An audio target; "rm" counts only when the source has no video either. */
export function isAudioTarget(source: string, target: string): boolean {
  if (target === 'rm') return isAudioOnlySource(source);
  return audio.has(target);
}

const AUDIO_MAP = /^\d+:a(?::\d+)?\??$/;
const LABEL_MAP = /^\[[^\]]+\]$/;

/** Whether the label stands as an output of the graph (followed only by labels, then ";" or the end). */
function isGraphOutput(graph: string, label: string): boolean {
  let from = 0;
  for (;;) {
    const at = graph.indexOf(label, from);
    if (at < 0) return false;
    let rest = graph.slice(at + label.length);
    while (/^\[[^\]]*\]/.test(rest)) rest = rest.replace(/^\[[^\]]*\]/, '');
    if (rest === '' || rest.startsWith(';')) return true;
    from = at + 1;
  }
}

function freshLabel(args: readonly string[]): string {
  for (let n = 0; ; n += 1) {
    const label = `[__vxl_audio_${n}]`;
    if (!args.some((arg) => arg.includes(label))) return label;
  }
}

function audioMapsOnly(argsIn: readonly string[]): { args: string[]; maps: string[] } {
  const args: string[] = [];
  const maps: string[] = [];
  for (let i = 0; i < argsIn.length; i += 1) {
    const arg = argsIn[i]!;
    if (arg === '-an' || arg === '-vn') continue;
    if (arg === '-map') {
      const value = argsIn[i + 1] ?? '';
      i += 1;
      if (AUDIO_MAP.test(value) || LABEL_MAP.test(value)) maps.push(value);
      continue;
    }
    args.push(arg);
  }
  return { args, maps };
}

function relabel(args: string[], maps: string[]): string[] {
  return maps.map((map) => {
    if (!LABEL_MAP.test(map)) return map;
    const at = args.findIndex((arg, i) => (arg === '-filter_complex' || arg === '-lavfi') && i + 1 < args.length && isGraphOutput(args[i + 1]!, map));
    if (at < 0) throw new EngineError(UNKNOWN_AUDIO_LABEL, { label: map });
    const fresh = freshLabel(args);
    args[at + 1] = `${args[at + 1]};${map}anull${fresh}`;
    return fresh;
  });
}

/**
 * RealAudio is written with the AC-3 ("dnet") codec: FFmpeg's RealAudio 1.0 (14.4) writer makes
 * files whose readers see no length and decode a single frame.
 */
export function forceRealAudioOutputArgs(argsIn: readonly string[], _source: string, target: TargetFormat): string[] {
  if (target !== 'ra') return [...argsIn];
  const removedPairs = new Set(['-c:a', '-codec:a', '-acodec', '-b:a', '-bitrate:a', '-ar', '-sample_rate', '-ac', '-channels']);
  const kept: string[] = [];
  for (let i = 0; i < argsIn.length; i += 1) {
    if (removedPairs.has(argsIn[i]!)) {
      i += 1;
      continue;
    }
    kept.push(argsIn[i]!);
  }
  const { args, maps } = audioMapsOnly(kept);
  const finalMaps = relabel(args, maps);
  const mapArgs = (finalMaps.length > 0 ? finalMaps : ['0:a:0']).flatMap((m) => ['-map', m]);
  return [...args, '-vn', ...mapArgs, '-c:a', 'ac3'];
}

export function forceAudioOnlyOutputArgs(argsIn: readonly string[], source: string, target: TargetFormat): string[] {
  let start = [...argsIn];
  if (
    (isAudioOnlySource(source) || has(start, '-vn')) &&
    ['mpeg', 'mpg', 'vob'].includes(target) &&
    audioCodec(start) === 'ac3' &&
    !has(start, '-packetsize')
  ) {
    start = [...start, '-packetsize', '512'];
  }
  if (target === 'ra') return forceRealAudioOutputArgs(start, source, target);
  if (!isAudioTarget(source, target)) return start;
  const { args, maps } = audioMapsOnly(start);
  const finalMaps = relabel(args, maps);
  const mapArgs = (finalMaps.length > 0 ? finalMaps : ['0:a:0']).flatMap((m) => ['-map', m]);
  return [...args, '-vn', ...mapArgs];
}

const TIMESTAMPS = 'asetpts=N/SR/TB';

function excluded(args: readonly string[]): boolean {
  return has(args, '-an') || hasAudioCopy(args) || hasComplexFilter(args);
}

export function normalizeTimedAudioOnlyOutputTimestampArgs(args: readonly string[], source: string, target: TargetFormat): string[] {
  if (!isAudioTarget(source, target) || !has(args, '-t') || source === 'ra' || source === 'rm' || excluded(args)) return [...args];
  return prependAudioFilter(args, TIMESTAMPS);
}

export function normalizeTimedAsfInputTimestampArgs(args: readonly string[], source: string): string[] {
  if (!['asf', 'wma', 'wmv'].includes(source) || !has(args, '-t') || excluded(args)) return [...args];
  return prependAudioFilter(args, TIMESTAMPS);
}

export function normalizeLowRateInputAudioBitrateArgs(args: readonly string[], source: string): string[] {
  const bitrate = lastValue(args, new Set(['-b:a', '-ab']));
  if (!['ra', 'rm', 'paf'].includes(source) || bitrate === undefined || has(args, '-ar') || excluded(args)) return [...args];
  return [...args, '-ar', '48000'];
}

export function normalizeRealMediaInputTimestampArgs(args: readonly string[], source: string): string[] {
  if ((source !== 'ra' && source !== 'rm') || excluded(args)) return [...args];
  return prependAudioFilter(args, 'asetpts=STARTPTS+N/SR/TB');
}

/** The audio-only and timestamp rules in the order the route applies them. */
export function audioOutputRules(args: readonly string[], source: string, target: TargetFormat): string[] {
  let out = forceAudioOnlyOutputArgs(args, source, target);
  out = normalizeTimedAudioOnlyOutputTimestampArgs(out, source, target);
  out = normalizeTimedAsfInputTimestampArgs(out, source);
  out = normalizeLowRateInputAudioBitrateArgs(out, source);
  return normalizeRealMediaInputTimestampArgs(out, source);
}
