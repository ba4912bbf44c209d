import { describe, expect, it } from 'vitest';
import { applyCropToArgs, buildFileConversionArgs, detectMissingTool } from './fileArgs';

describe('applyCropToArgs', () => {
  const crop = { x: 4, y: 6, width: 100, height: 50 };
  it.each([
    [['-vf', 'scale=640:-1,crop=10:10:0:0'], crop, ['-vf', 'scale=640:-1,crop=100:50:4:6']],
    [['-vf', 'scale=640:-1,crop=10:10:0:0'], null, ['-vf', 'scale=640:-1']],
    [['-vf', 'crop=10:10:0:0', '-crf', '20'], null, ['-crf', '20']],
    [['-crf', '20'], crop, ['-crf', '20', '-vf', 'crop=100:50:4:6']],
    [['-vf', "drawtext=text='a,b',crop=1:1:0:0"], null, ['-vf', "drawtext=text='a,b'"]],
    [['-vf', 'scale=2:2'], undefined, ['-vf', 'scale=2:2']],
  ])('%j with %j', (args, rect, out) => {
    expect(applyCropToArgs(args, rect)).toEqual(out);
  });
});

describe('buildFileConversionArgs', () => {
  const defaults = () => ({ args: ['-crf', '23', '-two_pass', 'true', '-preset', 'slow', '-c:a', 'aac'] });
  it('lays the user’s settings over the defaults of a mixed batch', () => {
    expect(
      buildFileConversionArgs({ name: 'a.MOV' }, 'mp4', { extraArgs: ['-video_size_percent', '50'], isMixedBatch: true, defaultArgsFor: defaults }),
    ).toEqual(['-preset', 'slow', '-c:a', 'aac', '-video_size_percent', '50']);
    expect(buildFileConversionArgs({ name: 'a.mov' }, 'mp4', { extraArgs: ['-c:a', 'opus'], defaultArgsFor: defaults })).toEqual(['-c:a', 'opus']);
  });

  it('adds the timestamp switch for subtitles and the file’s crop', () => {
    expect(buildFileConversionArgs({ name: 'talk.srt' }, 'txt', { includeSubtitleTimestamps: false })).toEqual(['-subtitle-timestamps', 'false']);
    expect(buildFileConversionArgs({ name: 'clip.mp4', crop: { x: 0, y: 0, width: 8, height: 6 } }, 'gif')).toEqual(['-vf', 'crop=8:6:0:0']);
  });
});

describe('detectMissingTool', () => {
  it.each([
    [
      'Pandoc is required for this conversion but isn’t installed. Install it with your system’s package manager; “Set up Vextrel” shows how.',
      { tool: 'pandoc', name: 'Pandoc' },
    ],
    [
      'LibreOffice is required for this conversion but isn’t installed. Install it with your system’s package manager; “Set up Vextrel” shows how.',
      { tool: 'libreoffice', name: 'LibreOffice' },
    ],
    [
      'ImageMagick is required for this conversion but isn’t installed. Install it with your system’s package manager; “Set up Vextrel” shows how.',
      { tool: 'magick', name: 'ImageMagick' },
    ],
    [
      'FFmpeg is required for this conversion but isn’t installed. Install it with your system’s package manager; “Set up Vextrel” shows how.',
      { tool: 'ffmpeg', name: 'FFmpeg' },
    ],
    ['A LaTeX engine is required; install one in settings', { tool: 'tex', name: 'TeX/LaTeX' }],
    ['Something is required, install it', { tool: null, name: null }],
    ['Pandoc failed: please install a newer version', null],
    ['iconutil is required for ICNS conversion and is only available in the desktop app on macOS.', null],
  ])('%s', (text, found) => {
    expect(detectMissingTool(text)).toEqual(found);
  });
});
