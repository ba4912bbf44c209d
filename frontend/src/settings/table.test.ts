import { describe, expect, it } from 'vitest';
import { settingCategoryFor } from './category';
import { tracingPresetArgs } from './tracing';
import { defaultArgsFor, pairNotices, settingsForPair, sharedSettingsFor } from './table';

const keys = (s: string, t: string, args?: string[]) => settingsForPair(s, t, { args }).map((d) => d.key);
const find = (s: string, t: string, key: string, args?: string[]) => settingsForPair(s, t, { args }).find((d) => d.key === key);

describe('settingsForPair', () => {
  it('offers the source-relative size only for same-format mp4, mov and mkv', () => {
    expect(keys('mp4', 'mp4')).toContain('video_size_percent');
    expect(keys('mp4', 'mkv')).not.toContain('video_size_percent');
  });

  it('narrows crf for webm and drops preset once VP9 is chosen', () => {
    expect(find('mp4', 'webm', 'crf')).toMatchObject({ min: 4, max: 63 });
    expect(keys('mp4', 'mp4')).toContain('preset');
    expect(keys('mp4', 'mp4', ['-c:v', 'libvpx-vp9'])).not.toContain('preset');
  });

  it('mp3 offers two channels and VBR quality', () => {
    expect(find('wav', 'mp3', 'ac')).toMatchObject({ type: 'dropdown', options: ['1', '2'], default: '2' });
    expect(find('wav', 'mp3', 'q:a')).toMatchObject({ min: 0, max: 9 });
    expect(find('wav', 'mp3', 'b:a')).toMatchObject({ min: 32, max: 320, default: 192 });
    expect(keys('wav', 'mp3')).not.toContain('map');
    expect(find('wav', 'flac', 'compression_level')).toMatchObject({ min: 0, max: 12, default: 5 });
  });

  it('png → jpg: background without transparency, custom colour, compression 20, no flatten, no category list', () => {
    const defs = settingsForPair('png', 'jpg');
    expect(defs.map((d) => d.key)).toEqual(['background', 'background_custom', 'compression']);
    expect(defs[0]!.options).not.toContain('transparent');
    expect(defs[0]!.options).not.toContain('none');
    expect(defs[2]!.default).toBe(20);
    expect(pairNotices(['png'], 'jpg')).toEqual(["JPEG doesn't support transparency - setting background color"]);
    expect(defaultArgsFor('png', 'jpg').args).toEqual(['-background', 'white', '-flatten']);
  });

  it('documents: Pandoc options by step, nothing for LibreOffice pairs', () => {
    const md = keys('docx', 'md');
    expect(md).toEqual(expect.arrayContaining(['markdown_syntax', 'standalone', '-track-changes']));
    for (const key of ['citeproc', 'metadata', 'number-sections', 'highlight-style']) expect(md).not.toContain(key);
    expect(keys('md', 'pdf')).toContain('pdf-engine');
    expect(keys('docx', 'pdf')).toEqual([]);
  });

  it('video sources to images get the frame controls and defaults', () => {
    expect(defaultArgsFor('mp4', 'png').args).toEqual(['-ss', '0', '-frames:v', '1']);
    expect(keys('mp4', 'png')).toContain('ss');
    expect(defaultArgsFor('mp4', 'gif').args).toEqual(['-r', '15']);
    expect(pairNotices(['mp4', 'mov'], 'gif')).toEqual(['Video to GIF conversion']);
    expect(defaultArgsFor('gif', 'png').args).toEqual(['-frames:v', '1', '-update', '1']);
  });

  it('shares only definitions equal for every source', () => {
    const shared = sharedSettingsFor(['wav', 'flac'], 'mp3').map((d) => d.key);
    expect(shared).toContain('b:a');
    expect(sharedSettingsFor(['wav'], 'mp3')).toEqual([]);
  });
});

describe('settingCategoryFor', () => {
  it.each([
    ['mp3', 'sd2', 'afconvert'],
    ['png', 'icns', 'iconutil'],
    ['png', 'ico', 'ico'],
    ['docx', 'pdf', 'libreoffice'],
    ['pdf', 'png', 'pdfToPng'],
    ['pdf', 'jpg', 'pdfToImage'],
    ['mp3', 'mp4', 'audio'],
    ['mp4', 'rm', 'video'],
    ['mp4', 'mp3', 'audio'],
    ['png', 'webp', 'image'],
    ['webp', 'gif', 'image-magick'],
    ['mp4', 'mkv', 'video'],
    ['md', 'docx', 'doc'],
    ['cbz', 'pdf', undefined],
    ['srt', 'vtt', undefined],
  ])('%s → %s is %s', (s, t, category) => {
    expect(settingCategoryFor(s, t)).toBe(category);
  });
});

describe('tracing presets', () => {
  it('writes the preset in the fixed order; an unknown preset is balanced', () => {
    expect(tracingPresetArgs('bw').slice(0, 6)).toEqual([
      '-vectorize_preset',
      'bw',
      '-vectorize_color_mode',
      'binary',
      '-vectorize_hierarchical',
      'stacked',
    ]);
    expect(tracingPresetArgs('nope')).toEqual(tracingPresetArgs('balanced'));
    expect(tracingPresetArgs('photo')).toEqual(expect.arrayContaining(['-vectorize_corner_threshold', '180']));
  });
});
