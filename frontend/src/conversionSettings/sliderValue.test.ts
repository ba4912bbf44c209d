import { describe, expect, test } from 'vitest';
import { describeCompressionControl } from '../compression/strength';
import type { SettingDefinition } from '../settings/types';
import { VP8_DEFAULT_QUALITY } from '../settings/videoRules';
import { compressionDefaultShown, shownSliderDefinition, sliderPositionOf, sliderValue, type SliderControl } from './sliderValue';

const crf: SettingDefinition = { key: 'crf', type: 'slider', min: 0, max: 51, default: 23 };
const control = (extra: Partial<SliderControl> = {}): SliderControl => ({
  key: 'crf',
  explicitLossless: false,
  usingDefault: true,
  defaultValue: 23,
  ...extra,
});

describe('slider value', () => {
  test.each([
    ['explicit lossless wins over a stored value', crf, 30, control({ explicitLossless: true, usingDefault: false }), { kind: 'value', value: 0 }],
    ['the stored value', { ...crf, inheritedValue: '18' }, 30, control(), { kind: 'value', value: 30 }],
    ['a stored bitrate with its k', { key: 'b:v', type: 'slider', min: 100, max: 50000 }, '2500k', undefined, { kind: 'value', value: 2500 }],
    ['the inherited value when nothing is stored', { ...crf, inheritedValue: '18' }, '', control(), { kind: 'value', value: 18 }],
    ['Auto while a default without value is in use', { ...crf, default: 10 }, undefined, control({ defaultValue: undefined }), { kind: 'auto' }],
    ['the default', crf, undefined, control(), { kind: 'value', value: 23 }],
    ['another key’s control has no say', { ...crf, key: 'b:a', default: '' }, undefined, control({ explicitLossless: true }), { kind: 'auto' }],
    ['Auto with nothing at all', { ...crf, default: '' }, undefined, undefined, { kind: 'auto' }],
  ] as const)('%s', (_, definition, stored, own, expected) => {
    expect(sliderValue(definition as SettingDefinition, stored, own)).toEqual(expected);
  });

  test.each([
    ['Auto below the minimum', { kind: 'auto' }, true, -1],
    ['Auto without its own position rests at the minimum', { kind: 'auto' }, false, 0],
    ['a value beyond the range is held at the end', { kind: 'value', value: 80 }, true, 51],
  ] as const)('position: %s', (_, value, hasAuto, expected) => {
    expect(sliderPositionOf(crf, value, hasAuto)).toBe(expected);
  });

  // A VP8 encode without a rate runs at its control's default level, not at the field's 23.
  test('a libvpx CRF field shows the level a run without a rate uses', () => {
    const vp8 = describeCompressionControl('webm', { inputFormat: 'mp4', args: ['-c:v', 'libvpx'] })!;
    expect(vp8.defaultValue).toBe(VP8_DEFAULT_QUALITY);
    expect(sliderValue({ key: 'crf', type: 'slider', min: 4, max: 63, default: 23 }, undefined, vp8)).toEqual({
      kind: 'value',
      value: VP8_DEFAULT_QUALITY,
    });
  });
});

describe('compression default on the 0–100 scale', () => {
  test.each([
    ['png', 6, 67],
    ['png', 7, 78],
    ['webp', 75, 25],
    ['jpg', 3, undefined],
    ['png', undefined, undefined],
  ])('%s default %s shows %s', (format, value, expected) => {
    expect(compressionDefaultShown(format, { defaultValue: value })).toBe(expected);
  });

  test('only the compression slider takes it', () => {
    const own = control({ key: 'compression_level', defaultValue: 6 });
    expect(shownSliderDefinition({ key: 'compression', type: 'slider', min: 0, max: 100, default: 20 }, 'PNG', own).default).toBe(67);
    expect(shownSliderDefinition({ key: 'quality', type: 'slider', min: 0, max: 100, default: 20 }, 'png', own).default).toBe(20);
  });
});
