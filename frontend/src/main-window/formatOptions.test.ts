import { describe, expect, it } from 'vitest';
import { everySourceHasPath } from '../planner/pathSearch';
import { buildFormatOptions, displayName, inputFormats, offeredValues } from './formatOptions';

describe('format picker offers', () => {
  it('lists every category without files', () => {
    const groups = buildFormatOptions([]);
    expect(groups.map((g) => g.label)).toEqual(['Audio', 'Video', 'Image', 'Doc', 'Email', 'Comic', 'Subtitle']);
    expect(groups[0]!.options.some((o) => o.value === 'mp3')).toBe(true);
  });

  it('offers a mixed selection only the targets every format reaches, without via texts', () => {
    const groups = buildFormatOptions(['a.png', 'b.png', 'c.jpg']);
    const values = offeredValues(groups);
    expect(values.length).toBeGreaterThan(0);
    for (const value of values) expect(everySourceHasPath(['jpg', 'png'], value)).toBe(true);
    expect(groups.flatMap((g) => g.options).every((o) => o.via === undefined)).toBe(true);
    expect(new Set(values).size).toBe(values.length);
    expect(groups[0]!.label).toBe('Recommended');
  });

  it('drops what one format of a mixed batch cannot reach', () => {
    const single = offeredValues(buildFormatOptions(['a.wav']));
    const mixed = offeredValues(buildFormatOptions(['a.wav', 'b.png']));
    expect(single).toContain('mp3');
    expect(mixed).not.toContain('mp3');
    expect(mixed.every((value) => single.includes(value))).toBe(true);
  });

  it('names the path of a multi-step option for one format', () => {
    const groups = buildFormatOptions(['a.wav']);
    const multi = groups.filter((g) => g.category !== undefined);
    const options = multi.flatMap((g) => g.options);
    expect(options.length).toBeGreaterThan(0);
    expect(options.every((o) => o.via && o.via.includes(' → '))).toBe(true);
  });

  // Apple icons and Sound Designer II files are made and read only by the macOS tools.
  it.each([
    ['a linux system', 'linux_x86_64', []],
    ['an unknown system', '', []],
    ['a Mac', 'macos_aarch64', ['icns', 'sd2']],
  ])('offers the macOS-only formats on %s only', (_name, os, macOnly) => {
    const offered = (names: string[]) => offeredValues(buildFormatOptions(names, os));
    const seen = (values: string[]) => ['icns', 'sd2'].filter((format) => values.includes(format));
    expect(seen([...offered(['a.png']), ...offered(['a.wav']), ...offered(['a.mp3', 'b.wav']), ...offered([])])).toEqual(macOnly);
    expect(offered(['a.docx']).includes('icns')).toBe(macOnly.includes('icns'));
    expect(offered(['take.sd2']).length > 0).toBe(macOnly.length > 0);
  });

  it('puts the recommended audio target first for wav files', () => {
    const groups = buildFormatOptions(['a.wav', 'b.wav']);
    expect(groups[0]!.options[0]!.value).toBe('mp3');
  });

  it('shows a Pandoc name with its second part small', () => {
    expect(displayName('jats_archiving')).toEqual({ main: 'JATS', minor: 'ARCHIVING' });
  });
});

describe('input formats of the listed files', () => {
  // The same rule as the engine's: a name without an extension is its own format, so a batch
  // the picker calls mixed is the batch the converter treats as mixed.
  it.each([
    [
      ['b.PNG', 'a.png', 'c.Mp3'],
      ['mp3', 'png'],
    ],
    [
      ['README', 'LICENSE'],
      ['license', 'readme'],
    ],
    [
      ['.bashrc', 'x.tar.gz'],
      ['.bashrc', 'gz'],
    ],
    [['a\\b.jpg'], ['jpg']],
  ])('of %j are %j', (names, formats) => {
    expect(inputFormats(names)).toEqual(formats);
  });
});
