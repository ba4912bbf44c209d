import { describe, expect, it } from 'vitest';
import { compressArgs, compressibleFormats, compressionSettingFor, compressionValue, quickEditFormats } from './presets';

describe('compression presets', () => {
  it.each([
    ['mp4', 'balanced', undefined, ['-video_size_percent', '55']],
    ['mp4', 'smallest', undefined, ['-video_size_percent', '28']],
    ['mp4', 'adjust', 0, ['-crf', '0']],
    ['mp4', 'adjust', 100, ['-video_size_percent', '10']],
    ['pdf', 'adjust', 50, ['-compressionLevel', '3']],
    ['pdf', 'adjust', 100, ['-compressionLevel', '9']],
    ['pdf', 'adjust', 0, ['-compressionLevel', '1']],
    ['pdf', 'balanced', undefined, ['-compressionLevel', '3']],
    ['pdf', 'smallest', undefined, ['-compressionLevel', '6']],
    ['mp3', 'balanced', undefined, ['-b:a', '128k']],
    ['mp3', 'smallest', undefined, ['-b:a', '96k']],
    ['avi', 'balanced', undefined, ['-b:v', '2500k']],
    ['flac', 'balanced', undefined, ['-compression_level', '5']],
    ['flac', 'smallest', undefined, ['-compression_level', '12']],
    ['jpg', 'balanced', undefined, ['-q:v', '19', '-quality', '40', '-compression_level', '5']],
  ])('compressArgs(%s, %s, %s)', (format, preset, strength, expected) => {
    expect(compressArgs(format, preset, strength)).toEqual(expected);
  });

  it('fails on a missing strength or an unknown preset', () => {
    expect(() => compressionValue('mp3', 'adjust', 50.5)).toThrow('Choose a compression level before compressing');
    expect(() => compressionValue('mp3', 'medium')).toThrow('Unknown compression preset');
  });

  it('lists the compressible formats with their keys', () => {
    expect(compressibleFormats().join(' ')).toBe(
      'aac asf avi avif f4v flac flv jpeg jpg m2ts m4a m4v mka mkv mov mp3 mp4 mpeg mpg mts ogg ogv opus pdf png rm ts vob webm webp wma wmv wv',
    );
    const key = (f: string) => compressionSettingFor(f)?.key;
    expect(['mp4', 'mkv', 'mov', 'webm', 'f4v'].map(key)).toEqual(Array(5).fill('crf'));
    expect(['avi', 'rm', 'wmv'].map(key)).toEqual(Array(3).fill('b:v'));
    expect(['aac', 'm4a', 'mka', 'mp3', 'ogg', 'opus', 'wma'].map(key)).toEqual(Array(7).fill('b:a'));
    expect(['wav', 'gif', 'bmp', 'tiff'].map(key)).toEqual([undefined, undefined, undefined, undefined]);
  });

  it('lists the formats that can be cropped and trimmed', () => {
    expect(quickEditFormats('crop').join(' ')).toBe(
      'asf avi avif bmp f4v flv gif ico jpeg jpg m2ts m4v mkv mov mp4 mpeg mpg mts ogv pcx png psd rm tga tiff ts vob webm webp wmv',
    );
    expect(quickEditFormats('trim').join(' ')).toBe(
      'aac asf avi f4v flac flv gif m2ts m4a m4v mka mkv mov mp3 mp4 mpeg mpg mts ogg ogv opus rm ts vob wav webm wma wmv wv',
    );
  });
});
