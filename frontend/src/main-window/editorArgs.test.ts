import { expect, test } from 'vitest';
import { editorArgsFor } from './editorArgs';

const shared = ['-crf', '28', '-vf', 'scale=640:-2'];
const own = { x: 10, y: 20, width: 300, height: 200 };

test.each([
  ['a file of a batch with its own crop previews it', 'b.mp4', own, false, ['-crf', '28', '-vf', 'scale=640:-2,crop=300:200:10:20']],
  ['a file without one previews the shared list', 'c.mp4', undefined, false, shared],
  ['a subtitle file previews the timestamps switch', 'a.srt', undefined, false, [...shared, '-subtitle-timestamps', 'false']],
])('%s', (_, name, crop, mixed, expected) => {
  expect(editorArgsFor({ name }, 'mp4', shared, { crop, mixed, includeTimestamps: false })).toEqual(expected);
});
