import { describe, expect, it } from 'vitest';
import { targetFormat } from '../../../catalogue/targetFormat';
import { buildMagickCommandArgs } from './args';

const build = (inputExtension: string, outputFormat: string, extraArgs: string[], inputPath = `/in/src.${inputExtension}`) => {
  const log: string[] = [];
  const args = buildMagickCommandArgs({
    inputPath,
    outputPath: `/tmp/out.${outputFormat}`,
    inputExtension,
    outputFormat: targetFormat(outputFormat),
    extraArgs,
    logCallback: (l) => log.push(l),
  });
  return { args, log };
};

const ON_WHITE = ['-background', 'white', '-alpha', 'remove', '-alpha', 'off'];

describe('buildMagickCommandArgs', () => {
  it.each([
    [
      'a RAW auto level disables the decoder auto-bright before the input',
      'cr2',
      'jpg',
      ['-auto-level'],
      ['-define', 'dng:no-auto-bright=true', '/in/src.cr2', '-auto-level', ...ON_WHITE, '/tmp/out.jpg'],
    ],
    [
      'a rendered PDF page keeps its density as an output setting',
      'png',
      'tiff',
      ['-units', 'PixelsPerInch', '-density', '300'],
      ['/in/src.png', '-units', 'PixelsPerInch', '-density', '300', '/tmp/out.tiff'],
    ],
    ['a PDF source reads at 300 DPI by default', 'pdf', 'jpg', [], ['-density', '300', '/in/src.pdf', ...ON_WHITE, '/tmp/out.jpg']],
    [
      'a PDF page becomes a 0-based frame and the density an input setting',
      'pdf',
      'png',
      ['-page', '3', '-density', '150'],
      ['-density', '150', '/in/src.pdf[2]', '/tmp/out.png'],
    ],
    [
      'a GIF frame for an icon is kept from the coalesced animation',
      'gif',
      'ico',
      ['-scene', '2'],
      [
        '/in/src.gif',
        '-coalesce',
        '-delete',
        '0-1,3--1',
        '-resize',
        '48x48',
        '-background',
        'none',
        '-gravity',
        'center',
        '-extent',
        '48x48',
        '/tmp/out.ico',
      ],
    ],
    [
      'frame 0 of a GIF drops every later frame',
      'gif',
      'pcx',
      [],
      [
        '/in/src.gif',
        '-coalesce',
        '-delete',
        '1--1',
        '-background',
        'none',
        '-gravity',
        'northwest',
        '-extent',
        '%[fx:ceil(w/2)*2]x%[h]',
        '/tmp/out.pcx',
      ],
    ],
    ['a multi-size icon', 'png', 'ico', ['-resize', 'multi'], ['/in/src.png', '-define', 'icon:auto-resize=256,128,64,48,32,16', '/tmp/out.ico']],
    [
      'a square icon size pads to its canvas with the chosen colour',
      'png',
      'ico',
      ['-resize', '32x32', '-background', 'red'],
      [
        '/in/src.png',
        '-resize',
        '32x32',
        '-background',
        'red',
        '-background',
        'red',
        '-gravity',
        'center',
        '-extent',
        '32x32',
        '-alpha',
        'remove',
        '-alpha',
        'off',
        '/tmp/out.ico',
      ],
    ],
    [
      'no dithering without a palette gets the 128-colour default',
      'png',
      'gif',
      ['-dither', 'none'],
      ['/in/src.png', '+dither', '-colors', '128', '/tmp/out.gif'],
    ],
    [
      'dithering goes in front of the palette size',
      'png',
      'gif',
      ['-colors', '16', '-dither', 'floyd-steinberg'],
      ['/in/src.png', '-dither', 'FloydSteinberg', '-colors', '16', '/tmp/out.gif'],
    ],
    [
      'an FFmpeg crop inside a filter chain',
      'png',
      'pcx',
      ['-vf', 'scale=640:-1,crop=100:80:10:20'],
      [
        '/in/src.png[0]',
        '+repage',
        '-crop',
        '100x80+10+20',
        '+repage',
        '-background',
        'none',
        '-gravity',
        'northwest',
        '-extent',
        '%[fx:ceil(w/2)*2]x%[h]',
        '/tmp/out.pcx',
      ],
    ],
    [
      'lossless WebP',
      'png',
      'webp',
      ['-lossless', '1'],
      ['/in/src.png', '-define', 'webp:lossless=true', '-define', 'webp:exact=true', '/tmp/out.webp'],
    ],
    ['an ico source to webp reads its first image', 'ico', 'webp', [], ['/in/src.ico[0]', '/tmp/out.webp']],
    ['a transparent background is no colour to remove alpha with', 'heic', 'png', ['-background', 'transparent'], ['/in/src.heic', '/tmp/out.png']],
    [
      'on/off flags take true and false',
      'heic',
      'jpg',
      ['-normalize', 'false', '-despeckle', 'true', '-coalesce', '-coalesce'],
      ['/in/src.heic', '-coalesce', '-despeckle', ...ON_WHITE, '/tmp/out.jpg'],
    ],
    [
      'contrast stretch: bare, a value, and off',
      'heic',
      'jpg',
      ['-contrast-stretch', '-contrast-stretch', '2%', '-contrast-stretch', 'false'],
      ['/in/src.heic', '-contrast-stretch', '0.15%x0.15%', '-contrast-stretch', '2%', ...ON_WHITE, '/tmp/out.jpg'],
    ],
    [
      'a PSD palette keeps alpha in the colour space last asked for',
      'psd',
      'psd',
      ['-colorspace', 'cmyk', '-colors', '8', '-colorspace', 'gray', '-optimize', '-deconstruct'],
      [
        '/in/src.psd',
        '-colorspace',
        'cmyk',
        '-colors',
        '8',
        '-colorspace',
        'gray',
        '-layers',
        'CompareAny',
        '-layers',
        'Optimize',
        '-type',
        'GrayscaleAlpha',
        '/tmp/out.psd',
      ],
    ],
    [
      'a tagged orientation is turned into the pixels of a JPEG',
      'jpg',
      'pcx',
      [],
      ['/in/src.jpg[0]', '-auto-orient', '-background', 'none', '-gravity', 'northwest', '-extent', '%[fx:ceil(w/2)*2]x%[h]', '/tmp/out.pcx'],
    ],
    ['and of a TIFF', 'tiff', 'png', ['-resize', '50%'], ['/in/src.tiff', '-auto-orient', '-resize', '50%', '/tmp/out.png']],
    [
      'values FFmpeg alone understands are skipped',
      'heic',
      'jpg',
      ['23', '-quality', '90'],
      ['/in/src.heic', '-quality', '90', ...ON_WHITE, '/tmp/out.jpg'],
    ],
    // JPEG keeps no alpha: the user's colour, else white, never the colour transparent pixels store.
    [
      'a JPEG is laid on the chosen colour once',
      'heic',
      'jpeg',
      ['-background', 'black'],
      ['/in/src.heic', '-background', 'black', '-alpha', 'remove', '-alpha', 'off', '/tmp/out.jpeg'],
    ],
    ['a JPEG asked to stay transparent is laid on white', 'heic', 'jpg', ['-background', 'none'], ['/in/src.heic', ...ON_WHITE, '/tmp/out.jpg']],
  ])('%s', (_name, source, target, extra, expected) => {
    expect(build(source, target, extra).args).toEqual(expected);
  });

  it('logs the crop it translated and the filter it skipped', () => {
    expect(build('png', 'pcx', ['-vf', 'crop=10:10:0:0']).log).toContain('Converting FFmpeg crop to ImageMagick: 10x10+0+0');
    expect(build('heic', 'jpg', ['-vf', 'scale=640:-1']).log).toContain('Skipping non-crop vf filter for ImageMagick: scale=640:-1');
  });

  it.each([
    ['png', 'png', ['-lossless', '1'], 'Lossless encoding is not supported by this png control'],
    ['gif', 'pcx', ['-scene', '1,3'], 'Invalid frame selection: 1,3'],
    ['gif', 'png', ['-scene', '3-1'], 'Invalid frame selection: 3-1'],
    ['pdf', 'png', ['-page', '0'], 'Invalid PDF page selection: 0'],
    ['heic', 'jpg', ['-quality'], 'ImageMagick option -quality requires a value'],
    ['heic', 'jpg', ['-resize', '-quality'], 'ImageMagick option -resize requires a value'],
  ])('%s to %s with %j fails: %s', (source, target, extra, message) => {
    expect(() => build(source, target, extra)).toThrow(message);
  });

  it('reads a file name with brackets, globs, quotes and "%" as the file it names', () => {
    const odd = `/in/it's [1] 50% *a?.gif`;
    expect(build('gif', 'png', [], odd).args[0]).toBe(odd);
    // With a frame selection ImageMagick expands "%" escapes in the name, so they are doubled.
    expect(build('gif', 'png', ['-scene', '0-1'], odd).args[0]).toBe(`/in/it's [1] 50%% *a?.gif[0-1]`);
    expect(build('png', 'pcx', [], '-scan%d.png').args[0]).toBe('./-scan%%d.png[0]');
  });
});
