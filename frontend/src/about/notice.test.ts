import { expect, test } from 'vitest';
import { readFileSync } from 'node:fs';
import { copyrightLine, debianCopyright, NOTICE_LICENCES, noticeComponentsText, noticePath } from '../../scripts/gen-notice.mjs';
import { LICENCE_ENTRIES, licenceText, NOTICE_LINKED, NOTICE_WEB } from './notice';

// Each entry must open the published text it names, not a neighbour's.
const opening: Record<string, RegExp> = {
  'lgpl-2.1': /GNU LESSER GENERAL PUBLIC LICENSE\s+Version 2\.1/,
  'lgpl-3.0': /GNU LESSER GENERAL PUBLIC LICENSE\s+Version 3,/,
  'gpl-2.0': /GNU GENERAL PUBLIC LICENSE\s+Version 2,/,
  'gpl-3.0': /GNU GENERAL PUBLIC LICENSE\s+Version 3,/,
  imagemagick: /ImageMagick/,
  mit: /^MIT License/,
  'apache-2.0': /Apache License\s+Version 2\.0/,
  'mpl-2.0': /Mozilla Public License Version 2\.0/,
};

test.each(LICENCE_ENTRIES.map((entry) => [entry.title, entry.file]))('%s opens its published text', async (_title, file) => {
  const text = await licenceText(file);
  expect(text).toMatch(opening[file]!);
  expect(text.length).toBeGreaterThan(1000);
});

test('an unknown licence fails instead of showing nothing', async () => {
  await expect(licenceText('unknown')).rejects.toThrow('No licence text named unknown');
});

test('the credited components are what the bundle and the program use (node scripts/gen-notice.mjs)', () => {
  expect(readFileSync(noticePath, 'utf8')).toBe(noticeComponentsText());
  const linked = NOTICE_LINKED.map((item) => item.name);
  expect(linked).toEqual(expect.arrayContaining(['libarchive', 'unarr', 'OpenSSL', 'WebKitGTK', 'zlib']));
  const web = NOTICE_WEB.map((item) => item.name);
  expect(web).toEqual(expect.arrayContaining(['react 18.3.1', 'pdfjs-dist 4.6.82', '@jsquash/webp 1.5.0']));
  // Nothing the build does not contain: no tracing library, no FFmpeg WebAssembly core.
  expect([...linked, ...web].filter((name) => /trac|opencv|ffmpeg/i.test(name))).toEqual([]);
  expect([...NOTICE_LINKED, ...NOTICE_WEB].filter((item) => !item.licence || item.licence === 'UNKNOWN')).toEqual([]);
});

test('every component under an MIT- or BSD-style licence carries its copyright lines', () => {
  const all = [...NOTICE_LINKED, ...NOTICE_WEB];
  expect(all.filter((item) => NOTICE_LICENCES.test(item.licence) && !item.copyright?.length).map((item) => item.name)).toEqual([]);
  expect(all.flatMap((item) => item.copyright ?? []).filter((line) => !/^(Copyright|COPYRIGHT|\(c\)|©)/i.test(line))).toEqual([]);
  const of = (name: string) => all.find((item) => item.name === name)?.copyright ?? [];
  expect(of('react 18.3.1')).toEqual(['Copyright (c) Facebook, Inc. and its affiliates.']);
  expect(of('libarchive').some((line) => line.includes('Tim Kientzle'))).toBe(true);
  expect(of('WebKitGTK').length).toBeGreaterThan(10);
});

test("copyright lines are the statements, not the licences' words about them", () => {
  expect(
    [
      'Copyright (c) 2019, kenjiuno',
      ' * (C) 2003 Tim Kientzle',
      '## Copyright',
      'The above copyright notice and this permission notice shall be included',
      'copyright license to reproduce, prepare Derivative Works of,',
      '(c) You must retain, in the Source form of any Derivative Works',
      'Copyright [yyyy] [name of copyright owner]',
      ' Copyright (C) 2007 Free Software Foundation, Inc. <http://fsf.org/>',
      'Copyright (c) 2013 Julian Gruber &lt;julian@example.com&gt;',
    ].map(copyrightLine),
  ).toEqual([
    'Copyright (c) 2019, kenjiuno',
    '(C) 2003 Tim Kientzle',
    null,
    null,
    null,
    null,
    null,
    null,
    'Copyright (c) 2013 Julian Gruber <julian@example.com>',
  ]);
  const dep5 = [
    'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/',
    '',
    'Files: *',
    'Copyright: 2001 Ann Author',
    ' (c) 2002 Bob Builder',
    'License: LGPL-2.1+',
    '',
    'Files: Source/bsd/*',
    'Copyright:',
    ' 2005 Carol Coder',
    ' .',
    ' © 2006 Dan Dev',
    'License: BSD-2-clause',
    '',
    'Files: debian/*',
    'Copyright: 2010 The Packager',
    'License: BSD-2-clause',
  ].join('\n');
  expect(debianCopyright(dep5)).toEqual(['Copyright 2005 Carol Coder', '© 2006 Dan Dev']);
  expect(debianCopyright(dep5.replace('BSD-2-clause\n\nFiles: debian', 'GPL-2\n\nFiles: debian'))).toEqual([
    'Copyright 2001 Ann Author',
    'Copyright (c) 2002 Bob Builder',
    'Copyright 2005 Carol Coder',
    '© 2006 Dan Dev',
  ]);
});
