import { describe, expect, test } from 'vitest';
import type { SourceMediaInfo } from '../compression/sourceHeaders';
import { emptyEditor, syncStructure } from './editorCore';
import { quickStripRows, readStripLimit, snapToPoint, stripMaxHeight, type StripRow } from './quickStrip';

// The strip of a pair as the converter holds it right after choosing the target.
function strip(inputFormats: string[], outputFormat: string, extra: { args?: string; visible?: string; medias?: SourceMediaInfo[] } = {}) {
  const state = syncStructure(emptyEditor, { inputFormats, outputFormat });
  return quickStripRows({
    inputFormats,
    outputFormat,
    settings: state.settings,
    argsString: extra.args ?? state.argsString,
    visibleCompressionControl: extra.visible,
    medias: extra.medias,
  });
}

const brief = (row: StripRow) =>
  row.kind === 'warning'
    ? `warning ${row.text}`
    : `${row.kind} ${row.definition.key}${row.kind === 'slider' ? ` @${row.position}${row.region ? ` ${row.region.label}` : ''}` : ''}`;

const media = (t: string): SourceMediaInfo => ({ values: { t, ss: '00:00:00', 'c:v': 'libx264' }, diagnostic: '' });

describe('rows of the strip', () => {
  test.each([
    ['a video target shows its CRF slider', ['mp4'], 'mp4', {}, ['slider crf @23']],
    ['the slider the editor already shows is left out', ['mp4'], 'mp4', { visible: 'crf' }, []],
    ['PNG shows the effort default on the 0–100 scale', ['jpg'], 'png', {}, ['slider compression @67']],
    ['WebP shows its quality default turned round', ['jpg'], 'webp', {}, ['slider compression @25']],
    ['any shown image control covers every image compression key', ['jpg'], 'png', { visible: 'compression_level' }, []],
    ['a video frame with the slider shown elsewhere keeps only the frame time', ['mp4'], 'png', { visible: 'compression_level' }, ['compact ss']],
    ['ico offers its size with "Default" first', ['png'], 'ico', {}, ['dropdown resize']],
    ['a check box carries its warning', ['eml'], 'pdf', {}, ['checkbox downloadImages', 'warning ⚠️ Only enable if you trust the email source']],
    ['drop-downs become compact rows', ['gif'], 'gif', {}, ['slider r @15', 'compact vf_scale']],
    ['a value in a labelled band shows its label', ['pdf'], 'pdf', {}, ['slider compressionLevel @3 Lossy']],
    ['the band follows the arguments', ['pdf'], 'pdf', { args: '-compressionLevel 1' }, ['slider compressionLevel @1 Lossless']],
    ['a batch keeps the shared control', ['wav', 'mp4'], 'mp3', {}, ['slider b:a @192']],
    ['documents have no strip', ['md'], 'html', {}, []],
  ] as const)('%s', (_, inputs, output, extra, expected) => {
    const result = strip([...inputs], output, extra);
    expect(result.rows.map(brief)).toEqual(expected);
    expect(result.shown).toBe(expected.length > 0);
  });

  test('the frame-time row reads its value from the arguments and is labelled for the strip', () => {
    const [row] = strip(['mp4'], 'png', { visible: 'compression_level', args: '-ss 2.5 -frames:v 1' }).rows;
    expect(row).toMatchObject({ kind: 'compact', label: 'Frame time (seconds)', value: '2.5' });
  });

  test('start and duration end at the shortest source', () => {
    const rows = strip(['mp4', 'mov'], 'gif', { medias: [media('00:00:10'), media('00:00:04.5')] }).rows;
    const bounds = rows.filter((r) => r.kind !== 'warning' && (r.definition.key === 'ss' || r.definition.key === 't'));
    expect(bounds.map((r) => (r.kind === 'warning' ? 0 : r.definition.max))).toEqual([4.5, 4.5]);
    // A source without a duration leaves the bounds as they are.
    const unknown = strip(['mp4', 'mov'], 'gif', { medias: [media('00:00:10'), { values: {}, diagnostic: '' }] }).rows;
    expect(unknown.filter((r) => r.kind !== 'warning' && r.definition.key === 't').map((r) => (r.kind === 'warning' ? 0 : r.definition.max))).toEqual(
      [60],
    );
  });

  test('ico sizes: the empty choice reads "Default" and a stored size is selected', () => {
    const row = quickStripRows({ inputFormats: ['png'], outputFormat: 'ico', settings: {}, argsString: '-resize 32x32' }).rows[0]!;
    expect(row.kind).toBe('dropdown');
    if (row.kind !== 'dropdown') return;
    expect(row.choices.slice(0, 2)).toEqual([
      { value: '', label: 'Default' },
      { value: '16x16', label: '16x16' },
    ]);
    expect(row.value).toBe('32x32');
  });

  test('an empty slider number shows the default, a typed one its value', () => {
    const slider = (args: string) => strip(['mp4'], 'mp4', { args }).rows[0] as Extract<StripRow, { kind: 'slider' }>;
    expect(slider('').number).toBeUndefined();
    expect(slider('-crf 30')).toMatchObject({ number: '30', position: 30 });
  });
});

describe('strip height', () => {
  test.each([
    ['two rows within the limit', [30, 60, 90], 88, 60],
    ['only the first row fits', [30, 100, 130], 88, 30],
    ['not even the first row fits', [120, 150], 88, 88],
    ['a single short row', [40], 88, 40],
    ['a larger limit shows both', [30, 100, 130], 120, 100],
    ['no rows', [], 88, undefined],
  ])('%s', (_, bottoms, limit, expected) => {
    expect(stripMaxHeight(bottoms, limit)).toBe(expected);
  });

  test.each([
    ['', 88],
    [' 120px', 120],
    ['none', 88],
  ])('limit %j reads as %d', (value, expected) => {
    expect(readStripLimit(value)).toBe(expected);
  });
});

test.each([
  [95, [100, 200], 100],
  [121, [100, 200], 121],
  [185, [100, 200], 200],
  [150, [100, 200], 150],
  [42, undefined, 42],
])('%d with snap points %j lands on %d', (value, points, expected) => {
  expect(snapToPoint(value, points)).toBe(expected);
});
