import { describe, expect, it } from 'vitest';
import {
  clampTimeText,
  committedNumber,
  dropdownChoices,
  inlineMenuBox,
  inlineMenuPlacement,
  parseSettingNumber,
  selectedChoice,
  sliderPosition,
  sliderValueAt,
  sliderView,
} from './controlLogic';

describe('setting controls', () => {
  it.each([
    ['', { kind: 'clear' }],
    ['  ', { kind: 'clear' }],
    ['12', { kind: 'number', value: 12 }],
    ['-1e1', { kind: 'number', value: 0 }],
    ['500', { kind: 'number', value: 100 }],
    ['.5', { kind: 'number', value: 0.5 }],
    ['1,5', { kind: 'invalid' }],
    ['12px', { kind: 'invalid' }],
  ])('parses %j', (text, expected) => {
    expect(parseSettingNumber(text, 0, 100)).toEqual(expected);
  });

  it('offers the empty choice, leaves out the inherited option and adds Custom', () => {
    const def = {
      key: 'ar',
      type: 'dropdown' as const,
      options: ['44100', '48000', '48000'],
      allowCustom: true,
      inheritedValue: '44100',
      defaultLabel: '44100 Hz',
    };
    expect(dropdownChoices(def)).toEqual([
      { value: '', label: '44100 Hz' },
      { value: '48000', label: '48000' },
      { value: '__custom__', label: 'Custom' },
    ]);
    expect(selectedChoice(def, '44100', false)).toBe('');
    expect(sliderPosition({ key: 'crf', type: 'slider', min: 0, default: 23 }, '')).toBe(23);
    expect(sliderPosition({ key: 'crf', type: 'slider', min: 4, inheritedValue: '30' }, undefined)).toBe(30);
  });

  it('caps start and duration at the definition maximum', () => {
    expect(clampTimeText({ key: 't', type: 'text', max: 60 }, '00:02:00')).toBe('60');
    expect(clampTimeText({ key: 't', type: 'text', max: 60 }, '00:00:30')).toBe('00:00:30');
  });

  it('places the inline menu above only with room', () => {
    expect(inlineMenuPlacement({ top: 500, bottom: 520 }, 600)).toEqual({ above: true, maxHeight: 240 });
    expect(inlineMenuPlacement({ top: 40, bottom: 60 }, 600)).toEqual({ above: false, maxHeight: 240 });
    expect(inlineMenuPlacement({ top: 30, bottom: 50 }, 60)).toEqual({ above: true, maxHeight: 24 });
  });

  it.each([
    ['', { kind: 'clear' }, ''],
    ['7', { kind: 'number', value: 7 }, 7],
    ['7x', { kind: 'invalid' }, undefined],
  ] as const)('leaving a field typed %j sends %j', (text, parsed, sent) => {
    expect(parseSettingNumber(text, 0, 100)).toEqual(parsed);
    expect(committedNumber(parseSettingNumber(text, 0, 100))).toBe(sent);
  });

  const crf = { key: 'crf', type: 'slider' as const, min: 10, max: 50, step: 2, default: 23 };
  it.each([
    ['an empty value at the default', '', {}, { min: 10, position: 23 }],
    ['an empty value at Auto, one step below the minimum', '', { autoBelowMin: true }, { min: 8, position: 8, autoMin: 8 }],
    ['a value with Auto at the value', 30, { autoBelowMin: true }, { min: 8, position: 30, autoMin: 8 }],
    ['a position worked out by the editor', '', { autoBelowMin: true, position: 40 }, { min: 8, position: 40, autoMin: 8 }],
  ])('a slider shows %s', (_, value, options, expected) => {
    expect(sliderView(crf, value, options)).toMatchObject({ max: 50, step: 2, ...expected });
  });

  it('sends the empty value only from Auto’s own position', () => {
    const auto = sliderView(crf, '', { autoBelowMin: true });
    expect([8, 10, 50].map((n) => sliderValueAt(auto, n))).toEqual(['', 10, 50]);
    expect(sliderValueAt(sliderView(crf, ''), 10)).toBe(10);
  });

  it('opens the inline menu against its button', () => {
    expect(inlineMenuBox({ top: 500, bottom: 520, left: 30 }, 600)).toEqual({ top: 260, left: 30, above: true, maxHeight: 240 });
    expect(inlineMenuBox({ top: 40, bottom: 60, left: 5 }, 600)).toEqual({ top: 60, left: 5, above: false, maxHeight: 240 });
  });
});
