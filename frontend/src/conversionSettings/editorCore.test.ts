import { describe, expect, test } from 'vitest';
import { describeCompressionControl, compressionStrengthArgs } from '../compression/strength';
import { tracingPresetArgs } from '../settings/tracing';
import {
  argsOf,
  clearAll,
  editField,
  effectiveSettings,
  emptyEditor,
  foldCrop,
  foldTrim,
  normaliseForOutput,
  syncStructure,
  type EditContext,
  type EditorState,
} from './editorCore';

const state = (argsString: string, settings: EditorState['settings'] = {}): EditorState => ({ ...emptyEditor, argsString, settings });
const video: EditContext = { inputFormat: 'mp4', outputFormat: 'mp4', fileType: 'video' };

describe('rate modes', () => {
  test.each([
    ['crf replaces a bitrate', '-b:v 2000k', { 'b:v': '2000k' }, 'crf', 28, '-crf 28', 'b:v'],
    ['a bitrate replaces crf', '-crf 28', { crf: 28 }, 'b:v', '3000k', '-b:v 3000k', 'crf'],
  ])('%s', (_, args, settings, key, value, expected, gone) => {
    const next = editField(state(args, settings), key, value, video);
    expect(next.argsString).toBe(expected);
    expect(next.settings).not.toHaveProperty(gone);
    const effective = effectiveSettings(next, 'mp4');
    expect(effective).not.toHaveProperty(gone);
  });

  test('crf 0 under a CRF control writes the lossless strength instead', () => {
    const control = describeCompressionControl('mp4', { inputFormat: 'mp4', args: [] })!;
    expect(control.key).toBe('crf');
    const next = editField(state('-crf 23 -preset slow'), 'crf', 0, { ...video, control });
    expect(argsOf(next)).toEqual(['-preset', 'slow', ...compressionStrengthArgs(control, 0)]);
  });

  test('an option missing from the arguments is unset even when stored', () => {
    expect(effectiveSettings(state('', { crf: 30, 'c:v': 'libx264' }), 'mp4')).toEqual({ 'c:v': 'libx264' });
  });
});

describe('codec changes', () => {
  test.each([
    ['drops a pixel format the new encoder cannot write', '-c:v libx265 -pix_fmt yuv444p12le', 'libx264', false],
    ['keeps one it can write', '-c:v libx265 -pix_fmt yuv420p', 'libx264', true],
  ])('%s', (_, args, codec, kept) => {
    const next = editField(state(args, { pix_fmt: args.split(' ').pop()! }), 'c:v', codec, video);
    expect(argsOf(next).includes('-pix_fmt')).toBe(kept);
    expect('pix_fmt' in next.settings).toBe(kept);
    expect(argsOf(next)).toContain(codec);
  });

  test('a value equal to the source counts as leaving it to the source', () => {
    const next = editField(state('-c:v libx265'), 'c:v', 'libx264', { ...video, inherited: { 'c:v': 'libx264' } });
    expect(argsOf(next)).not.toContain('-c:v');
  });
});

describe('crop folding', () => {
  const crop = { width: 640, height: 480, x: 10, y: 20 };
  test.each([
    ['joins a scale-only chain', '-vf scale=1280:-2', crop, '-vf scale=1280:-2,crop=640:480:10:20'],
    ['replaces an earlier crop in place', '-vf crop=10:10:0:0,scale=320:-2', crop, '-vf crop=640:480:10:20,scale=320:-2'],
    ['leaves the rest of the chain when removed', '-vf scale=1280:-2,crop=640:480:10:20', null, '-vf scale=1280:-2'],
    ['removes -vf when only the crop was in it', '-an -vf crop=640:480:10:20', null, '-an'],
    ['does not split inside quotes', '-vf "scale=w=\'min(640,iw)\':h=-2"', crop, '-vf "scale=w=\'min(640,iw)\':h=-2,crop=640:480:10:20"'],
  ])('%s', (_, args, rect, expected) => {
    expect(foldCrop(state(args), rect).argsString).toBe(expected);
  });

  test('the stored vf follows', () => {
    expect(foldCrop(state(''), crop).settings.vf).toBe('crop=640:480:10:20');
    expect(foldCrop(state('-vf crop=1:1:0:0', { vf: 'crop=1:1:0:0' }), null).settings).not.toHaveProperty('vf');
  });
});

describe('trim folding', () => {
  test.each([
    ['a range', { start: 1.5, duration: 2 }, '-ss 1.5 -t 2', '00:00:01.500', '00:00:02'],
    ['a range given by its end', { start: 0, end: 65 }, '-t 65', '00:00:00', '00:01:05'],
    ['no trim', null, '-crf 23', '', ''],
  ])('%s', (_, trim, args, ss, t) => {
    const next = foldTrim(state('-ss 9 -crf 23 -t 1'), trim);
    expect(next.argsString).toBe(args === '-crf 23' ? '-crf 23' : `-crf 23 ${args}`);
    expect([next.settings.ss, next.settings.t]).toEqual([ss, t]);
  });
});

