// "Balanced", "Smallest file" and a chosen strength turned into the value of a format's one
// compression setting, and which formats can be compressed, cropped or trimmed at all.
import { fromToMappings } from '../catalogue/matrix';
import { findConversionPath } from '../planner/pathSearch';
import { applySettingToArgs } from '../settings/args';
import { isMagickPair, isPair, lists, pairLists, settingCategoryFor } from '../settings/category';
import { settingsForPair } from '../settings/table';
import type { SettingDefinition } from '../settings/types';
import { textKey } from '../i18n/translate';
import { isPassThroughCandidate } from '../tools/passThrough';

export const CHOOSE_LEVEL = textKey('Choose a compression level before compressing');
export const UNKNOWN_PRESET = textKey('Unknown compression preset');

export type CompressionPreset = 'balanced' | 'smallest' | 'adjust';

const KEYS = ['compressionLevel', 'compression', 'crf', 'b:v', 'b:a', 'compression_level'];
const cache = new Map<string, SettingDefinition | undefined>();

function hasSameFormatPair(format: string): boolean {
  return (findConversionPath(format, format)?.length ?? 0) > 0;
}

export function compressionSettingFor(formatIn: string): SettingDefinition | undefined {
  const format = formatIn.toLowerCase();
  if (cache.has(format)) return cache.get(format);
  let found: SettingDefinition | undefined;
  if (hasSameFormatPair(format)) {
    const defs = settingsForPair(format, format).filter((d) => !d.readonly && !d.showIf);
    for (const key of KEYS) {
      found = defs.find((d) => d.key === key);
      if (found) break;
    }
  }
  cache.set(format, found);
  return found;
}

export const canCompress = (format: string) => compressionSettingFor(format) !== undefined;

export function compressibleFormats(): string[] {
  const formats = new Set(
    Object.values(fromToMappings)
      .flat()
      .filter((p) => p.from === p.to)
      .map((p) => p.from),
  );
  return [...formats].filter(canCompress).sort();
}

function rawValue(key: string, format: string, preset: CompressionPreset, m: number, def: SettingDefinition): number | undefined {
  const a = preset === 'adjust';
  const s = preset === 'smallest';
  const min = def.min ?? 0;
  const max = def.max ?? 100;
  switch (key) {
    case 'crf':
      if (a) return ['mp4', 'mov', 'mkv'].includes(format) && m <= 50 ? (m * 28) / 50 : 18 + m * 0.2;
      return s ? 32 : 28;
    case 'b:v':
      return a ? 8000 - m * 75 : s ? 1000 : 2500;
    case 'b:a':
      if (a) return m <= 50 ? 256 - m * 2.56 : 128 - (m - 50) * 1.28;
      return s ? 96 : 128;
    case 'compressionLevel':
      if (a) return m <= 50 ? 1 + m * 0.04 : 3 + (m - 50) * 0.12;
      return s ? 6 : 3;
    case 'compression':
      if (a) return m <= 50 ? 10 + m : 60 + (m - 50) * 0.6;
      return s ? 80 : 60;
    case 'compression_level':
      if (a) return min + (m * (max - min)) / 100;
      if (s) return max;
      return typeof def.default === 'number' ? def.default : Math.round((min + max) / 2);
    default:
      return undefined;
  }
}

function snap(def: SettingDefinition, value: number): number {
  if (def.type === 'dropdown') {
    let best: number | undefined;
    for (const option of def.options ?? []) {
      const n = Number(option);
      if (option.trim() === '' || !Number.isFinite(n)) continue;
      if (best === undefined || Math.abs(n - value) < Math.abs(best - value)) best = n;
    }
    return best ?? value;
  }
  const min = def.min ?? 0;
  const step = def.step ?? 1;
  const snapped = min + Math.round((value - min) / step) * step;
  return Math.min(def.max ?? snapped, Math.max(min, Number(snapped.toFixed(10))));
}

export function compressionValue(formatIn: string, preset: string, strength?: number): { definition: SettingDefinition; value: number } | undefined {
  if (preset === 'adjust' && !(typeof strength === 'number' && Number.isInteger(strength) && strength >= 0 && strength <= 100))
    throw new Error(CHOOSE_LEVEL);
  if (preset !== 'adjust' && preset !== 'balanced' && preset !== 'smallest') throw new Error(UNKNOWN_PRESET);
  const format = formatIn.toLowerCase();
  const definition = compressionSettingFor(format);
  if (!definition) return undefined;
  const raw = rawValue(definition.key, format, preset, strength ?? 0, definition);
  if (raw === undefined) return undefined;
  return { definition, value: snap(definition, raw) };
}

