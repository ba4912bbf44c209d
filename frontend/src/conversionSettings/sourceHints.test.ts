import { describe, expect, test } from 'vitest';
import type { SettingDefinition } from '../settings/types';
import { panelView } from './fields';
import { rateClear, sliderHasAuto, sourceHint } from './sourceHints';
import type { SettingsWindowData } from './settingsWindow';

const dropdown = (extra: Partial<SettingDefinition>): SettingDefinition => ({ key: 'ar', type: 'dropdown', options: ['44100', '48000'], ...extra });
const slider = (extra: Partial<SettingDefinition>): SettingDefinition => ({ key: 'r', type: 'slider', min: 1, max: 60, ...extra });

describe('the source line under a field', () => {
  test.each([
    ['no source value', dropdown({}), undefined, undefined],
    ['files that differ', dropdown({ sourceVaries: true }), undefined, { kind: 'varies' }],
    ['inherited and left empty', dropdown({ sourceValue: '48000', inheritedValue: '48000' }), '', { kind: 'same' }],
    ['inherited but overridden', dropdown({ sourceValue: '48000', inheritedValue: '48000' }), '44100', { kind: 'reset', value: '', shown: '48000' }],
    ['offered and different', dropdown({ sourceValue: '44100' }), '48000', { kind: 'reset', value: '44100', shown: '44100' }],
    ['offered and already chosen', dropdown({ sourceValue: '44100' }), '44100', { kind: 'source', shown: '44100' }],
    ['not offered', dropdown({ sourceValue: '22050' }), '', { kind: 'source', shown: '22050' }],
    ['inside the slider range', slider({ sourceValue: '30' }), 24, { kind: 'reset', value: '30', shown: '30' }],
    ['equal in number only', slider({ key: 'r', sourceValue: '30' }), '30.0', { kind: 'source', shown: '30' }],
    ['outside the slider range', slider({ sourceValue: '120' }), 24, { kind: 'source', shown: '120' }],
    [
      'a size',
      { key: 's', type: 'text', sourceValue: '1920x1080' } as SettingDefinition,
      '',
      { kind: 'reset', value: '1920x1080', shown: '1920 × 1080' },
    ],
  ])('%s', (_name, definition, value, hint) => {
    expect(sourceHint(definition, value)).toEqual(hint);
  });
});

test.each([
  ['crf', 23, { value: 'CRF', value2: 'bitrate' }],
  ['b:v', '2000k', { value: 'bitrate', value2: 'CRF' }],
  ['crf', '', undefined],
  ['b:a', '128k', undefined],
])('%s set to %j clears with %j', (key, value, clear) => expect(rateClear(key, value)).toEqual(clear));

test.each([
  ['no default', slider({}), undefined, true],
  ['a default', slider({ default: 30 }), undefined, false],
  ['an inherited value', slider({ inheritedValue: '25' }), undefined, false],
  ['the compression tool default without a value', slider({ key: 'crf', default: 23 }), { key: 'crf', usingDefault: true }, true],
  ['a compression default in use', slider({ key: 'crf', default: 23 }), { key: 'crf', usingDefault: true, defaultValue: 23 }, false],
  ['not a slider', dropdown({}), undefined, false],
])('a slider with %s has an Auto position: %s', (_name, definition, control, auto) => {
  expect(sliderHasAuto(definition, control)).toBe(auto);
});

test('the settings window learns the source of an MP4 from the mirrored media', () => {
  const data: SettingsWindowData = {
    context: 'c',
    props: {
      fileType: 'video',
      inputFormat: 'mp4',
      inputFormats: ['mp4'],
      outputFormat: 'mkv',
      cropSettings: null,
      trimSettings: null,
      sourceMetadata: [
        { codec: 'h264', audioCodec: 'aac', values: { 'c:v': 'libx264', acodec: 'aac', s: '1280x720', r: '25', ar: '48000' }, encoderPixels: null },
      ],
    },
    settings: {},
    argsString: '',
    windowTitle: '',
  };
  const fields = panelView(data, 'video').conversion;
  const codec = fields.find((f) => f.definition.key === 'c:v');
  expect(codec?.definition.defaultLabel).toBe('H.264');
  expect(codec?.hint).toEqual({ kind: 'same' });
  expect(fields.find((f) => f.definition.key === 's')?.definition.defaultLabel).toBe('1280 × 720');
  expect(fields.slice(0, 4).map((f) => f.definition.key)).toEqual(['c:v', 'acodec', 's', 'r']);
  const without = panelView({ ...data, props: { ...data.props, sourceMetadata: [] } }, 'video').conversion;
  expect(without.find((f) => f.definition.key === 'c:v')?.hint).toBeUndefined();
});
