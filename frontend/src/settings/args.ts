// Writing one setting's value into a tool argument list, and merging the user's list with the
// defaults of a pair. Every function answers a new list and leaves its input alone.
import { audioSettingsFor } from './audioRules';
import { audioConstraint, fitsConstraint } from './audioConstraints';
import { flagKeys, type SettingValue } from './types';

const NEGATIVE_NUMBER = /^-\d+(\.\d+)?$/;

/** An argument that names an option (not a value and not a negative number). */
export function isOptionArg(arg: string): boolean {
  return arg.startsWith('-') && !NEGATIVE_NUMBER.test(arg);
}

/** The option key of an argument: leading dashes and any "=value" dropped. */
export function optionKey(arg: string): string {
  const bare = arg.replace(/^-+/, '');
  const eq = bare.indexOf('=');
  return eq < 0 ? bare : bare.slice(0, eq);
}

const stripDashes = (key: string) => key.replace(/^-+/, '');

/** Removes every occurrence of the key, with one or two dashes, alone or joined by "=". */
export function removeArg(args: readonly string[], keyIn: string): string[] {
  const key = stripDashes(keyIn);
  const isFlag = flagKeys.has(key);
  const out: string[] = [];
  for (let i = 0; i < args.length; i += 1) {
    const arg = args[i]!;
    if (arg === `-${key}` || arg === `--${key}`) {
      const next = args[i + 1];
      if (!isFlag && next !== undefined && (!next.startsWith('-') || NEGATIVE_NUMBER.test(next))) i += 1;
      continue;
    }
    if (arg.startsWith(`-${key}=`) || arg.startsWith(`--${key}=`)) continue;
    out.push(arg);
  }
  return out;
}

/** The value after the last "-key", else undefined. */
function lastValue(args: readonly string[], key: string): string | undefined {
  let value: string | undefined;
  for (let i = 0; i < args.length - 1; i += 1) if (args[i] === `-${key}`) value = args[i + 1];
  return value;
}

function count(args: readonly string[], flag: string): number {
  return args.filter((a) => a === flag).length;
}

const isEmpty = (value: SettingValue) => value === undefined || value === null || value === '' || value === false || value === 'false';

function text(value: SettingValue): string {
  if (value && typeof value === 'object') return value.custom;
  return value === undefined || value === null ? '' : String(value);
}

/** A ratio such as "2.35:1" as its decimal quotient; ratios of whole numbers stay as written. */
export function aspectValue(value: string): string {
  const match = /^\s*(\d+(?:\.\d+)?)\s*:\s*(\d+(?:\.\d+)?)\s*$/.exec(value);
  if (!match) return value;
  const [, a, b] = match;
  if (/^\d+$/.test(a!) && /^\d+$/.test(b!)) return value.trim();
  const quotient = Number(a) / Number(b);
  if (!Number.isFinite(quotient)) return value;
  return String(Number(quotient.toFixed(8)));
}

function compressionArgs(args: string[], n: number, format: string): string[] {
  const c = Math.max(1, 100 - n);
  const d = Math.round(1 + (n * 30) / 100);
  const l = Math.round((n * 9) / 100);
  if (format === 'png') return [...args, '-quality', String(l * 10 + 5), '-compression_level', String(l)];
  if (format === 'webp') return [...args, '-q:v', String(c), '-quality', String(c), '-lossless', n === 0 ? '1' : '0'];
  if (format === 'avif') return [...args, '-crf', String(Math.round((n * 63) / 100)), '-b:v', '0', '-quality', String(c)];
  const out = [...args, '-q:v', String(d)];
  if (format !== 'gif') out.push('-quality', String(c));
  out.push('-compression_level', String(l));
  return out;
}

const AUDIO_DEPENDENTS = ['b:a', 'q:a', 'compression_level', 'sample_fmt', 'ar', 'ac'] as const;

/** Removes the audio options that the output format no longer offers for the chosen codec. */
function dropUnfitAudio(args: string[], format: string): string[] {
  const rules = audioSettingsFor(format, args);
  if (!rules) return args;
  let out = args;
  for (const key of AUDIO_DEPENDENTS) {
    const value = lastValue(out, key);
    if (value === undefined) continue;
    const constraint = audioConstraint(key, rules);
    if (!constraint || !fitsConstraint(value, constraint)) out = removeArg(out, key);
  }
  return out;
}

export interface ApplyOptions {
  outputFormat?: string;
  ensureFrameUpdate?: boolean;
}

