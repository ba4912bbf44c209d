import { describe, expect, it } from 'vitest';
import { compressionSettingsFromArgs, dropInheritedArgs, settingValuesEqual } from './settingsFromArgs';

describe('compressionSettingsFromArgs', () => {
  it.each([
    ['jpg', ['-q:v', '19', '-quality', '40', '-compression_level', '5'], {}, 60],
    ['jpg', ['-q:v', '19', '-quality', '40', '-compression_level', '5'], { compression: 61 }, 60],
    ['jpg', ['-q:v', '19', '-quality', '40', '-compression_level', '5'], { compression: 60 }, 60],
    ['png', ['-quality', '55', '-compression_level', '5'], {}, 56],
    ['webp', ['-q:v', '30'], {}, 70],
    ['avif', ['-crf', '32'], {}, 51],
    ['avif', ['-crf', '32', '-b:v', '0', '-quality', '50'], { compression: 50 }, 50],
    ['webp', ['-q:v', '100', '-lossless', '1'], {}, 0],
  ])('%s %j', (format, args, current, compression) => {
    expect(compressionSettingsFromArgs(format, args, current).compression).toBe(compression);
  });

  it('reads the last occurrence of each key', () => {
    expect(compressionSettingsFromArgs('mp3', ['-b:a', '128k', '-b:a', '96k'])).toEqual({ 'b:a': '96k', lossless: false });
  });
});

describe('setting values', () => {
  it.each([
    ['ss', '00:00:01.0004', '1', true],
    ['b:v', '2500k', '2500', true],
    ['ar', '44100', '44100.0', true],
    ['pix_fmt', 'yuv420p', 'yuv420p', true],
    ['pix_fmt', '', '', false],
    ['r', '25', '30', false],
  ])('%s: %s vs %s', (key, a, b, equal) => {
    expect(settingValuesEqual(key, a, b)).toBe(equal);
  });

  it('drops arguments equal to the inherited value, never bitrates', () => {
    const defs = [
      { key: 'pix_fmt', inheritedValue: 'yuv420p' },
      { key: 'b:v', inheritedValue: '700' },
      { key: 'r', inheritedValue: '25' },
    ];
    expect(dropInheritedArgs(['-pix_fmt', 'yuv420p', '-b:v', '700k', '-r', '30'], defs)).toEqual(['-b:v', '700k', '-r', '30']);
  });
});
