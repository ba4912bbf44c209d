import { describe, expect, it } from 'vitest';
import { targetFormat, type TargetFormat } from '../catalogue/targetFormat';
import { fromToMappings } from '../catalogue/matrix';
import { matrixCategories } from '../catalogue/types';
import { chooseRoute, planConversion } from './routeChoice';

describe('the converter of one step', () => {
  it.each([
    ['mp4', 'mp4', ['-crf', '0'], 'lossless-copy'],
    ['mp4', 'mp4', ['-crf', '23'], 'ffmpeg'],
    ['eps', 'eps', [], 'lossless-copy'],
    ['srt', 'vtt', [], 'subtitle'],
    ['md', 'pdf', [], 'pandoc-pdf'],
    ['pdf', 'png', [], 'pdf-png'],
    ['pdf', 'jpg', [], 'pdf-image'],
    ['pdf', 'md', [], 'pdf-markdown'],
    ['pdf', 'txt', [], 'pdf-text'],
    ['pdf', 'docx', [], 'pdf-docx'],
    ['pdf', 'pdf', [], 'pdf-compress'],
    ['pdf', 'cbz', [], 'comic'],
    ['heic', 'pdf', [], 'image-pdf'],
    ['png', 'html', [], 'image-html'],
    ['cbr', 'pdf', [], 'comic'],
    ['eml', 'pdf', [], 'email'],
    ['msg', 'eml', [], 'email'],
    ['eml', 'docx', [], 'pandoc'],
    ['svg', 'png', [], 'vector'],
    ['png', 'svg', [], 'vector'],
    ['png', 'icns', [], 'icns'],
    ['wav', 'sd2', [], 'sd2'],
    ['sd2', 'm4a', [], 'sd2'],
    ['png', 'jpg', [], 'transparency'],
    ['heic', 'jpg', [], 'magick'],
    ['cr2', 'tiff', [], 'magick'],
    ['png', 'ico', [], 'magick'],
    ['mp3', 'wav', [], 'ffmpeg'],
    ['mp4', 'gif', [], 'ffmpeg'],
    ['docx', 'pdf', [], 'libreoffice'],
    ['xlsx', 'csv', [], 'libreoffice'],
    ['docx', 'md', [], 'pandoc'],
    ['mp3', 'nosuch', [], 'none'],
  ])('%s → %s %j: %s', (from, to, args, route) => {
    expect(chooseRoute(from, targetFormat(to), args)).toBe(route);
  });

  it('finds a converter for every direct pair of the catalogue', () => {
    const unrouted = matrixCategories.flatMap((category) =>
      fromToMappings[category].filter((pair) => chooseRoute(pair.from === 'txt' ? 'md' : pair.from, pair.to, []) === 'none'),
    );
    expect(unrouted).toEqual([]);
  });
});

describe('the steps of one conversion', () => {
  const steps = (s: string, t: TargetFormat, args: string[] = []) => {
    const plan = planConversion(s, t, args);
    return plan.kind === 'none' ? null : plan.kind === 'single' ? [plan.step] : plan.path;
  };
  const arrows = (s: string, t: string, args: string[] = []) => steps(s, targetFormat(t), args)?.map((st) => `${st.from}>${st.to}`);

  it('puts an FFmpeg step in front when a picture filter would be lost', () => {
    expect(arrows('jpg', 'pdf', ['-vf', 'scale=640:-1'])).toEqual(['jpg>jpg', 'jpg>pdf']);
    expect(arrows('jpg', 'pdf')).toEqual(['jpg>pdf']);
    expect(arrows('mp3', 'wav', ['-vf', 'scale=640:-1'])).toEqual(['mp3>wav']);
  });

  it('appends PDF compression only for a positive level', () => {
    expect(arrows('docx', 'pdf', ['-compressionLevel', '5'])).toEqual(['docx>pdf', 'pdf>pdf']);
    expect(arrows('docx', 'pdf', ['-compressionLevel', '0'])).toEqual(['docx>pdf']);
    expect(arrows('pdf', 'pdf', ['-compressionLevel', '5'])).toEqual(['pdf>pdf']);
  });

  it('answers none when no path exists', () => {
    expect(planConversion('mp3', 'cbz', []).kind).toBe('none');
  });
});
