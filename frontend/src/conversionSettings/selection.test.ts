import { expect, test } from 'vitest';
import { editCapabilities, fileTypeOf } from './selection';

test.each([
  ['mp4', 'video'],
  ['gif', 'image'],
  ['wav', 'audio'],
  ['PNG', 'image'],
  ['docx', 'document'],
  ['', ''],
])('file type of %s', (format, type) => expect(fileTypeOf(format)).toBe(type));

test.each([
  [['mp4'], 'mp4', true, true],
  [['mp4'], 'gif', true, true],
  [['mp4'], 'mp3', false, true],
  [['wav'], 'mp3', false, true],
  [['png'], 'jpg', true, false],
  [['mp4', 'mov'], 'mp4', true, false],
  [['mp4'], undefined, false, false],
  [['docx'], 'pdf', false, false],
])('%j to %s: crop %s, trim %s', (inputs, target, canCrop, canTrim) => {
  expect(editCapabilities(inputs, target)).toMatchObject({ canCrop, canTrim });
});
