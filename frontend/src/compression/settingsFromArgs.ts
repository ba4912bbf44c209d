// Reading compression values back out of an argument list, and comparing setting values.
import { applySettingToArgs } from '../settings/args';

const READ_KEYS = ['compressionLevel', 'compression', 'crf', 'b:v', 'b:a', 'compression_level', 'video_size_percent', 'q:v', 'q:a', 'quality'];

function lastOf(args: readonly string[], flag: string): string | undefined {
  let value: string | undefined;
  for (let i = 0; i < args.length - 1; i += 1) if (args[i] === flag) value = args[i + 1];
  return value;
}

export type CompressionValues = Record<string, string | number | boolean | undefined> & { lossless: boolean; compression?: string | number };

const clampPercent = (n: number) => Math.min(100, Math.max(0, Math.round(n)));

export function compressionSettingsFromArgs(formatIn: string, args: readonly string[], current: Record<string, unknown> = {}): CompressionValues {
  const format = formatIn.toLowerCase();
  const found: CompressionValues = { lossless: false };
  for (const key of READ_KEYS) {
    const value = lastOf(args, `-${key}`);
    if (value !== undefined) found[key] = value;
  }
  const lossless = lastOf(args, '-lossless');
  found.lossless = lossless === '1' || lossless === 'true';
  const given = current.compression;
  const hasGiven = given !== undefined && given !== null && given !== '';
  const written = (key: string) =>
    hasGiven ? lastOf(applySettingToArgs([], 'compression', given as string | number, { outputFormat: format }), `-${key}`) : undefined;

  if (format === 'avif' && found.crf !== undefined && found.compression === undefined) {
    found.compression = hasGiven && written('crf') === found.crf ? (given as string | number) : clampPercent((Number(found.crf) * 100) / 63);
  }
  if (found.compression === undefined && (found['q:v'] !== undefined || found.quality !== undefined || found.compression_level !== undefined)) {
    const same = hasGiven && ['q:v', 'quality', 'compression_level'].every((k) => written(k) === found[k]);
    if (same) {
      found.compression = given as string | number;
    } else {
      let derived: number;
      if (format === 'png' && found.quality !== undefined) derived = (Math.floor(Number(found.quality) / 10) * 100) / 9;
      else if (found.quality !== undefined) derived = 100 - Number(found.quality);
      else if (found['q:v'] !== undefined) derived = format === 'webp' ? 100 - Number(found['q:v']) : ((Number(found['q:v']) - 1) * 100) / 30;
      else derived = (Number(found.compression_level) * 100) / 9;
      if (Number.isFinite(derived)) found.compression = clampPercent(derived);
    }
  }
  if (format === 'webp' && found.lossless) found.compression = 0;
  return found;
}

function timeSeconds(value: string): number {
  return value.split(':').reduce((sum, part) => sum * 60 + Number(part), 0);
}

/** Whether two values of a setting mean the same; empty values never do. */
export function settingValuesEqual(key: string, a: unknown, b: unknown): boolean {
  const empty = (v: unknown) => v === undefined || v === null || v === '';
  if (empty(a) || empty(b)) return false;
  const [x, y] = [String(a), String(b)];
  if (key === 'ss' || key === 't') return Math.abs(timeSeconds(x) - timeSeconds(y)) < 0.001;
  if (key === 'b:v' || key === 'b:a') return Number(x.replace(/k$/i, '')) === Number(y.replace(/k$/i, ''));
  if (key === 'r' || key === 'ar' || key === 'ac') return Number(x) === Number(y);
  return x === y;
}

/** Removes every option whose value is the one the source gives anyway (bitrates excepted). */
export function dropInheritedArgs(args: readonly string[], definitions: readonly { key: string; inheritedValue?: string }[]): string[] {
  const inherited = new Map(
    definitions.filter((d) => d.inheritedValue !== undefined && d.key !== 'b:v' && d.key !== 'b:a').map((d) => [d.key, d.inheritedValue!]),
  );
  const out: string[] = [];
  for (let i = 0; i < args.length; i += 1) {
    const key = args[i]!.replace(/^-+/, '');
    if (args[i]!.startsWith('-') && inherited.has(key) && i + 1 < args.length && settingValuesEqual(key, args[i + 1], inherited.get(key))) {
      i += 1;
      continue;
    }
    out.push(args[i]!);
  }
  return out;
}
