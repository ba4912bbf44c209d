import { allowedToolOptions, ffmpegDashValueOptions, type FilteredTool } from './allowLists';

// FFmpeg options take stream specifiers (-b:a:0, -c:v:1, -metadata:s:0): a stream number or
// type letter, optionally followed by a stream index.
const STREAM_SPECIFIER = /^(?:\d+|[vastdxV])(?::\d+)?$/;
const NEGATIVE_NUMBER = /^-(?:\d+(?:\.\d+)?|\.\d+)$/;

function allowedNames(tool: string): ReadonlySet<string> | undefined {
  return Object.hasOwn(allowedToolOptions, tool) ? allowedToolOptions[tool as FilteredTool] : undefined;
}

function isOption(arg: unknown): arg is string {
  return typeof arg === 'string' && arg.startsWith('-');
}

/** The option's name: up to the first "=", without its leading dashes. */
function optionName(option: string): string {
  const end = option.indexOf('=');
  return (end < 0 ? option : option.slice(0, end)).replace(/^-+/, '');
}

function nameMatches(name: string, tool: string, allowed: ReadonlySet<string>): boolean {
  if (allowed.has(name)) return true;
  if (tool !== 'ffmpeg') return false;
  // Allowed names contain ":" themselves (b:a), so every split point is tried.
  for (let colon = name.indexOf(':'); colon > 0; colon = name.indexOf(':', colon + 1)) {
    if (allowed.has(name.slice(0, colon)) && STREAM_SPECIFIER.test(name.slice(colon + 1))) return true;
  }
  return false;
}

/** Whether `tool` may receive the option; the name may be given with or without its dash. */
export function isAllowedToolOption(name: string, tool: string): boolean {
  const allowed = allowedNames(tool);
  if (!allowed) return false;
  const option = name.startsWith('-') ? name : `-${name}`;
  return nameMatches(optionName(option), tool, allowed);
}

/** Whether `next` is the value of the option before it rather than an argument of its own. */
function isValue(next: unknown, dashValueOf: ((arg: string) => boolean) | undefined): boolean {
  if (typeof next !== 'string') return true;
  if (!next.startsWith('-') || NEGATIVE_NUMBER.test(next)) return true;
  return dashValueOf?.(next) ?? false;
}

function quoted(value: unknown): string {
  return `"${String(value)}"`;
}

export function filterToolArgs(args: readonly string[] | null | undefined, tool: string, onLog?: (line: string) => void): string[];
export function filterToolArgs(args: readonly unknown[] | null | undefined, tool: string, onLog?: (line: string) => void): unknown[];
/**
 * The user's arguments that `tool` may receive. Options the tool does not know are dropped
 * with their value and a log line; FFmpeg options are written with one dash, and an inline
 * value (-b:v=2M) becomes an argument of its own. A tool without a list gets the arguments
 * unchanged.
 */
export function filterToolArgs(args: readonly unknown[] | null | undefined, tool: string, onLog: (line: string) => void = () => {}): unknown[] {
  if (!args || args.length === 0) return [];
  const allowed = allowedNames(tool);
  if (!allowed) {
    onLog(`Warning: Unknown tool ${quoted(tool)} - no argument filtering applied`);
    return [...args];
  }
  const isFfmpeg = tool === 'ffmpeg';
  const kept: unknown[] = [];
  for (let i = 0; i < args.length; i += 1) {
    const arg = args[i];
    if (!isOption(arg)) {
      onLog(`Warning: Encountered standalone value ${quoted(arg)} without a flag - including it`);
      kept.push(arg);
      continue;
    }
    const equals = arg.indexOf('=');
    const name = optionName(arg);
    const hasNext = i + 1 < args.length;
    const next = args[i + 1];
    if (nameMatches(name, tool, allowed)) {
      kept.push(isFfmpeg ? `-${name}` : equals < 0 ? arg : arg.slice(0, equals));
      if (equals >= 0) {
        kept.push(arg.slice(equals + 1));
      } else if (hasNext) {
        // Some FFmpeg values begin with a dash (-map -0:s); they count as values unless they
        // are options FFmpeg would take on their own.
        const dashValue =
          isFfmpeg && ffmpegDashValueOptions.has(name) ? (candidate: string) => !nameMatches(optionName(candidate), tool, allowed) : undefined;
        if (isValue(next, dashValue)) {
          kept.push(next);
          i += 1;
        }
      }
      continue;
    }
    if (equals < 0 && hasNext && isValue(next, undefined)) {
      onLog(`Filtered out incompatible argument for ${tool}: ${arg} ${String(next)}`);
      i += 1;
    } else {
      onLog(`Filtered out incompatible argument for ${tool}: ${arg}`);
    }
  }
  return kept;
}
