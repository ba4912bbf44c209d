import { describe, expect, it, vi } from 'vitest';
import { planQuickJob } from './plan';
import { EditorRequestSlot, type QuickEditRequest } from './portableQuickEditor';
import {
  cropEdit,
  finishChoice,
  firstEdits,
  frameRateFromField,
  metadataRequest,
  probeTempFiles,
  quickEditorKind,
  shownArgs,
  trimFromHost,
  withChoice,
  type QuickEditorKind,
} from './quickEditor';
import type { QuickAction, QuickJob } from './types';

const job = (action: QuickAction, files: string[]): QuickJob => ({ id: 'j', action, files });
const noDefaults = () => ({ args: [] as string[] });

describe('which editor a job opens', () => {
  it.each<[QuickAction, string[], QuickEditorKind | null]>([
    [{ action: 'crop' }, ['/a.png'], 'crop'],
    [{ action: 'trim' }, ['/a.mp3'], 'trim'],
    [{ action: 'compress', preset: 'adjust' }, ['/a.mp4'], 'compress'],
    [{ action: 'compress', preset: 'balanced' }, ['/a.mp4'], null],
    [{ action: 'convert', format: 'gif' }, ['/a.png', '/b.MOV'], 'gif'],
    // Only GIFs to GIF convert straight away.
    [{ action: 'convert', format: 'gif' }, ['/a.gif'], null],
    [{ action: 'convert', format: 'mp3' }, ['/a.mp4'], null],
  ])('%j of %j → %s', (action, files, kind) => {
    expect(quickEditorKind(job(action, files))).toBe(kind);
  });
});

describe('opening', () => {
  it('asks the probe per file whether it is timed and has pictures; a GIF set-up probes as a trim', () => {
    const files = ['/v.mp4', '/s.WAV', '/p.png', '/g.gif'];
    expect(metadataRequest('gif', files)).toEqual({ files, mode: 'trim', temporal: [true, true, false, true], video: [true, false, false, true] });
    expect(metadataRequest('crop', files)?.mode).toBe('crop');
    expect(metadataRequest('compress', files)).toBeNull();
  });

  it('starts with the whole frame, the whole length or the GIF clip read from the arguments', () => {
    const media = [{ width: 320, height: 240, duration: 25 }];
    expect(firstEdits('crop', ['/a.mp4'], media, undefined)).toEqual({ '/a.mp4': { crop: { x: 0, y: 0, width: 320, height: 240 } } });
    expect(firstEdits('trim', ['/a.mp4'], media, undefined)).toEqual({ '/a.mp4': { trim: { start: 0, end: 25 } } });
    expect(firstEdits('gif', ['/a.mp4'], media, { '/a.mp4': ['-r', '24', '-vf', 'scale=480:-1'] })).toEqual({
      '/a.mp4': { gif: { frameRate: 24, width: '480' }, trim: { start: 0, end: 10 } },
    });
    expect(() => firstEdits('gif', ['/a.mp4'], [{ duration: 0 }], undefined)).toThrow('Could not read the animation duration');
  });

  it('removes every poster and playback movie of the probe', () => {
    expect(probeTempFiles([{ poster: '/t/a.png' }, { duration: 2 }, { poster: '/t/b.png', playbackPath: '/t/b.mp4' }])).toEqual([
      '/t/a.png',
      '/t/b.png',
      '/t/b.mp4',
    ]);
  });
});

describe('the arguments the preview converts with', () => {
  const base = { path: '/in/a.mp4', source: 'mp4', target: 'mp4', compressionArgs: undefined, defaultArgsFor: noDefaults };
  it.each<[string, Parameters<typeof shownArgs>[0], string[]]>([
    ['the pair defaults untouched', { ...base, edit: undefined, defaultArgsFor: () => ({ args: ['-r', '15'] }) }, ['-r', '15']],
    [
      'the slider replaces them',
      { ...base, edit: undefined, compressionArgs: ['-crf', '30'], defaultArgsFor: () => ({ args: ['-r', '15'] }) },
      ['-crf', '30'],
    ],
    ['a trim', { ...base, edit: { trim: { start: 1, end: 3.5 } } }, ['-ss', '1', '-t', '2.5']],
    ['a crop', { ...base, edit: { crop: { x: 2, y: 4, width: 100, height: 50 } } }, ['-vf', 'crop=100:50:2:4']],
    [
      'a GIF clip and look',
      { ...base, target: 'gif', edit: { gif: { frameRate: 12, width: '320' }, trim: { start: 2, end: 5 } } },
      ['-ss', '2', '-t', '3', '-r', '12', '-vf', 'scale=320:-1'],
    ],
    // A frame rate being typed is out of range for a moment: the preview keeps the arguments.
    ['an invalid GIF look', { ...base, target: 'gif', edit: { gif: { frameRate: 2, width: '320' }, trim: { start: 2, end: 5 } } }, []],
  ])('%s', (_, input, expected) => {
    expect(shownArgs(input)).toEqual(expected);
  });
});

describe('edits from the editor', () => {
  it('reads the timeline: none is the whole length, a plain range keeps its end, a cut edit keeps its sections', () => {
    expect(trimFromHost(null, 8)).toEqual({ start: 0, end: 8 });
    expect(trimFromHost({ start: 1, duration: 2 }, 8)).toEqual({ start: 1, end: 3 });
    // The timeline reports the edited length as its duration; the end is what the range is.
    const cut = { start: 0, end: 8, removed: [{ start: 2, end: 4 }], cuts: [], speeds: [], duration: 6 };
    expect(trimFromHost(cut, 8)).toEqual({ start: 0, end: 8, removed: [{ start: 2, end: 4 }], cuts: [], speeds: [] });
  });

  it('resets a crop to the whole frame and takes an empty frame rate as 15', () => {
    expect(cropEdit(null, { width: 64, height: 48 })).toEqual({ crop: { x: 0, y: 0, width: 64, height: 48 } });
    expect(frameRateFromField('')).toBe(15);
    expect(frameRateFromField('24')).toBe(24);
  });
});

