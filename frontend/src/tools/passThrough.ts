import type { FormatId } from '../catalogue/types';

// Containers whose video can be copied unchanged when the settings ask for nothing that would
// change the picture.
const passThroughContainers: ReadonlySet<FormatId> = new Set(['mp4', 'mov', 'mkv']);

// The even-size padding every video conversion adds by default; it changes nothing for a
// source that already had an even size.
const EVEN_SIZE_PAD = 'pad=ceil(iw/2)*2:ceil(ih/2)*2';

function numberValue(value: string | undefined): number | undefined {
  if (value === undefined || value.trim() === '') return undefined;
  const number = Number(value);
  return Number.isFinite(number) ? number : undefined;
}

function isNeutralSetting(flag: string, value: string | undefined): boolean {
  switch (flag) {
    case '-crf':
      return numberValue(value) !== undefined;
    case '-video_size_percent': {
      const percent = numberValue(value);
      return percent !== undefined && percent >= 10 && percent <= 100;
    }
    case '-vf':
      return value === EVEN_SIZE_PAD;
    default:
      return false;
  }
}

/** A same-format MP4, MOV or MKV conversion whose settings are only quality, size and padding. */
export function isPassThroughCandidate(source: FormatId, target: FormatId, args: readonly string[]): boolean {
  const format = source.toLowerCase();
  if (format !== target.toLowerCase() || !passThroughContainers.has(format)) return false;
  for (let i = 0; i < args.length; i += 2) {
    if (!isNeutralSetting(args[i]!, args[i + 1])) return false;
  }
  return true;
}

function lastValue(args: readonly string[], flag: string): string | undefined {
  let value: string | undefined;
  for (let i = 0; i < args.length; i += 2) {
    if (args[i] === flag) value = args[i + 1];
  }
  return value;
}

/**
 * Whether a conversion keeps its source when the encoded output comes out no smaller: a
 * pass-through candidate with no trim edit. The engine's other options in the list (keeping an
 * animation, a preview's start) do not count against it.
 */
export function keepsSmallerSource(source: FormatId, target: FormatId, args: readonly string[]): boolean {
  const plain: string[] = [];
  for (let i = 0; i < args.length; i += 1) {
    const arg = args[i]!;
    if (arg === '-vxl-trim-edit') return false;
    if (arg === '-vxl-preview-start') i += 1;
    else if (arg !== '-vxl-preserve-animation') plain.push(arg);
  }
  return isPassThroughCandidate(source, target, plain);
}

/** A pass-through candidate that asks for no loss at all: the source can be copied unchanged. */
export function isLosslessPassThrough(source: FormatId, target: FormatId, args: readonly string[]): boolean {
  if (!isPassThroughCandidate(source, target, args)) return false;
  const crf = lastValue(args, '-crf');
  const percent = lastValue(args, '-video_size_percent');
  if (crf === undefined && percent === undefined) return true;
  return numberValue(crf) === 0 || numberValue(percent) === 100;
}
