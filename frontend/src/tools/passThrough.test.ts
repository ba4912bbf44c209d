import { expect, it } from 'vitest';
import { isLosslessPassThrough, isPassThroughCandidate } from './passThrough';

const pad = 'pad=ceil(iw/2)*2:ceil(ih/2)*2';

it.each([
  ['mp4', 'mp4', ['-crf', '23'], true, false],
  ['mp4', 'mp4', ['-crf', '0'], true, true],
  ['mp4', 'mp4', ['-video_size_percent', '100'], true, true],
  ['mp4', 'mp4', ['-video_size_percent', '50'], true, false],
  ['mp4', 'mp4', ['-c:v', 'libx264'], false, false],
  ['mov', 'mov', [], true, true],
  ['MKV', 'mkv', ['-vf', pad], true, true],
  ['mp4', 'mov', [], false, false],
  ['webm', 'webm', [], false, false],
  ['mp4', 'mp4', ['-vf', 'scale=640:-2'], false, false],
  ['mp4', 'mp4', ['-video_size_percent', '5'], false, false],
  ['mp4', 'mp4', ['-crf', 'fast'], false, false],
  ['mp4', 'mp4', ['-crf', ''], false, false],
  ['mp4', 'mp4', ['-crf'], false, false],
  // The last setting of a flag is the one that counts.
  ['mp4', 'mp4', ['-crf', '0', '-crf', '18'], true, false],
  ['mp4', 'mp4', ['-crf', '18', '-crf', '0'], true, true],
  ['mp4', 'mp4', ['-crf', '18', '-video_size_percent', '100'], true, true],
])('%s to %s with %j: candidate %s, lossless %s', (source, target, args, candidate, lossless) => {
  expect(isPassThroughCandidate(source, target, args)).toBe(candidate);
  expect(isLosslessPassThrough(source, target, args)).toBe(lossless);
});
