import { expect, it } from 'vitest';
import { distinctFormats, fileFormat } from './fileFormat';

it.each([
  ['Holiday.Photo.JPG', 'jpg'],
  ['README', 'readme'],
  ['archive.', ''],
  ['.bashrc', '.bashrc'],
  ['a\\b.PNG', 'png'],
  [undefined, ''],
  [null, ''],
])('the format of %s is "%s"', (name, format) => {
  expect(fileFormat({ name })).toBe(format);
});

it('gives the distinct formats of files, sorted', () => {
  expect(distinctFormats([{ name: 'b.PNG' }, { name: 'a.mp3' }, { name: 'c.png' }])).toEqual(['mp3', 'png']);
});
