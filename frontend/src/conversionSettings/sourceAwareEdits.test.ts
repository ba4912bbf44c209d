import { describe, expect, test } from 'vitest';
import type { SourceMediaInfo } from '../compression/sourceHeaders';
import { argsOf, editField, emptyEditor, type EditorState } from './editorCore';
import { editContextFor, pruneInherited, type SourceSelection } from './sourceAwareEdits';

// An H.264 phone clip as the header reader gives it.
const clip: SourceMediaInfo = {
  codec: 'h264',
  audioCodec: 'aac',
  values: {
    'c:v': 'libx264',
    pix_fmt: 'yuv420p',
    s: '1920x1080',
    r: '30',
    'b:v': '8800',
    acodec: 'aac',
    ar: '48000',
    ac: '2',
    t: '00:01:02.50',
    ss: '00:00:00',
  },
  diagnostic: '',
};
const state = (argsString: string, settings: EditorState['settings'] = {}): EditorState => ({ ...emptyEditor, argsString, settings });
const mp4: SourceSelection = { inputFormats: ['mp4'], outputFormat: 'mp4', fileType: 'video', medias: [clip] };

describe('pruning what the source gives anyway', () => {
  test('options equal to the source go, with their stored settings; bitrates and the rest stay', () => {
    const before = state('-c:v libx264 -pix_fmt yuv420p -crf 28 -r 30.0 -ar 48000 -b:a 192k -b:v 8800k', {
      'c:v': 'libx264',
      pix_fmt: 'yuv420p',
      r: 30,
      crf: 28,
      ar: '48000',
    });
    const after = pruneInherited(before, mp4);
    expect(after.argsString).toBe('-crf 28 -b:a 192k -b:v 8800k');
    expect(after.settings).toEqual({ crf: 28 });
  });

  test.each([
    ['no media yet', state('-c:v libx264'), { ...mp4, medias: [] }],
    ['nothing equal to the source', state('-c:v libx265 -r 25'), mp4],
    ['no target', state('-c:v libx264'), { ...mp4, outputFormat: undefined }],
  ])('%s leaves the state as it is', (_, from, selection) => {
    expect(pruneInherited(from, selection)).toBe(from);
  });

  test('two sources that differ inherit nothing', () => {
    const other = { ...clip, values: { ...clip.values, r: '25' } };
    expect(pruneInherited(state('-r 30'), { ...mp4, medias: [clip, other] }).argsString).toBe('-r 30');
  });
});

describe('edits that know the source', () => {
  const edit = (from: EditorState, key: string, value: string, selection = mp4) => editField(from, key, value, editContextFor(from, selection)!);

  test.each([
    ['choosing the source’s codec leaves it to the source', '-c:v libx265 -crf 28', 'c:v', 'libx264', '-crf 28'],
    ['choosing the source’s pixel format leaves it to the source', '-pix_fmt yuv444p', 'pix_fmt', 'yuv420p', ''],
    ['a frame rate equal in number counts as the same', '-r 25', 'r', '30.000', ''],
    ['a different value is written', '-r 25', 'r', '24', '-r 24'],
    ['back to the source codec drops a pixel format it cannot write', '-c:v libx265 -pix_fmt yuv444p12le', 'c:v', '', ''],
  ])('%s', (_, args, key, value, expected) => {
    expect(edit(state(args), key, value).argsString).toBe(expected);
  });

  test('the first GIF frame keeps "-update" beside the frame count', () => {
    const gif: SourceSelection = { inputFormats: ['gif'], outputFormat: 'png', medias: [] };
    expect(editContextFor(state(''), gif)!.frameUpdate).toBe(true);
    expect(argsOf(edit(state(''), 'frames:v', '1', gif))).toEqual(['-frames:v', '1', '-update', '1']);
    expect(editContextFor(state(''), { ...gif, inputFormats: ['mp4'] })!.frameUpdate).toBe(false);
  });

  test('without a target there is nothing to edit against', () => {
    expect(editContextFor(state(''), { ...mp4, outputFormat: undefined })).toBeUndefined();
  });
});
