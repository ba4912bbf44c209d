import { expect, test } from 'vitest';
import type { SourceMediaInfo } from './sourceHeaders';
import { sharedSourceArgs, sharedSourceVideoArgs } from './sourceDefaults';

const source = (codec: string | undefined, ar = '48000'): SourceMediaInfo => ({
  values: { ...(codec ? { 'c:v': codec } : {}), acodec: 'aac', ar },
  diagnostic: '',
});

test.each([
  ['every source keeps the same encoder', [], [source('libx265'), source('libx265', '44100')], 'mkv', 'mp4', ['-c:v', 'libx265']],
  ['sources that differ add no encoder', [], [source('libx265'), source('libx264')], 'mkv', 'mp4', []],
  ['a codec the arguments name stays theirs', ['-c:v', 'mpeg4'], [source('libx265')], 'mkv', 'mp4', []],
  ['a general codec option counts too', ['-c', 'copy'], [source('libx265')], 'mkv', 'mp4', []],
  ['webm from a video whose encoder it cannot keep takes its default', [], [source('libx264')], 'webm', 'mp4', ['-c:v', 'libvpx']],
  ['webm from a picture takes VP9', [], [source(undefined)], 'webm', 'png', ['-c:v', 'libvpx-vp9']],
  ['other targets add nothing for sources that keep none', [], [source('libx264')], 'ogv', 'mp4', []],
])('%s', (_, args, medias, format, input, added) => {
  // The audio codec and rate come as without the video variant; the encoder follows them.
  const audio = sharedSourceArgs(args, medias, format);
  expect(sharedSourceVideoArgs(args, medias, format, input)).toEqual([...audio, ...added]);
});
