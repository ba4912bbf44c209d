import { describe, expect, test } from 'vitest';
import { applySettingToArgs } from '../settings/args';
import { parseArgumentText } from '../settings/argumentText';
import { effectiveSettings, emptyEditor, type EditorState } from './editorCore';
import { adoptExternalEdit, isNewEdit } from './externalEdit';

const state = (argsString: string, settings: EditorState['settings'] = {}): EditorState => ({ ...emptyEditor, argsString, settings });
const args = (text: string) => parseArgumentText(text);

describe('adopting an editor’s argument list', () => {
  test.each([
    [
      'a new strength replaces the stored crf',
      '-crf 23 -preset slow',
      { crf: '23', preset: 'slow' },
      '-preset slow -crf 30',
      { crf: '30', preset: 'slow' },
    ],
    ['switching to a bitrate drops the crf', '-crf 23', { crf: '23' }, '-b:v 2000k', { 'b:v': '2000k' }],
    ['a removed flag loses its stored value', '-an -crf 23', { an: true, crf: '23' }, '-crf 23', { crf: '23' }],
    ['an added flag is stored as set', '', {}, '-an', { an: true }],
    ['trim seconds are stored as timecodes', '', {}, '-ss 12.5 -t 3', { ss: '00:00:12.500', t: '00:00:03' }],
    ['an untouched time keeps its stored form', '-ss 1', { ss: '00:00:01' }, '-ss 1 -crf 28', { ss: '00:00:01', crf: '28' }],
    ['a changed crop is stored in the filter', '-vf crop=10:10:0:0', { vf: 'crop=10:10:0:0' }, '-vf crop=20:20:5:5', { vf: 'crop=20:20:5:5' }],
    ['a removed option takes its companion along', '-r 24', { r: 'Custom', r_custom: '24' }, '', {}],
    [
      'a custom choice keeps its choice and its companion takes the value',
      '-background #FF0000',
      { background: 'custom', background_custom: '#FF0000', vectorize_preset: 'balanced' },
      '-background #00FF00',
      { background: 'custom', background_custom: '#00FF00', vectorize_preset: 'balanced' },
    ],
  ])('%s', (_, before, stored, edited, expected) => {
    const next = adoptExternalEdit(state(before, stored), args(edited), 'mp4');
    expect(next.argsString).toBe(edited);
    expect(next.settings).toEqual(expected);
  });

  test('image compression is read back from the list the slider wrote', () => {
    const written = (n: number) => applySettingToArgs([], 'compression', n, { outputFormat: 'webp' });
    const before = state(written(20).join(' '), { compression: 20 });
    const next = adoptExternalEdit(before, written(60), 'webp');
    expect(next.settings.compression).toBe(60);
    expect(next.settings).toEqual(effectiveSettings(next, 'webp'));
  });

  test('settings the list does not name survive, whatever the edit', () => {
    const next = adoptExternalEdit(state('-crf 23', { crf: '23', pix_fmt: 'Custom' }), args('-crf 40'), 'mp4');
    expect(next.settings).toEqual({ crf: '40', pix_fmt: 'Custom' });
  });
});

test.each([
  [null, undefined, false],
  [undefined, 'a', false],
  [{ id: 'a', args: [] }, 'a', false],
  [{ id: 'b', args: [] }, 'a', true],
  [{ id: 'a', args: [] }, undefined, true],
])('edit %j after %s is new: %s', (edit, lastId, expected) => {
  expect(isNewEdit(edit, lastId)).toBe(expected);
});
