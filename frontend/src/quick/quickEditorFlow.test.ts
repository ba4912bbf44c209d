import { describe, expect, it } from 'vitest';
import type { FileRecord } from '../files/pathFiles';
import type { QuickEditRequest } from './portableQuickEditor';
import { editorView, initialQuickEditor, modeChange, quickEditorFlow, type QuickEditorAction, type QuickSession } from './quickEditorFlow';
import type { QuickEditorKind } from './quickEditor';
import type { QuickEdit } from './types';

/** A job over two videos of 12 s, opened for `kind`, with the edits the opening made. */
function session(kind: QuickEditorKind, edits: Record<string, QuickEdit>): QuickSession {
  const files = ['/in/a.mp4', '/in/b.mp4'];
  return {
    kind,
    files,
    records: files.map((path) => ({ path, size: 4096 }) as unknown as FileRecord),
    media: files.map(() => ({ duration: 12, width: 64, height: 48 })),
    items: Object.fromEntries(
      files.map((path) => [
        path,
        { path, inputFormat: 'mp4', target: kind === 'gif' ? 'gif' : 'mp4', compress: false, needsEdit: true, extraArgs: [] },
      ]),
    ),
    edits,
    limitBytes: 1e8,
    request: { job: { id: 'j', action: { action: 'trim' }, files }, labels: {}, defaultArgsFor: () => ({ args: [] }) } as unknown as QuickEditRequest,
  };
}

const gifEdit: QuickEdit = { gif: { frameRate: 15, width: '640' }, trim: { start: 0, end: 10 } };
const run = (opened: QuickSession, ...actions: QuickEditorAction[]) =>
  [{ type: 'opened', session: opened } as const, ...actions].reduce(quickEditorFlow, initialQuickEditor);

describe('the right-click editor', () => {
  it.each<[QuickEditorKind, string | null]>([
    ['crop', 'crop'],
    ['trim', 'trim'],
    ['gif', 'trim'],
    ['compress', null],
  ])('a %s job opens in the %s mode on its first file', (kind, mode) => {
    const state = run(session(kind, {}), { type: 'select', index: 1 }, { type: 'refused', error: 'x' });
    const again = quickEditorFlow(state, { type: 'opened', session: session(kind, {}) });
    expect(again).toMatchObject({ mode, index: 0, error: null, compression: {}, frameRateText: {} });
  });

  it('keeps the file shown inside the job', () => {
    expect([-3, 1, 9].map((index) => run(session('crop', {}), { type: 'select', index }).index)).toEqual([0, 1, 1]);
  });

  it.each<[string, QuickEditorKind, Record<string, QuickEdit>, QuickEditorAction, QuickEdit | undefined]>([
    ['a crop reset goes back to the whole frame', 'crop', {}, { type: 'crop', crop: null }, { crop: { x: 0, y: 0, width: 64, height: 48 } }],
    ['a trim of the whole length', 'trim', {}, { type: 'trim', trim: null }, { trim: { start: 0, end: 12 } }],
    [
      'a GIF’s trim keeps its look and only the clip’s ends',
      'gif',
      { '/in/b.mp4': gifEdit },
      { type: 'trim', trim: { start: 1, end: 4, cuts: [2] } },
      { gif: gifEdit.gif, trim: { start: 1, end: 4 } },
    ],
    [
      'an empty frame rate is the default',
      'gif',
      { '/in/b.mp4': { gif: { frameRate: 24, width: '640' }, trim: gifEdit.trim } },
      { type: 'frameRate', text: '' },
      gifEdit,
    ],
    ['a width', 'gif', { '/in/b.mp4': gifEdit }, { type: 'gifWidth', width: '320' }, { gif: { frameRate: 15, width: '320' }, trim: gifEdit.trim }],
    ['a frame rate outside a GIF job changes nothing', 'trim', {}, { type: 'frameRate', text: '9' }, undefined],
  ])('%s', (_, kind, edits, action, expected) => {
    const state = run(session(kind, edits), { type: 'select', index: 1 }, { type: 'refused', error: 'Choose valid GIF settings' }, action);
    expect(state.edits['/in/b.mp4']).toEqual(expected);
    expect(state.edits['/in/a.mp4']).toBeUndefined();
    if (expected) expect(state.error).toBeNull();
  });

  it('shows the frame rate as typed, and the edit’s own before anything is typed', () => {
    const opened = session('gif', { '/in/a.mp4': gifEdit });
    expect(editorView(run(opened))?.frameRateText).toBe('15');
    const typed = run(opened, { type: 'frameRate', text: '' });
    expect(editorView(typed)?.frameRateText).toBe('');
    expect(editorView(typed)?.gif).toEqual(gifEdit);
  });

  it('keeps compression arguments only for a compression job', () => {
    const args = ['-crf', '30'];
    expect(run(session('compress', {}), { type: 'compression', args }).compression).toEqual({ '/in/a.mp4': args });
    expect(run(session('trim', {}), { type: 'compression', args }).compression).toEqual({});
  });

  it.each<[QuickEditorKind, 'finish' | 'mode']>([
    ['crop', 'finish'],
    ['trim', 'finish'],
    ['gif', 'mode'],
    ['compress', 'mode'],
  ])('leaving the edit mode of a %s job means %s', (kind, expected) => {
    expect(modeChange(kind, null)).toBe(expected);
    expect(modeChange(kind, 'trim')).toBe('mode');
  });

  it('shows nothing once closed', () => {
    const closed = run(session('crop', {}), { type: 'finishing' }, { type: 'closed' });
    expect(closed).toMatchObject({ session: null, finishing: false });
    expect(editorView(closed)).toBeNull();
  });
});
