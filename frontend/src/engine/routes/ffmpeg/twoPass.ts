// Two-pass encoding: the pass controls, their log files and the rate the passes aim at.
import { fs } from '../../../shell/components';
import { textKey } from '../../../i18n/translate';
import { EngineError } from '../../errors';
import type { EngineFile } from '../../types';

export const BAD_PASS = textKey('Two-pass pass number must be 1 or 2, received {pass}');
export const NO_PASS_PREFIX = textKey('Two-pass conversion requires a temporary pass-log prefix');

export interface TwoPassControl {
  args: string[];
  ownedPaths: string[];
}

/**
 * The options of one pass. libx265 gets its pass and statistics file through "-x265-params",
 * the form every FFmpeg version understands (its "-x265-stats" option is newer than the
 * FFmpeg some systems ship).
 */
export function buildTwoPassControl(pass: number, passLogPrefix: string, codec: string | undefined): TwoPassControl {
  if (pass !== 1 && pass !== 2) throw new EngineError(BAD_PASS, { pass: String(pass) });
  if (!passLogPrefix) throw new EngineError(NO_PASS_PREFIX);
  const ownedPaths = [passLogPrefix, `${passLogPrefix}-0.log`, `${passLogPrefix}-0.log.mbtree`];
  if (codec === 'libx265') {
    ownedPaths.push(`${passLogPrefix}.cutree`, `${passLogPrefix}.temp`, `${passLogPrefix}.cutree.temp`);
    return { args: ['-x265-params', `pass=${pass}:stats=${passLogPrefix}`], ownedPaths };
  }
  return { args: ['-pass', String(pass), '-passlogfile', passLogPrefix], ownedPaths };
}

/** Appends the control to the arguments; x265 parameters join the user's own list. */
export function withTwoPassControl(args: readonly string[], control: TwoPassControl): string[] {
  if (control.args[0] !== '-x265-params') return [...args, ...control.args];
  const out = [...args];
  for (let i = out.length - 2; i >= 0; i -= 1) {
    if (out[i] === '-x265-params') {
      out[i + 1] = out[i + 1] ? `${out[i + 1]}:${control.args[1]}` : control.args[1]!;
      return out;
    }
  }
  return [...out, ...control.args];
}

/** Removes every "-two_pass" in place; answers whether there was one. */
export function removeTwoPassSentinel(args: string[]): boolean {
  let found = false;
  for (let i = args.length - 1; i >= 0; i -= 1) {
    if (args[i] === '-two_pass') {
      args.splice(i, 1);
      found = true;
    }
  }
  return found;
}

/** Two passes aim at a bitrate: "-crf" goes, "-b:v" with the default comes when none is set. */
export function normalizeTwoPassRateControl(args: readonly string[], defaultBitrate: string): string[] {
  const out: string[] = [];
  for (let i = 0; i < args.length; i += 1) {
    if (args[i] === '-crf') {
      i += 1;
      continue;
    }
    out.push(args[i]!);
  }
  if (!out.includes('-b:v')) out.push('-b:v', defaultBitrate);
  return out;
}

export function selectTwoPassDefaultVideoBitrate(sourceFormat: string, sizeBytes: number): string {
  return sourceFormat === 'gif' && Number.isFinite(sizeBytes) && sizeBytes >= 1_000_000 ? '10000k' : '500k';
}

export async function resolveTwoPassInputSizeBytes(file: EngineFile, path: string | undefined): Promise<number> {
  if (typeof file.size === 'number' && Number.isFinite(file.size)) return file.size;
  if (!path) return Number.NaN;
  try {
    return (await fs.stat(path)).size;
  } catch {
    return Number.NaN;
  }
}
