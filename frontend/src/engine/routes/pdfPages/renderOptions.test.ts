import { describe, expect, it } from 'vitest';
import { pdfRenderOptions } from './renderOptions';

describe('pdfRenderOptions', () => {
  it('takes out density and page and keeps the rest in order', () => {
    expect(pdfRenderOptions(['-quality', '90', '-density', '150', '-page', '2', '-strip'])).toEqual({
      renderOptions: { scale: 150 / 72, page: 2 },
      imageArgs: ['-units', 'PixelsPerInch', '-density', '150', '-quality', '90', '-strip'],
    });
    expect(pdfRenderOptions([], 144)).toEqual({ renderOptions: { scale: 2 }, imageArgs: ['-units', 'PixelsPerInch', '-density', '144'] });
  });

  it.each([
    [['-density', '700'], 'PDF resolution must be between 72 and 600 DPI'],
    [['-density', '71.9'], 'PDF resolution must be between 72 and 600 DPI'],
    [['-density'], 'PDF resolution must be between 72 and 600 DPI'],
    [['-page', '0'], 'PDF page must be a positive whole number'],
    [['-page', '1.5'], 'PDF page must be a positive whole number'],
    [['-page', ''], 'PDF page must be a positive whole number'],
  ])('%j fails', (args, message) => {
    expect(() => pdfRenderOptions(args)).toThrow(message);
  });
});