describe('finishing', () => {
  const files = ['/a.mp4', '/b.mp4'];
  it.each<[QuickEditorKind, Record<string, never> | object, string]>([
    [
      'crop',
      { '/a.mp4': { crop: { x: 0, y: 0, width: 0, height: 10 } }, '/b.mp4': { crop: { x: 0, y: 0, width: 5, height: 5 } } },
      'Choose a valid crop area',
    ],
    ['crop', { '/a.mp4': { crop: { x: 0, y: 0, width: 5, height: 5 } } }, 'Choose a valid crop area'],
    ['trim', { '/a.mp4': { trim: { start: 4, end: 4 } }, '/b.mp4': { trim: { start: 0, end: 1 } } }, 'Choose a valid trim range'],
    [
      'gif',
      {
        '/a.mp4': { gif: { frameRate: 3, width: '640' }, trim: { start: 0, end: 1 } },
        '/b.mp4': { gif: { frameRate: 15, width: '640' }, trim: { start: 0, end: 1 } },
      },
      'Choose valid GIF settings',
    ],
    [
      'gif',
      {
        '/a.mp4': { gif: { frameRate: 15, width: '800' }, trim: { start: 0, end: 1 } },
        '/b.mp4': { gif: { frameRate: 15, width: '640' }, trim: { start: 0, end: 1 } },
      },
      'Choose valid GIF settings',
    ],
  ])('%s refuses an invalid or missing edit: %j', (kind, edits, message) => {
    expect(() => finishChoice({ kind, files, edits: edits as never, compressionArgs: {} })).toThrow(message);
  });

  it('hands back strength 101, the edits and a compression list for every file', () => {
    const choice = finishChoice({ kind: 'compress', files, edits: {}, compressionArgs: { '/b.mp4': ['-crf', '30'] } });
    expect(choice).toEqual({ strength: 101, edits: {}, compressionArgs: { '/a.mp4': [], '/b.mp4': ['-crf', '30'] } });
  });
});

describe('the plan once the editor confirmed', () => {
  it('an untouched "Adjust…" converts with the pair defaults, a moved slider with its arguments', () => {
    const adjusted = withChoice(job({ action: 'compress', preset: 'adjust' }, ['/a.mp4', '/b.mp4']), {
      strength: 101,
      edits: {},
      compressionArgs: { '/a.mp4': [], '/b.mp4': ['-crf', '30'] },
    });
    expect(planQuickJob(adjusted).items.map((i) => i.extraArgs)).toEqual([[], ['-crf', '30']]);
  });

  it('a crop or trim without an edit waits for the editor; with one it carries the arguments', () => {
    expect(planQuickJob(job({ action: 'crop' }, ['/a.png'])).items[0]).toMatchObject({ needsEdit: true, extraArgs: [] });
    const cropped = job({ action: 'crop', edits: { '/a.png': { crop: { x: 1, y: 2, width: 30, height: 20 } } } }, ['/a.png']);
    expect(planQuickJob(cropped).items[0]).toMatchObject({ needsEdit: false, extraArgs: ['-vf', 'crop=30:20:1:2'] });
    const trimmed = job({ action: 'trim', edit: { trim: { start: 1.5, end: 4 } } }, ['/a.mp3']);
    expect(planQuickJob(trimmed).items[0]).toMatchObject({ needsEdit: false, extraArgs: ['-ss', '1.5', '-t', '2.5'] });
    // An edit of the other kind confirms nothing.
    const mismatched = job({ action: 'crop', edits: { '/a.png': { trim: { start: 0, end: 1 } } } }, ['/a.png']);
    expect(planQuickJob(mismatched).items[0]?.needsEdit).toBe(true);
  });

  it('a GIF set-up writes each video’s clip and look into its arguments', () => {
    const edit = { gif: { frameRate: 10, width: '0' }, trim: { start: 2, end: 5 } };
    const gif = job({ action: 'convert', format: 'gif', extraArgs: { '/a.mp4': ['-vf', 'fps=10,scale=320:-1'] }, edits: { '/a.mp4': edit } }, [
      '/a.mp4',
    ]);
    expect(planQuickJob(gif).items[0]?.extraArgs).toEqual(['-ss', '2', '-t', '3', '-r', '10', '-vf', 'fps=10']);
  });
});

describe('the open request', () => {
  const request = () =>
    ({
      job: job({ action: 'crop' }, ['/a.png']),
      labels: {},
      defaultArgsFor: noDefaults,
      resolve: vi.fn(),
      reject: vi.fn(),
    }) satisfies QuickEditRequest;

  it('refuses a second request while one is open and answers the first once', () => {
    const slot = new EditorRequestSlot();
    const first = request();
    const second = request();
    expect(slot.accept(first)).toBe(true);
    expect(slot.accept(second)).toBe(false);
    expect(second.reject).toHaveBeenCalledWith(new Error('An editor is already open in this job'));
    slot.settle(null);
    slot.settle({ strength: 101, edits: {}, compressionArgs: {} });
    expect(first.resolve).toHaveBeenCalledTimes(1);
    expect(first.resolve).toHaveBeenCalledWith(null);
    // Free again afterwards.
    expect(slot.accept(second)).toBe(true);
  });
});