describe('structure sync', () => {
  const sync = (from: EditorState, inputFormats: string[], outputFormat?: string) => syncStructure(from, { inputFormats, outputFormat });

  test.each([
    ['the first pair adopts its defaults', [state(''), ['mp4'], 'png'], '-ss 0 -frames:v 1'],
    ['the first pair without defaults keeps what is there', [state('-crf 28'), ['mp4'], 'mp4'], '-crf 28'],
  ] as const)('%s', (_, [from, inputs, output], expected) => {
    expect(sync(from, [...inputs], output).argsString).toBe(expected);
  });

  test('other fields reset, the same fields keep the user arguments', () => {
    const wav = sync(state(''), ['wav'], 'mp3');
    const edited = { ...wav, argsString: '-b:a 192k' };
    expect(sync(edited, ['flac'], 'mp3').argsString).toBe('-b:a 192k');
    const mp4 = { ...sync(state(''), ['mp4'], 'mp4'), argsString: '-crf 28' };
    expect(sync(mp4, ['mov'], 'mp4').argsString).toBe('');
    const png = { ...sync(state(''), ['png'], 'webp'), argsString: '-quality 80' };
    expect(sync(png, ['png'], 'jpg').argsString).toBe('-background white -flatten');
  });

  test('same fields swap the options scenarios own and keep the rest', () => {
    const png = { ...sync(state(''), ['mp4'], 'png'), argsString: '-frames:v 1 -update 1 -q:v 3' };
    expect(sync(png, ['mp4'], 'jpg').argsString).toBe('-frames:v 1 -q:v 3 -ss 0');
  });

  test('a batch clears once per batch key and marks the category mixed', () => {
    const first = sync(state('-crf 28'), ['mp4', 'mov'], 'mp4');
    expect(first.argsString).toBe('');
    expect(first.lastCategory).toBe('__mixed__');
    expect(sync({ ...first, argsString: '-an' }, ['mp4', 'mov'], 'mp4').argsString).toBe('-an');
  });

  test('without an output the last structure is forgotten', () => {
    const known = sync(state(''), ['wav'], 'mp3');
    expect(sync(known, ['wav']).lastCategory).toBeUndefined();
  });
});

test.each([
  ['gif', '-r 15 -quality 80 -an', '-r 15 -an'],
  ['webp', '-quality 80', '-quality 80'],
])('output %s: -quality is kept only where it means something', (output, args, expected) => {
  expect(normaliseForOutput(state(args), output).argsString).toBe(expected);
});

test('Clear All empties settings and arguments', () => {
  expect(clearAll(state('-crf 1', { crf: 1 }))).toMatchObject({ argsString: '', settings: {} });
});

describe('field edits', () => {
  const image: EditContext = { inputFormat: 'png', outputFormat: 'jpg', fileType: 'image' };
  test.each([
    ['"Custom" takes the option out until its own value comes', state('-ar 44100 -an'), 'ar', 'Custom', video, '-an', { ar: 'Custom' }],
    [
      'a "_custom" field writes the option it completes',
      state('-an', { sample_fmt: 'Custom' }),
      'sample_fmt_custom',
      's24',
      video,
      '-an -sample_fmt s24',
      { sample_fmt: 'Custom', sample_fmt_custom: 's24' },
    ],
    [
      'a custom background keeps the colour chosen before',
      state('-background white -flatten', { background_custom: '#123456' }),
      'background',
      'custom',
      image,
      '-flatten -background #123456',
      { background: 'custom', background_custom: '#123456' },
    ],
    [
      'a custom background starts white',
      state('-background black'),
      'background',
      'custom',
      image,
      '-background #FFFFFF',
      { background: 'custom', background_custom: '#FFFFFF' },
    ],
    [
      'the colour field writes the background itself',
      state('-background #FFFFFF', { background: 'custom' }),
      'background_custom',
      '#00FF00',
      image,
      '-background #00FF00',
      { background: 'custom', background_custom: '#00FF00' },
    ],
    [
      'a codec without presets drops the preset',
      state('-c:v libx264 -preset slow', { preset: 'slow' }),
      'c:v',
      'mpeg4',
      video,
      '-c:v mpeg4',
      { 'c:v': 'mpeg4' },
    ],
  ] as const)('%s', (_, from, key, value, context, args, settings) => {
    const next = editField(from, key, value, context);
    expect(next.argsString).toBe(args);
    expect(next.settings).toEqual(settings);
  });

  test.each([
    ['a known preset', 'photo', 'photo'],
    ['an unknown name means balanced', 'nonsense', 'balanced'],
  ])('tracing preset: %s replaces settings and arguments', (_, chosen, used) => {
    const next = editField(state('-vectorize_filter_speckle 12', { vectorize_filter_speckle: 12, stray: 1 }), 'vectorize_preset', chosen, {
      inputFormat: 'png',
      outputFormat: 'svg',
    });
    expect(argsOf(next)).toEqual(tracingPresetArgs(used));
    expect(next.settings).not.toHaveProperty('stray');
    // Every stored value sits under the key of the field that shows it.
    for (const [key, value] of Object.entries(next.settings)) expect(argsOf(next)[argsOf(next).indexOf(`-${key}`) + 1]).toBe(String(value));
  });
});
