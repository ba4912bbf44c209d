// Hand-built page models for the reconstruction tests: text items laid out like a word
// processor prints them (half an em per character), in content order.
import type { HorizontalRule, PageModel, TextItem, VerticalRule } from './model';

let order = 0;

export function item(str: string, x0: number, baseline: number, style: Partial<TextItem> = {}): TextItem {
  const size = style.size ?? 12;
  return {
    str,
    x0,
    x1: x0 + 0.5 * size * str.length,
    baseline,
    top: baseline - 0.8 * size,
    bottom: baseline + 0.2 * size,
    size,
    horizontal: true,
    family: 'Liberation Serif',
    bold: false,
    italic: false,
    symbol: false,
    serif: true,
    mono: false,
    color: '000000',
    invisible: false,
    underline: false,
    strike: false,
    order: order++,
    ...style,
  };
}

/** Lines of text one under the other, `pitch` apart, starting at `x`. */
export function lines(texts: readonly string[], x: number, firstBaseline: number, pitch = 14, style: Partial<TextItem> = {}): TextItem[] {
  return texts.map((t, i) => item(t, x, firstBaseline + i * pitch, style));
}

export function page(items: TextItem[], extra: Partial<PageModel> = {}): PageModel {
  return { width: 612, height: 792, items, rules: { horizontal: [], vertical: [] }, fills: [], marks: [], images: [], links: [], ...extra };
}

export const hRule = (y: number, x0: number, x1: number): HorizontalRule => ({ y, x0, x1, thickness: 0.5, color: '000000' });
export const vRule = (x: number, y0: number, y1: number): VerticalRule => ({ x, y0, y1, thickness: 0.5, color: '000000' });

/** The rules of a full grid over the given column and row positions. */
export function grid(columns: number[], rows: number[]): PageModel['rules'] {
  return {
    horizontal: rows.map((y) => hRule(y, columns[0]!, columns[columns.length - 1]!)),
    vertical: columns.map((x) => vRule(x, rows[0]!, rows[rows.length - 1]!)),
  };
}
