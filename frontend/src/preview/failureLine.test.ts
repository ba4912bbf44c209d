import { describe, expect, it } from 'vitest';
import { readableFailure } from './failureLine';

const banner = [
  'ffmpeg version 6.1.1 Copyright (c) 2000-2024 the FFmpeg developers',
  '  built with gcc 12 (Debian 12.2.0-14)',
  '  configuration: --prefix=/usr --enable-gpl',
].join('\n');

describe('readableFailure', () => {
  it.each([
    [
      `FFmpeg conversion failed: ffmpeg exited with code 1: ${banner}\n/in/cut.png: Invalid data found when processing input\n`,
      'FFmpeg conversion failed: ffmpeg exited with code 1: /in/cut.png: Invalid data found when processing input',
    ],
    [
      `FFmpeg conversion failed: ffmpeg exited with code 187: ${banner}\n[libx264 @ 0x1] height not divisible by 2 (321x241)\nError while opening encoder\nframe=    0 fps=0.0 q=0.0 size=       0kB time=N/A\r\nConversion failed!\n`,
      'FFmpeg conversion failed: ffmpeg exited with code 187: Error while opening encoder',
    ],
    ["'magick' exited with non-zero code 1: magick: no decode delegate", "'magick' exited with non-zero code 1: magick: no decode delegate"],
    [
      'FFmpeg is required for this conversion but isn’t installed. Install it with your system’s package manager; “Set up Vextrel” shows how.',
      'FFmpeg is required for this conversion but isn’t installed. Install it with your system’s package manager; “Set up Vextrel” shows how.',
    ],
    ['ffmpeg exited with code 1: \n\n', 'ffmpeg exited with code 1:'],
  ])('%#', (text, shown) => expect(readableFailure(text)).toBe(shown));
});
