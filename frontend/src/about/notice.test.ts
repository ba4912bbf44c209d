import { expect, test } from 'vitest';
import { readFileSync } from 'node:fs';
import { noticeComponentsText, noticePath } from '../../scripts/gen-notice.mjs';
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
