// "-video_size_percent": a target bitrate measured from the source, so that the output comes
// out at about the chosen share of the source's size.
import type { TargetFormat } from '../../../catalogue/targetFormat';
import { chooseVideoEncoder } from '../../../compression/sourceDefaults';
import { applySourceDefaults } from './sourceDefaults';
import { headerPart, type SourceMediaInfo } from '../../../compression/sourceHeaders';
import { textKey } from '../../../i18n/translate';
import { EngineError } from '../../errors';
import { has, hasVideoCodecFlag, withoutPairs } from './argList';

export const BAD_PERCENT = textKey('Video size must be between 10 and 100 percent.');
export const NOT_MEASURABLE = textKey('Could not measure this video for source-relative compression.');
export const NO_VIDEO_STREAM = textKey('This file has no video stream to compress.');
export const NO_VIDEO_BITRATE = textKey('Could not measure the video bitrate.');

export interface BudgetEvidence {
  sourceBytes: number;
  duration: number;
  sourceVideoBitrate: number;
  otherBitrate: number;
  percent: number;
  targetVideoBitrate: number;
}

export interface Budget {
  args: string[];
  estimatedBytesPerSecond: number;
  evidence: BudgetEvidence;
}

export interface BudgetInput {
  args: readonly string[];
  source: string;
  target: TargetFormat;
  sizeBytes: number;
  media: SourceMediaInfo;
  passThrough: boolean;
}

const streamRate = (line: string) => {
  const match = /,\s*(\d+) kb\/s/.exec(line);
  return match ? Number(match[1]) * 1000 : undefined;
};

export function sourceRelativeBudget(input: BudgetInput): Budget {
  const at = input.args.indexOf('-video_size_percent');
  const percent = Number(at >= 0 ? input.args[at + 1] : Number.NaN);
  if (!Number.isFinite(percent) || percent < 10 || percent > 100) throw new EngineError(BAD_PERCENT);
  const header = headerPart(input.media.diagnostic);
  const clock = /Duration:\s*(\d+):(\d+):(\d+(?:\.\d+)?)/.exec(header);
  const duration = clock ? Number(clock[1]) * 3600 + Number(clock[2]) * 60 + Number(clock[3]) : 0;
  if (!(duration > 0) || !(input.sizeBytes > 0)) throw new EngineError(NOT_MEASURABLE);
  const lines = header.split(/\r?\n/);
  const videoLines = lines.filter((l) => /Stream #.*: Video:/.test(l));
  const audioLines = lines.filter((l) => /Stream #.*: Audio:/.test(l));
  if (videoLines.length === 0) throw new EngineError(NO_VIDEO_STREAM);
  const total = (input.sizeBytes * 8) / duration;
  const audio = audioLines.reduce((sum, l) => sum + (streamRate(l) ?? Math.min(128000, total / 4)), 0);
  const video = Math.min(streamRate(videoLines[0]!) ?? total - audio, total - audio);
  if (!(video > 0)) throw new EngineError(NO_VIDEO_BITRATE);
  const other = Math.max(0, total - video);
  const targetVideoBitrate = Math.max(1, Math.floor(((video * percent) / 100) * 0.97));

  let args = withoutPairs(input.args, ['-video_size_percent', '-crf', '-b:v']).filter((a) => a !== '-two_pass');
  const codec = chooseVideoEncoder(input.media, input.target, true) ?? 'libx264';
  if (input.passThrough) {
    args.push('-map', '0', '-c', 'copy', '-c:v:0', codec);
  } else if (input.source === input.target && !has(args, '-c:a', '-codec:a', '-acodec', '-b:a', '-af', '-ar', '-ac', '-an')) {
    args.push('-c:a', 'copy');
  }
  if (!hasVideoCodecFlag(args) && !input.passThrough) args.push('-c:v', codec);
  args.push('-b:v', String(targetVideoBitrate), '-two_pass');
  args = applySourceDefaults(args, input.media, input.target);
  return {
    args,
    estimatedBytesPerSecond: (targetVideoBitrate + other) / 8,
    evidence: { sourceBytes: input.sizeBytes, duration, sourceVideoBitrate: video, otherBitrate: other, percent, targetVideoBitrate },
  };
}
