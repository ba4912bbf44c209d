import { describe, expect, it } from 'vitest';
import { formatCategory } from './category';
import { fromToMappings } from './matrix';
import { groupTargetOptions, inputKey, matchesPageInput, parseConverterRoute, pickInitialTarget, recommendTargets } from './recommend';

const targetsOf = (source: string) => [
  ...new Set(Object.values(fromToMappings).flatMap((pairs) => pairs.filter((p) => p.from === source).map((p) => p.to))),
];

describe('formatCategory', () => {
  it.each([
    ['gif', 'video'],
    ['rm', 'video'],
    ['tsv', 'spreadsheet'],
    ['xlsx', 'spreadsheet'],
    ['pptx', 'presentation'],
    ['srt', 'subtitle'],
    ['eml', 'email'],
    ['cbr', 'comic'],
    ['mp3', 'audio'],
    ['heic', 'image'],
    ['pdf', 'document'],
    ['no-such-format', 'document'],
  ])('%s is %s', (format, category) => {
    expect(formatCategory(format)).toBe(category);
  });
});

describe('recommendTargets', () => {
  it('ranks a PNG by the image list, without the source itself', () => {
    expect(recommendTargets(['png'], targetsOf('png'))).toEqual(['jpg', 'webp', 'avif', 'pdf', 'tiff', 'gif', 'ico']);
  });

  it('never offers an alias of the source', () => {
    const offered = recommendTargets(['JPEG'], targetsOf('jpeg'));
    expect(offered).not.toContain('jpg');
    expect(offered).not.toContain('jpeg');
    expect(offered[0]).toBe('webp');
    expect(recommendTargets(['aif'], targetsOf('aif'))).not.toContain('aiff');
  });

  it('ranks a target by its worst position over the sources, then by the sum', () => {
    // pdf: docx txt png md jpg pptx odt epub; docx: pdf odt txt md html rtf epub
    expect(recommendTargets(['pdf', 'docx'], ['html', 'png', 'epub', 'odt', 'md', 'txt', 'mp4'])).toEqual([
      'txt',
      'md',
      'odt',
      'epub',
      'png',
      'html',
    ]);
  });

  it('breaks ties by name, honours favourites and the limit', () => {
    expect(recommendTargets(['mp3', 'jpg'], ['png', 'm4a'])).toEqual(['m4a', 'png']);
    expect(recommendTargets(['png'], targetsOf('png'), { favorites: ['bmp'], limit: 3 })).toEqual(['bmp', 'jpg', 'webp']);
    expect(recommendTargets([], ['png'])).toEqual([]);
  });
});

describe('groupTargetOptions', () => {
  const option = (value: string, note = '') => ({ value, note });

  it('puts the recommended options first and drops them and repeats from the groups', () => {
    const groups = [
      { label: 'Image', options: [option('bmp'), option('jpg', 'first'), option('webp')] },
      { label: 'Video', options: [option('mp4'), option('bmp')] },
      { label: 'Other', options: [option('jpg', 'second')] },
    ];
    expect(groupTargetOptions(groups, ['png'])).toEqual([
      { label: 'Recommended', options: [option('jpg', 'second'), option('webp')] },
      { label: 'Image', options: [option('bmp')] },
      { label: 'Video', options: [option('mp4')] },
    ]);
  });

  it('leaves the groups alone when nothing is recommended', () => {
    const groups = [{ label: 'Audio', options: [option('wav')] }];
    expect(groupTargetOptions(groups, ['png'])).toEqual(groups);
  });
});

describe('target memory and converter pages', () => {
  it('keys a choice by the distinct lower-cased sources', () => {
    expect(inputKey(['PNG', 'jpg', 'png'])).toBe('jpg,png');
  });

  it.each([
    ['png', 'image', true],
    ['mp3', 'image', false],
    ['docx', 'word', true],
    ['doc', 'Word', true],
    ['jpeg', 'jpg', true],
    ['AIF', 'aiff', true],
    ['png', 'jpg', false],
    ['constructor', 'constructor', true],
  ])('%s fits the page word %s: %s', (format, word, fits) => {
    expect(matchesPageInput(format, word)).toBe(fits);
  });

  it('starts on the remembered choice, then the page format, then the first offer', () => {
    const offered = ['pdf', 'jpg', 'webp'];
    expect(pickInitialTarget(['png'], offered, { choice: { format: 'WEBP', inputKey: 'png' }, outputFormat: 'jpg' })).toBe('webp');
    expect(pickInitialTarget(['png'], offered, { choice: { format: 'webp', inputKey: 'gif' }, outputFormat: 'jpg' })).toBe('jpg');
    expect(pickInitialTarget(['png'], offered, { choice: { format: 'webp', inputKey: '' } })).toBe('webp');
    expect(pickInitialTarget(['png'], offered, { choice: { format: 'mp4', inputKey: '' }, outputFormat: 'JPG' })).toBe('jpg');
    expect(pickInitialTarget(['mp3'], offered, { outputFormat: 'jpg', pageInputFormat: 'image' })).toBe('pdf');
    expect(pickInitialTarget(['png'], offered, { outputFormat: 'jpg', pageInputFormat: 'image' })).toBe('jpg');
    expect(pickInitialTarget(['png'], [], { outputFormat: 'jpg' })).toBeNull();
  });

  it.each([
    ['/index.html', null, null],
    ['https://example.test/convert/PNG-to-JPG/?ref=menu', 'png', 'jpg'],
    ['/tools/commonmark_x-to-docx#top', 'commonmark_x', 'docx'],
    ['/a-to-b/c', null, null],
    ['/png-to-jpg-to-gif', null, null],
  ])('reads the route of %s', (url, pageInputFormat, outputFormat) => {
    expect(parseConverterRoute(url)).toEqual({ pageInputFormat, outputFormat });
  });
});
