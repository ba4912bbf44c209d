import { describe, expect, it } from 'vitest';
import { isFfmpegMissingExecutableError, isFfmpegMissingExecutableResult } from './missingTool';

describe('a missing FFmpeg', () => {
  it.each([
    ['Error calling ffmpeg: No such file or directory (os error 2)', true],
    ['error calling FFMPEG: ENOENT', true],
    ['sh: 1: ffmpeg: not found', true],
    ['bash: ffmpeg: command not found', true],
    ['/bin/sh: line 1: ffmpeg: No such file or directory', true],
    // A program that is there but cannot run is a failure of its own, not a missing tool.
    ['Error calling ffmpeg: Permission denied (os error 13)', false],
    ['ffmpeg exited with code 1: Output file not found in the muxer list', false],
    ['Error calling pandoc: No such file or directory (os error 2)', false],
    // The command interpreter of another platform never answers here.
    ["'ffmpeg' is not recognized as an internal or external command", false],
  ])('is recognised in the failure %j: %s', (message, missing) => {
    expect(isFfmpegMissingExecutableError(message)).toBe(missing);
    expect(isFfmpegMissingExecutableError(new Error(message))).toBe(missing);
  });

  it.each([
    ['frame=1 fps=0\nzsh: command not found: ffmpeg\n', true],
    ['  ffmpeg executable was not found  ', true],
    ['Could not find the ffmpeg program', true],
    ['ffmpeg version 5.1.6\nconfiguration: --prefix=/usr', false],
    [42, false],
  ])('is recognised in the output %j: %s', (text, missing) => {
    expect(isFfmpegMissingExecutableResult(text)).toBe(missing);
  });
});
