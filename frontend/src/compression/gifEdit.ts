// The clip, frame rate and width of a video turned into a GIF.
import { videoFormats } from '../catalogue/formats';
import { extensionOf } from '../paths/paths';
import { applySettingToArgs } from '../settings/args';
import { textKey } from '../i18n/translate';
import { trimFromArgs, trimToArgs } from './trimEdit';

export const GIF_WIDTHS = ['0', '320', '480', '640', '720', '1080'] as const;
export const GIF_WIDTH_LABELS: Record<string, string> = {
  '0': textKey('Original size'),
  '320': textKey('320px width'),
  '480': textKey('480px width'),
  '640': textKey('640px width'),
  '720': textKey('720px width'),
  '1080': textKey('1080px width'),
};
export const NO_DURATION = textKey('Could not read the animation duration');
export const INVALID_GIF = textKey('Choose valid GIF settings');

export interface GifEdit {
  gif: { frameRate: number; width: string };
  trim: { start: number; end: number };
}

const videos = new Set(videoFormats);

export function isVideoToGif(source: string, target: string): boolean {
  const s = source.toLowerCase();
  return target.toLowerCase() === 'gif' && s !== 'gif' && videos.has(s);
}

export function isGifSetupJob(job: { kind?: string; target?: string; files?: readonly (string | { path?: string; name?: string })[] }): boolean {
  if (job.kind !== undefined && job.kind !== 'convert') return false;
  if ((job.target ?? '').toLowerCase() !== 'gif') return false;
  return (job.files ?? []).some((file) => {
    const name = typeof file === 'string' ? file : (file.path ?? file.name ?? '');
    return isVideoToGif(extensionOf(name), 'gif');
  });
}

function lastValue(args: readonly string[], flag: string): string | undefined {
  let value: string | undefined;
  for (let i = 0; i < args.length - 1; i += 1) if (args[i] === flag) value = args[i + 1];
  return value;
}

const SCALE_ITEM = /^scale=(\d+):-1$/;

export function initialGifEdit(args: readonly string[], duration: number): GifEdit {
  if (!Number.isFinite(duration) || duration <= 0) throw new Error(NO_DURATION);
  const found = trimFromArgs(args, duration);
  const start = Math.max(0, Math.min(found?.start ?? 0, duration - 0.01));
  let end = found?.end ?? Math.min(start + 10, duration);
  end = Math.min(duration, Math.max(start + 0.001, end));
  const r = Number(lastValue(args, '-r'));
  const frameRate = Number.isFinite(r) && r >= 5 && r <= 60 ? r : 15;
  const scale = (lastValue(args, '-vf') ?? '')
    .split(',')
    .map((item) => SCALE_ITEM.exec(item.trim())?.[1])
    .find((n) => n !== undefined);
  return { gif: { frameRate, width: scale ?? '640' }, trim: { start, end } };
}

export function gifEditArgs(args: readonly string[], edit: GifEdit): string[] {
  const { frameRate, width } = edit.gif;
  const { start, end } = edit.trim;
  const valid =
    typeof frameRate === 'number' &&
    frameRate >= 5 &&
    frameRate <= 60 &&
    (GIF_WIDTHS as readonly string[]).includes(width) &&
    Number.isFinite(start) &&
    Number.isFinite(end) &&
    start >= 0 &&
    start < end;
  if (!valid) throw new Error(INVALID_GIF);
  let out = trimToArgs(args, { start, end, duration: end - start });
  out = applySettingToArgs(out, 'r', frameRate);
  const old = lastValue(out, '-vf') ?? '';
  const parts = old
    .split(',')
    .map((p) => p.trim())
    .filter((p) => p !== '' && !SCALE_ITEM.test(p));
  if (width !== '0') parts.push(`scale=${width}:-1`);
  const without: string[] = [];
  for (let i = 0; i < out.length; i += 1) {
    if (out[i] === '-vf') {
      i += 1;
      continue;
    }
    without.push(out[i]!);
  }
  return parts.length > 0 ? [...without, '-vf', parts.join(',')] : without;
}

export function gifEditorMetadata<M extends { duration?: number }>(metadata: M, args: readonly string[]) {
  return {
    ...metadata,
    initialEdit: initialGifEdit(args, metadata.duration ?? Number.NaN),
    gif: { widths: GIF_WIDTHS.map((value) => ({ value, label: GIF_WIDTH_LABELS[value]! })), minFrameRate: 5, maxFrameRate: 60 },
  };
}