export function compressArgs(formatIn: string, preset: string, strength?: number, sourceIn?: string): string[] | undefined {
  const format = formatIn.toLowerCase();
  const found = compressionValue(format, preset, strength);
  if (!found) return undefined;
  const source = (sourceIn ?? format).toLowerCase();
  if (isPassThroughCandidate(source, format, [])) {
    const m = preset === 'adjust' ? strength! : preset === 'smallest' ? 80 : 50;
    if (m === 0) return ['-crf', '0'];
    return ['-video_size_percent', String(Number((100 - m * 0.9).toFixed(1)))];
  }
  return applySettingToArgs([], found.definition.key, found.value, { outputFormat: format });
}

function isMagickStep(s: string, t: string): boolean {
  return !(s === 'pdf' && t === 'png') && (s === 'heic' || isMagickPair(s, t));
}

function isFfmpegStep(s: string, t: string): boolean {
  if (!(lists.audio.has(t) || lists.video.has(t) || lists.image.has(t))) return false;
  const svg = (f: string) => f === 'svg' || f === 'svgz';
  const vectorStep = (svg(s) && ['svg', 'svgz', 'jpg', 'jpeg', 'png', 'webp'].includes(t)) || (['jpg', 'jpeg', 'png', 'webp'].includes(s) && svg(t));
  if (vectorStep) return false;
  if (lists.image.has(s) && (t === 'pdf' || t === 'html')) return false;
  if (s === 'pdf' || lists.doc.has(s) || lists.comic.has(s) || lists.email.has(s) || lists.comic.has(t)) return false;
  if (isPair(pairLists.iconutil, s, t) || isPair(pairLists.afconvert, s, t) || isMagickPair(s, t) || s === 'heic') return false;
  return true;
}

export function supportsQuickEdit(formatIn: string, action: string): boolean {
  const format = formatIn.toLowerCase();
  const path = findConversionPath(format, format) ?? [];
  if (path.length === 0) return false;
  const category = settingCategoryFor(format, format);
  if (action === 'crop') {
    if (!category || !['ico', 'image', 'image-magick', 'video'].includes(category)) return false;
    if (path.length === 1 && format === 'eps') return false;
    const last = path[path.length - 1]!;
    return path.some((step) => isFfmpegStep(step.from, step.to)) || isMagickStep(last.from, last.to);
  }
  if (action === 'trim') {
    if (!(lists.audio.has(format) || lists.video.has(format))) return false;
    if (!(category === 'audio' || category === 'video' || (category === 'image' && format === 'gif'))) return false;
    const keys = settingsForPair(format, format).map((d) => d.key);
    return keys.includes('ss') && keys.includes('t');
  }
  return false;
}

export function quickEditFormats(action: string): string[] {
  const formats = new Set(
    Object.values(fromToMappings)
      .flat()
      .flatMap((p) => [p.from, p.to]),
  );
  return [...formats].filter((f) => supportsQuickEdit(f, action)).sort();
}

const BLOCKING = ['-profile', '-vprofile', '-x264opts', '-x264-params', '-x265-params', '-two_pass', '-pass', '-qp', '-qscale'];
const SKIPPED = new Set(['-c:a', '-codec:a', '-c:s', '-codec:s']);

/** Where a format's compression loses nothing, as far as the arguments allow one. */
export function losslessMark(
  formatIn: string,
  args: readonly string[],
  sourceIn?: string,
): { kind: 'range'; scope: 'image' } | { kind: 'point'; position: 0; scope: 'file' } | undefined {
  const format = formatIn.toLowerCase();
  const source = (sourceIn ?? format).toLowerCase();
  let codec: string | undefined;
  for (let i = 0; i < args.length; i += 1) {
    const arg = args[i]!;
    if (BLOCKING.some((b) => arg === b || arg.startsWith(`${b}:`) || arg.startsWith(`${b}=`))) return undefined;
    if (SKIPPED.has(arg)) {
      i += 1;
      continue;
    }
    if (/^-(c|codec|vcodec)(:|$)/.test(arg)) {
      if (arg !== '-c:v' && arg !== '-codec:v' && arg !== '-vcodec') return undefined;
      codec = args[i + 1];
      i += 1;
    }
  }
  if (format === 'png' && (codec === undefined || codec === 'png')) return { kind: 'range', scope: 'image' };
  return isPassThroughCandidate(source, format, args) ? { kind: 'point', position: 0, scope: 'file' } : undefined;
}
