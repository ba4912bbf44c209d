// Ligature glyphs whose letters the font shows again one by one: the doubled letters go.
import { describe, expect, it } from 'vitest';
import { drawnAs, ligatureRepairs, scanPageGraphics } from './readPage';

describe('ligature repairs', () => {
  it.each([
    [['o', 'ffi', 'i', 'c', 'e'], [{ from: 'ffii', to: 'ffi' }]],
    [['ffi', 'f', 'i'], [{ from: 'ffifi', to: 'ffi' }]],
    // A full repeat is no proper ending, and a ligature followed by other letters needs nothing.
    [['fi', 'f', 'i'], []],
    [['fl', 'a', 't'], []],
    [['1.', '.'], []],
  ])('%j', (glyphs, repairs) => {
    expect(ligatureRepairs(glyphs)).toEqual(repairs);
  });

  it('apply to the text item that a repairing text show overlaps', () => {
    const OPS = { beginText: 1, setFont: 2, setTextMatrix: 3, showText: 4 } as never;
    const glyph = (unicode: string) => ({ unicode, width: 500 });
    const graphics = scanPageGraphics(
      { fnArray: [1, 2, 3, 4], argsArray: [[], ['F1', 10], [[1, 0, 0, 1, 72, 700]], [['o', 'ffi', 'i', 'c', 'e'].map(glyph)]] },
      [1, 0, 0, -1, 0, 792],
      OPS,
    );
    const { repairs } = drawnAs(graphics.texts, 72, 97, 92, 10);
    expect(repairs.reduce((s, r) => s.split(r.from).join(r.to), 'offiice')).toBe('office');
  });
});