/** Writes one setting's value into the argument list. */
export function applySettingToArgs(argsIn: readonly string[], keyIn: string, valueIn: SettingValue, options: ApplyOptions = {}): string[] {
  const key = stripDashes(keyIn);
  const value: SettingValue = valueIn && typeof valueIn === 'object' ? valueIn.custom : valueIn;
  const format = (options.outputFormat ?? '').toLowerCase();
  const v = text(value);
  let args = [...argsIn];

  if (key === 'acodec' || key === 'ar' || key === 'ac') {
    args = removeArg(args, key);
    if (!isEmpty(value)) args.push(`-${key}`, v);
    return format ? dropUnfitAudio(args, format) : args;
  }

  switch (key) {
    case 'lossless':
      args = removeArg(args, 'lossless');
      if (v !== '') args.push('-lossless', v === 'true' || v === '1' ? '1' : '0');
      break;
    case 'vf_scale':
      args = removeArg(args, 'vf');
      if (!isEmpty(value) && v !== '0' && v !== 'none') args.push('-vf', `scale=${v}:-1`);
      break;
    case 'compression': {
      for (const k of ['compression', 'q:v', 'quality', 'compression_level', 'lossless']) args = removeArg(args, k);
      if (format === 'avif') args = removeArg(removeArg(args, 'crf'), 'b:v');
      if (isEmpty(value)) break;
      const n = Math.min(100, Math.max(0, Math.round(Number(v))));
      if (Number.isFinite(n)) args = compressionArgs(args, n, format);
      break;
    }
    case 'background_custom':
      args = removeArg(args, 'background');
      if (!isEmpty(value)) args.push('-background', v);
      break;
    case 'aspect':
      args = removeArg(args, 'aspect');
      if (!isEmpty(value)) args.push('-aspect', aspectValue(v));
      break;
    case 'metadata':
      args = removeArg(args, 'metadata');
      if (!isEmpty(value)) args.push(`--metadata=${v}`);
      break;
    case 'ss':
    case 't': {
      const zero = v === '0' || v === '00:00:00';
      if (key === 'ss' && zero && count(args, '-ss') === 1 && Number(lastValue(args, 'ss')) === 0) break;
      args = removeArg(args, key);
      if (!isEmpty(value) && !zero) args.push(`-${key}`, v);
      break;
    }
    default:
      args = writePlain(args, key, value, v);
  }

  if (options.ensureFrameUpdate) {
    if (args.includes('-frames:v')) {
      if (!args.includes('-update')) args.push('-update', '1');
    } else {
      args = removeArg(args, 'update');
    }
  }
  return args;
}

const SIZE_GROUP = ['crf', 'b:v', 'video_size_percent'];

function writePlain(argsIn: string[], key: string, value: SettingValue, v: string): string[] {
  let args = argsIn;
  if (key === 'track-changes' && v === 'accept') return removeArg(args, key);
  if ((key === 'q:a' || key === 'b:a') && !isEmpty(value)) args = removeArg(args, key === 'q:a' ? 'b:a' : 'q:a');
  if (SIZE_GROUP.includes(key)) {
    args = removeArg(args, 'lossless');
    args = dropLosslessX265(args);
    if (!isEmpty(value)) {
      for (const other of SIZE_GROUP) if (other !== key) args = removeArg(args, other);
      if (key === 'video_size_percent') args = removeArg(args, 'two_pass');
    }
  }
  args = removeArg(args, key);
  if (isEmpty(value) || value === 'none') return args;
  if (value === true || (flagKeys.has(key) && v === 'true')) return [...args, `-${key}`];
  const numeric = v.trim() !== '' && Number.isFinite(Number(v));
  const written = (key === 'b:v' || key === 'b:a') && numeric ? `${v}k` : v;
  return [...args, `-${key}`, written];
}

function dropLosslessX265(args: string[]): string[] {
  const out: string[] = [];
  for (let i = 0; i < args.length; i += 1) {
    if (args[i] === '-x265-params' && args[i + 1] === 'lossless=1') {
      i += 1;
      continue;
    }
    out.push(args[i]!);
  }
  return out;
}

/** The defaults without every key the user named, followed by the user's own list. */
export function mergeArgs(defaults: readonly string[], user: readonly string[]): string[] {
  let merged = [...defaults];
  const named = new Set(user.filter(isOptionArg).map(optionKey));
  for (const key of named) {
    const group = SIZE_GROUP.includes(key) ? [...SIZE_GROUP, ...(key === 'video_size_percent' ? ['two_pass'] : [])] : [key];
    for (const k of group) merged = removeArg(merged, k);
  }
  return [...merged, ...user];
}
