// The trim edit pseudo option turned into filter chains (one trimmed, retimed piece per kept
// section, joined again), shifted into a preview excerpt.
import { KEEP_ONE, editedDuration, speedSegments, type TimeRange, type TrimEdit } from '../../../compression/trimEdit';
import { AUDIO_FILTER_FLAGS, VIDEO_FILTER_FLAGS, lastIndex, lastValue } from './argList';

/** A number with at most 9 decimals, trailing zeros dropped. */
function graphNumber(n: number): string {
  return String(Number(n.toFixed(9)));
}

function tempoChain(rate: number): string {
  let g = rate;
  let chain = '';
  while (g < 0.5) {
    chain += ',atempo=0.5';
    g /= 0.5;
  }
  while (g > 2) {
    chain += ',atempo=2';
    g /= 2;
  }
  return `${chain},atempo=${graphNumber(g)}`;
}

/** The filter graph that keeps the edit's sections at their speeds, for the video or the sound. */
export function trimFilterGraph(edit: TrimEdit, audio = false): string {
  const segments = speedSegments(edit);
  if (segments.length === 0) throw new Error(KEEP_ONE);
  const r = audio ? 'a' : 'v';
  const n = segments.length;
  const inputs = segments.map((_, i) => `[vxl_${r}_in${i}]`);
  const outputs = segments.map((_, i) => `[vxl_${r}_out${i}]`);
  const parts = segments.map((s, i) => {
    const start = graphNumber(s.start);
    const range = `trim=start=${start}:end=${graphNumber(s.end)}`;
    if (!audio) return `${inputs[i]}${range},setpts=(PTS-${start}/TB)/${graphNumber(s.rate)}${outputs[i]}`;
    const tempo = s.rate === 1 ? '' : tempoChain(s.rate);
    return `${inputs[i]}a${range},asetpts=(PTS-${start}/TB)${tempo}${outputs[i]}`;
  });
  return `${audio ? 'asplit' : 'split'}=${n}${inputs.join('')};${parts.join(';')};${outputs.join('')}concat=n=${n}:${audio ? 'v=0:a=1' : 'v=1:a=0'}`;
}

const COPY_FLAGS = new Set(['-c', '-codec', '-c:a', '-c:v', '-codec:a', '-codec:v', '-acodec', '-vcodec']);

/** The edit as seen inside an excerpt that starts at `start` and ends at `end`. */
export function shiftTrimEdit(edit: TrimEdit, start: number, end: number): TrimEdit {
  const shift = (r: TimeRange) => ({ start: Math.max(0, r.start - start), end: Math.min(end, r.end) - start });
  const keep = <T extends TimeRange>(list: T[]) => list.filter((r) => r.end > r.start);
  return {
    start: Math.max(0, edit.start - start),
    end: Math.min(end, edit.end) - start,
    removed: keep((edit.removed ?? []).map(shift)),
    speeds: keep((edit.speeds ?? []).map((s) => ({ ...shift(s), rate: s.rate }))),
    cuts: [],
  };
}

function appendChain(args: string[], flags: ReadonlySet<string>, flag: string, chain: string): string[] {
  const at = lastIndex(args, flags);
  if (at < 0) return [...args, flag, chain];
  const out = [...args];
  out[at + 1] = out[at + 1] ? `${out[at + 1]},${chain}` : chain;
  return out;
}

/** Adds the edit's video and audio chains and drops stream copies, which cannot be filtered. */
export function applyTrimEdit(argsIn: readonly string[], edit: TrimEdit, options: { video: boolean; previewStart?: number }): string[] {
  let args = [...argsIn];
  let effective = edit;
  if (options.previewStart !== undefined) {
    const t = Number(lastValue(args, '-t'));
    const end = Number.isFinite(t) ? options.previewStart + t : edit.end;
    effective = shiftTrimEdit(edit, options.previewStart, end);
    const at = lastIndex(args, '-t');
    if (at >= 0) args[at + 1] = String(editedDuration(effective));
  }
  if (options.video) args = appendChain(args, VIDEO_FILTER_FLAGS, '-vf', trimFilterGraph(effective, false));
  args = appendChain(args, AUDIO_FILTER_FLAGS, '-af', trimFilterGraph(effective, true));
  const out: string[] = [];
  for (let i = 0; i < args.length; i += 1) {
    if (COPY_FLAGS.has(args[i]!) && args[i + 1] === 'copy') {
      i += 1;
      continue;
    }
    out.push(args[i]!);
  }
  return out;
}
