import { describe, expect, it } from 'vitest';
import { afterClip, comparisonLayout, gripLeft, paneOf } from './comparisonLayout';

describe('comparison layout', () => {
  it.each([
    ['video', 'video', null, 'overlay'],
    ['image', 'image', null, 'overlay'],
    ['video', 'video', 'crop', 'side-by-side'],
    ['video', 'video', 'trim', 'side-by-side'],
    ['video', 'image', null, 'side-by-side'],
    ['audio', 'audio', null, 'side-by-side'],
    ['document', 'document', null, 'side-by-side'],
    ['video', null, null, 'side-by-side'],
  ] as const)('%s → %s in mode %s: %s', (before, after, mode, layout) => {
    expect(comparisonLayout(before, after, mode)).toBe(layout);
  });

  it.each([
    ['animation', 'video'],
    ['pdf', 'document'],
    ['none', 'other'],
    ['audio', 'audio'],
  ] as const)('a %s view is a %s pane', (view, pane) => {
    expect(paneOf(view)).toBe(pane);
  });

  it('reveals the After side from the left up to the split, the grip 15 px inside the edges', () => {
    expect(afterClip(50)).toBe('inset(0 50% 0 0)');
    expect(afterClip(0)).toBe('inset(0 100% 0 0)');
    expect(afterClip(140)).toBe('inset(0 0% 0 0)');
    expect(afterClip(Number.NaN)).toBe('inset(0 50% 0 0)');
    expect(gripLeft(0)).toBe('clamp(15px, 0%, calc(100% - 15px))');
    expect(gripLeft(100)).toBe('clamp(15px, 100%, calc(100% - 15px))');
  });
});
