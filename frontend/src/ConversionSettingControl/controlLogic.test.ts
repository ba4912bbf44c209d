import { describe, expect, it } from 'vitest';
import { clampTimeText, dropdownChoices, inlineMenuPlacement, parseSettingNumber, selectedChoice, sliderPosition } from './controlLogic';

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
});
