// How a PDF page step reads its arguments: "-density" (DPI) and "-page" (one page) are the
// engine's own options for rendering; everything else goes on to ImageMagick.
import { textKey } from '../../../i18n/translate';
import { EngineError } from '../../errors';

export const BAD_RESOLUTION = textKey('PDF resolution must be between 72 and 600 DPI');
export const BAD_PAGE = textKey('PDF page must be a positive whole number');

export interface PdfRenderOptions {
  renderOptions: { scale: number; page?: number };
  imageArgs: string[];
}

export function pdfRenderOptions(args: readonly string[], defaultDpi = 300): PdfRenderOptions {
  let dpi = defaultDpi;
  let page: number | undefined;
  const kept: string[] = [];
  for (let i = 0; i < args.length; i += 1) {
    const arg = args[i]!;
    if (arg === '-density') {
      const value = Number(args[i + 1]);
      if (args[i + 1] === undefined || args[i + 1]!.trim() === '' || !Number.isFinite(value) || value < 72 || value > 600)
        throw new EngineError(BAD_RESOLUTION);
      dpi = value;
      i += 1;
    } else if (arg === '-page') {
      const value = Number(args[i + 1]);
      if (args[i + 1] === undefined || args[i + 1]!.trim() === '' || !Number.isSafeInteger(value) || value < 1) throw new EngineError(BAD_PAGE);
      page = value;
      i += 1;
    } else kept.push(arg);
  }
  const renderOptions: PdfRenderOptions['renderOptions'] = { scale: dpi / 72 };
  if (page !== undefined) renderOptions.page = page;
  return { renderOptions, imageArgs: ['-units', 'PixelsPerInch', '-density', String(dpi), ...kept] };
}
