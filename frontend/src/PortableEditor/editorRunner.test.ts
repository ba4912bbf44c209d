import { describe, expect, it, vi } from 'vitest';
import { beforeSourceUrl, type SourceAccess } from './editorRunner';

const access = (over: Partial<SourceAccess> = {}): SourceAccess => ({
  allow: vi.fn(async () => null),
  url: (path) => `vxl-asset://localhost${path}`,
  svgSafe: async () => true,
  size: async () => undefined,
  svgPicture: async () => undefined,
  ...over,
});

describe('the Before side’s source', () => {
  it('is never handed to the web view when its header declares more pixels than the budget', async () => {
    const url = vi.fn((path: string) => path);
    const bomb = access({ url, size: async () => ({ width: 16000, height: 16000 }) });
    await expect(beforeSourceUrl('/in/bomb.webp', 'webp', 1 << 30, bomb, 'bomb.webp')).rejects.toThrow(
      'bomb.webp is 16000 × 16000 pixels (256 megapixels); the limit is 100 megapixels.',
    );
    expect(url).not.toHaveBeenCalled();
  });

  it.each<[string, Partial<SourceAccess>, string | null | RegExp]>([
    ['a panorama within the budget is shown', { size: async () => ({ width: 12000, height: 6000 }) }, 'vxl-asset://localhost/in/pic.svg'],
    ['an SVG the page must not parse is not shown', { svgSafe: async () => false }, null],
    [
      'an SVG carrying a picture over the budget says so',
      { svgPicture: async () => ({ width: 20000, height: 20000 }) },
      /^A picture in pic\.svg is 20000 × 20000/,
    ],
  ])('%s', async (_, over, expected) => {
    const shown = beforeSourceUrl('/in/pic.svg', 'svg', 1 << 30, access(over), 'pic.svg');
    if (expected instanceof RegExp) await expect(shown).rejects.toThrow(expected);
    else await expect(shown).resolves.toBe(expected);
  });
});
