import { describe, expect, it } from 'vitest';
import { nextTheme, themeAttribute } from './theme';

describe('theme', () => {
  it.each([
    ['light', 'dark'],
    ['dark', 'system'],
    ['system', 'light'],
    ['sepia', 'light'],
  ])('toggling from %s gives %s', (from, to) => {
    expect(nextTheme(from)).toBe(to);
  });

  it.each([
    ['system', true, 'dark'],
    ['system', false, 'light'],
    ['dark', false, 'dark'],
    ['light', true, 'light'],
    ['sepia', true, 'sepia'],
  ] as const)('%s with system dark %s is applied as %s', (theme, dark, attribute) => {
    expect(themeAttribute(theme, dark)).toBe(attribute);
  });
});
