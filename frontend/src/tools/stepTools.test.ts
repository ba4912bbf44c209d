import { describe, expect, it } from 'vitest';
import { conversionTools, stepTools } from './stepTools';
import { toolRoutes } from './toolRoutes';

const needs = (tools: string[], soft: string[] = []) => ({ tools, soft });

describe('stepTools', () => {
  it.each([
    ['eps', 'eps', needs([])],
    ['srt', 'docx', needs([])],
    ['txt', 'pdf', needs(['pandoc', 'tex'])],
    ['md', 'pdf', needs(['pandoc', 'tex'])],
    ['txt', 'docx', needs(['pandoc'])],
    ['pdf', 'png', needs([])],
    ['pdf', 'jpg', needs(['magick'])],
    ['pdf', 'docx', needs([])],
    ['pdf', 'odt', needs(['libreoffice'])],
    ['pdf', 'cbz', needs([])],
    ['tiff', 'pdf', needs(['magick'])],
    ['png', 'pdf', needs([])],
    ['webp', 'html', needs([])],
    ['cbr', 'jpg', needs([])],
    ['cbz', 'cbt', needs([])],
    ['cbz', 'mp4', null],
    ['cbz', 'docx', null],
    ['eml', 'png', needs([])],
    ['msg', 'eml', needs([])],
    ['svg', 'png', needs([])],
    ['png', 'svgz', needs([])],
    ['png', 'icns', needs(['iconutil'])],
    ['ico', 'icns', needs(['ffmpeg'])],
    ['mp3', 'sd2', needs(['afconvert'])],
    ['png', 'jpg', needs(['ffmpeg'], ['magick'])],
    ['heic', 'webp', needs(['magick'])],
    ['pcx', 'png', needs(['magick'])],
    ['jpg', 'png', needs(['ffmpeg'])],
    ['mp4', 'mp4', needs(['ffmpeg'])],
    ['docx', 'pdf', needs(['libreoffice'])],
    ['html', 'pdf', needs(['pandoc', 'tex'])],
    ['html', 'docx', needs(['pandoc'])],
    ['HTML', 'DOCX', needs(['pandoc'])],
    ['png', 'nothing-known', null],
  ])('%s to %s needs %j', (from, to, expected) => {
    expect(stepTools(from, to)).toEqual(expected);
  });
});

describe('conversionTools', () => {
  it.each([
    ['mp3', 'mp4', ['ffmpeg'], [], 2],
    ['txt', 'pdf', ['libreoffice', 'pandoc'], [], 2],
    ['md', 'pdf', ['pandoc', 'tex'], [], 1],
    ['png', 'jpg', ['ffmpeg'], ['magick'], 1],
    ['heic', 'png', ['magick'], [], 1],
    ['docx', 'mp4', ['ffmpeg', 'libreoffice'], [], 3],
    ['eml', 'pdf', [], [], 1],
    ['srt', 'vtt', [], [], 1],
    ['cbr', 'pdf', [], [], 1],
    ['mp4', 'mp4', ['ffmpeg'], [], 1],
    ['MP3', 'Mp4', ['ffmpeg'], [], 2],
    ['webp', 'mp4', ['ffmpeg'], ['magick'], 2],
    ['webp', 'gif', ['magick'], [], 1],
    // The path goes through a PNG, so FFmpeg does it and ImageMagick only keeps transparency.
    ['pdf', 'jpg', ['ffmpeg'], ['magick'], 2],
    ['ico', 'icns', ['ffmpeg', 'iconutil'], [], 2],
  ])('%s to %s needs %j, optionally %j, in %i steps', (source, target, tools, soft, steps) => {
    expect(conversionTools(source, target)).toEqual({ tools, soft, steps });
  });

  it.each([
    ['psd', 'png'],
    ['mp3', 'png'],
    ['cbz', 'docx'],
  ])('has no answer for %s to %s', (source, target) => {
    expect(conversionTools(source, target)).toBeNull();
  });

  it('routes every conversion to icns through iconutil and every one with sd2 through afconvert', () => {
    const icns = toolRoutes().filter((route) => route.to === 'icns');
    const sd2 = toolRoutes().filter((route) => route.from === 'sd2' || route.to === 'sd2');
    expect(icns.length).toBeGreaterThan(0);
    expect(sd2.length).toBeGreaterThan(0);
    expect(icns.every((route) => route.tools.includes('iconutil'))).toBe(true);
    expect(sd2.every((route) => route.tools.includes('afconvert'))).toBe(true);
  });
});
