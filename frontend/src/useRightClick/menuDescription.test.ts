import { describe, expect, it } from 'vitest';
import { toolRoutes } from '../tools/toolRoutes';
import { applyMenuVisibility, buildShellMenu, MENU_LABEL_TEXTS, normalizeMenuVisibility } from './menuDescription';

const labels = { ...MENU_LABEL_TEXTS };
const routes = toolRoutes();
const targetText = (menu: ReturnType<typeof buildShellMenu>, from: string, to: string) => menu.targets[from]?.find(([format]) => format === to)?.[1];

describe('buildShellMenu', () => {
  const bare = buildShellMenu({ labels, routes });
  const withFfmpeg = buildShellMenu({ labels, routes, installedTools: ['ffmpeg'] });

  it.each([
    ['mp3', 'mp4', 'FFmpeg', ''],
    ['docx', 'mp4', 'FFmpeg + LibreOffice', 'LibreOffice'],
    ['commonmark', 'pdf', 'LibreOffice + Pandoc', 'LibreOffice + Pandoc'],
    ['arw', 'odt', 'LibreOffice + ImageMagick', 'LibreOffice + ImageMagick'],
    ['eml', 'pdf', '', ''],
    ['srt', 'vtt', '', ''],
    ['cbr', 'pdf', '', ''],
  ])('%s → %s names what is missing', (from, to, none, ffmpeg) => {
    expect(targetText(bare, from, to)).toBe(none);
    expect(targetText(withFfmpeg, from, to)).toBe(ffmpeg);
  });

  it('needs nothing for mp3 once FFmpeg is there', () => {
    expect(withFfmpeg.targets.mp3?.filter(([, missing]) => missing !== '')).toEqual([]);
  });

  it('offers nothing that needs a macOS tool, and no format as its own target', () => {
    const all = Object.entries(bare.targets);
    expect(all.filter(([from, list]) => from === 'sd2' || from === 'icns' || list.some(([to]) => to === 'sd2' || to === 'icns'))).toEqual([]);
    expect(all.filter(([from, list]) => list.some(([to]) => to === from))).toEqual([]);
  });

  it('sorts targets, and ranks the popular ones of png', () => {
    const png = bare.targets.png!.map(([to]) => to);
    expect(png).toEqual([...png].sort((a, b) => a.localeCompare(b)));
    expect(bare.popular.png?.slice(0, 7)).toEqual(['jpg', 'webp', 'avif', 'pdf', 'tiff', 'gif', 'ico']);
    expect(Object.values(bare.popular).filter((list) => list.length > 8)).toEqual([]);
  });

  it('labels every target as the format picker names it', () => {
    const targets = new Set(Object.values(bare.targets).flatMap((list) => list.map(([format]) => format)));
    expect(Object.keys(bare.formatLabels).sort()).toEqual([...targets].sort());
    expect(bare.formatLabels.jats_archiving).toBe('JATS ARCHIVING');
    expect(bare.formatLabels.webp).toBe('WEBP');
  });

  it('lists mp4 for compress, crop and trim', () => {
    expect(bare.compress).toContain('mp4');
    expect(bare.crop).toContain('mp4');
    expect(bare.trim).toContain('mp4');
    expect(bare).toMatchObject({ version: 1, compressEnabled: true, labels });
  });
});

describe('menu visibility', () => {
  it.each([
    [{ convert: false }, { convert: false, compress: true, trim: true, crop: true }],
    [
      { compress: 'no', extra: false },
      { convert: true, compress: true, trim: true, crop: true },
    ],
    ['hidden', { convert: true, compress: true, trim: true, crop: true }],
    [null, { convert: true, compress: true, trim: true, crop: true }],
  ])('%j normalises to %j', (stored, shown) => {
    expect(normalizeMenuVisibility(stored)).toEqual(shown);
  });

  it('hiding convert keeps every source with an empty list and drops popular', () => {
    const menu = buildShellMenu({ labels, routes });
    const hidden = applyMenuVisibility(menu, { convert: false });
    expect(Object.keys(hidden.targets)).toEqual(Object.keys(menu.targets));
    expect(Object.values(hidden.targets).flat()).toEqual([]);
    expect(hidden.popular).toEqual({});
    expect(hidden.compress).toEqual(menu.compress);
  });

  it('hiding all four empties every list and turns compression off', () => {
    const hidden = applyMenuVisibility(buildShellMenu({ labels, routes }), { convert: false, compress: false, trim: false, crop: false });
    expect([Object.values(hidden.targets).flat(), hidden.compress, hidden.crop, hidden.trim, hidden.compressEnabled]).toEqual([
      [],
      [],
      [],
      [],
      false,
    ]);
  });
});
