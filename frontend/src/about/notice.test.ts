import { expect, test } from 'vitest';
import { LICENCE_ENTRIES, licenceText } from './notice';

// Each entry must open the published text it names, not a neighbour's.
const opening: Record<string, RegExp> = {
  'lgpl-2.1': /GNU LESSER GENERAL PUBLIC LICENSE\s+Version 2\.1/,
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
