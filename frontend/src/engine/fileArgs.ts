// The per-file argument list: the user's settings, the defaults of a mixed batch, the subtitle
// switch and the file's crop, all written into one list before the engine runs.
import { subtitleFormats } from '../catalogue/formats';
import type { FormatId } from '../catalogue/types';
import { fileFormat } from '../planner/fileFormat';

export interface CropRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface FileArgOptions {
  extraArgs?: readonly string[];
  crop?: CropRect | null;
  isMixedBatch?: boolean;
  includeSubtitleTimestamps?: boolean;
  defaultArgsFor?: (source: FormatId, target: FormatId) => { args?: readonly string[] } | readonly string[] | undefined;
}

const subtitles: ReadonlySet<FormatId> = new Set(subtitleFormats);
const sizeGroup = new Set(['crf', 'b:v', 'video_size_percent']);

const isFlag = (arg: string) => arg.startsWith('-') && !/^-\d/.test(arg);
const flagName = (arg: string) => arg.replace(/^-+/, '');

/** Splits a list into flags with their separate value, and stray values on their own. */
function groups(args: readonly string[]): string[][] {
  const out: string[][] = [];
  for (let i = 0; i < args.length; i += 1) {
    const arg = args[i]!;
    const next = args[i + 1];
    if (isFlag(arg) && next !== undefined && !isFlag(next)) {
      out.push([arg, next]);
      i += 1;
    } else {
      out.push([arg]);
    }
  }
  return out;
}

/** Defaults with the user's arguments laid over them: every flag the user names replaces its default. */
export function mergeDefaultArgs(defaults: readonly string[], extra: readonly string[]): string[] {
  const named = new Set<string>();
  for (const [flag] of groups(extra)) {
    if (!isFlag(flag!)) continue;
    const name = flagName(flag!);
    named.add(name);
    if (sizeGroup.has(name)) sizeGroup.forEach((member) => named.add(member));
    if (name === 'video_size_percent') named.add('two_pass');
  }
  const kept = groups(defaults).filter(([flag]) => !(isFlag(flag!) && named.has(flagName(flag!))));
  return [...kept.flat(), ...extra];
}

/** Splits a filter chain at commas outside single quotes; a backslash escapes the next character. */
export function splitFilterChain(chain: string): string[] {
  const parts: string[] = [];
  let current = '';
  let quoted = false;
  for (let i = 0; i < chain.length; i += 1) {
    const c = chain[i]!;
    if (c === '\\' && i + 1 < chain.length) {
      current += c + chain[i + 1];
      i += 1;
    } else if (c === "'") {
      quoted = !quoted;
      current += c;
    } else if (c === ',' && !quoted) {
      parts.push(current);
      current = '';
    } else {
      current += c;
    }
  }
  parts.push(current);
  return parts;
}

/** Writes the crop into the "-vf" chain; a crop of null removes every crop filter. */
export function applyCropToArgs(args: readonly string[], crop: CropRect | null | undefined): string[] {
  if (crop === undefined) return [...args];
  const at = args.indexOf('-vf');
  const chain = at >= 0 ? (args[at + 1] ?? '') : '';
  const parts = splitFilterChain(chain).filter((part) => part !== '' && !/^\s*crop=/.test(part));
  if (crop) parts.push(`crop=${crop.width}:${crop.height}:${crop.x}:${crop.y}`);
  const joined = parts.join(',');
  const out = [...args];
  if (at >= 0) {
    const hasValue = at + 1 < args.length;
    out.splice(at, hasValue ? 2 : 1, ...(joined ? ['-vf', joined] : []));
  } else if (joined) {
    out.push('-vf', joined);
  }
  return out;
}

export function buildFileConversionArgs(file: { name: string; crop?: CropRect | null }, target: FormatId, options: FileArgOptions = {}): string[] {
  const { extraArgs = [], isMixedBatch = false, includeSubtitleTimestamps = true, defaultArgsFor } = options;
  const source = fileFormat(file);
  let args = [...extraArgs];
  if (isMixedBatch && defaultArgsFor) {
    const defaults = defaultArgsFor(source, target);
    const list = Array.isArray(defaults) ? defaults : ((defaults as { args?: readonly string[] } | undefined)?.args ?? []);
    args = mergeDefaultArgs(list, extraArgs);
  }
  if (subtitles.has(source)) args.push('-subtitle-timestamps', includeSubtitleTimestamps ? 'true' : 'false');
  return applyCropToArgs(args, 'crop' in options ? options.crop : file.crop);
}

export interface MissingTool {
  tool: string | null;
  name: string | null;
}

/** Maps a missing-tool sentence back to the tool the main window offers to install. */
export function detectMissingTool(text: string): MissingTool | null {
  if (!text.includes('required') || !(text.includes('install') || text.includes('settings'))) return null;
  const lower = text.toLowerCase();
  if (lower.includes('libreoffice')) return { tool: 'libreoffice', name: 'LibreOffice' };
  if (lower.includes('pandoc')) return { tool: 'pandoc', name: 'Pandoc' };
  if (lower.includes('magick') || lower.includes('imagemagick')) return { tool: 'magick', name: 'ImageMagick' };
  if (lower.includes('ffmpeg')) return { tool: 'ffmpeg', name: 'FFmpeg' };
  if (lower.includes('tex') || lower.includes('latex')) return { tool: 'tex', name: 'TeX/LaTeX' };
  return { tool: null, name: null };
}
