import { describe, expect, it } from 'vitest';
import { editorReducer, initialEditor, type EditorAction, type EditorState } from './editorState';

const run = (actions: EditorAction[], from: EditorState = initialEditor) => actions.reduce(editorReducer, from);

describe('the editor reducer', () => {
  it('starts with the After side heard, the split in the middle and nothing learnt', () => {
    expect(initialEditor).toMatchObject({ mode: null, ratio: null, split: 50, listen: 'after', audioView: 'Waveform', size: null, duration: null });
    expect(initialEditor.position).toBeUndefined();
  });

  it.each<[string, EditorAction[], Partial<EditorState>]>([
    ['a frame size', [{ type: 'frame', size: { width: 640, height: 480 } }], { size: { width: 640, height: 480 } }],
    ['a duration', [{ type: 'duration', seconds: 12.5 }], { duration: 12.5 }],
    ['a mode', [{ type: 'choose', choice: { mode: 'trim' } }], { mode: 'trim' }],
    [
      'leaving a mode',
      [
        { type: 'choose', choice: { mode: 'crop' } },
        { type: 'choose', choice: { mode: null } },
      ],
      { mode: null },
    ],
    ['an aspect ratio', [{ type: 'choose', choice: { ratio: 4 / 3 } }], { ratio: 4 / 3 }],
    ['the split at an edge', [{ type: 'choose', choice: { split: 0 } }], { split: 0 }],
    ['the side heard', [{ type: 'choose', choice: { listen: 'before' } }], { listen: 'before' }],
    ['the drawing of sound', [{ type: 'choose', choice: { audioView: 'Meters' } }], { audioView: 'Meters' }],
    [
      'one choice without touching the others',
      [
        { type: 'choose', choice: { split: 20, listen: 'before' } },
        { type: 'choose', choice: { ratio: 1 } },
      ],
      { split: 20, listen: 'before', ratio: 1 },
    ],
    [
      'a seek, however small',
      [
        { type: 'seek', seconds: 3 },
        { type: 'seek', seconds: 3.1 },
      ],
      { position: 3.1 },
    ],
  ])('keeps %s', (_name, actions, expected) => {
    expect(run(actions)).toMatchObject(expected);
  });

  it('forgets what it learnt of the old source, and its mode, on a new one; the comparison choices stay', () => {
    const state = run([
      { type: 'frame', size: { width: 640, height: 480 } },
      { type: 'duration', seconds: 12 },
      { type: 'choose', choice: { mode: 'crop', ratio: 16 / 9, split: 30, listen: 'before', audioView: 'Spectrogram' } },
      { type: 'seek', seconds: 4 },
      { type: 'source' },
    ]);
    expect(state).toMatchObject({
      size: null,
      duration: null,
      mode: null,
      ratio: null,
      split: 30,
      listen: 'before',
      audioView: 'Spectrogram',
      position: 4,
    });
  });

  it.each<[string, number | undefined, number, number]>([
    ['takes the first position playback reports', undefined, 0.2, 0.2],
    ['keeps its position for a small move', 4, 4.49, 4],
    ['keeps its position for a small move back', 4, 3.6, 4],
    ['follows a move of half a second', 4, 4.5, 4.5],
    ['follows a jump back', 4, 1, 1],
  ])('playback moving on %s', (_name, position, seconds, expected) => {
    expect(run([{ type: 'follow', seconds }], { ...initialEditor, position }).position).toBe(expected);
  });

  it('returns the same state when a follow changes nothing, so the view does not render again', () => {
    const state = { ...initialEditor, position: 4 };
    expect(editorReducer(state, { type: 'follow', seconds: 4.2 })).toBe(state);
  });
});
