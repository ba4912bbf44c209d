// Font names, stand-ins for missing fonts, and the Word package the model is written as.
import JSZip from 'jszip';
import { PDFDocument, StandardFonts, rgb } from 'pdf-lib';
import { describe, expect, it } from 'vitest';
import { installNodePdfJs } from '../../testing/nodeCodecs';
import { loadPdfJs } from '../../pdf/pdfjs';
import { buildDocumentModel } from './layout';
import type { DocumentModel, ImageBlock } from './model';
import {
  alternativeFontName,
  canvasFontDetector,
  createFontResolver,
  describeFont,
  fontProgramFacts,
  resolveLayoutFonts,
  standInCandidates,
} from './pdfDocxFonts';
import { cleanText, colorOf, readPageModel, scanPageGraphics } from './readPage';
import { testCanvasFactory } from './testCanvas';
import { item, lines, page } from './testPages';
import { orderRunProperties, tidyDocxPackage, writeDocx } from './writeDocx';
import { scaled } from '../../../testing/timeScale';

describe('font names', () => {
  it.each([
    ['ABCDEF+Helvetica-BoldOblique', { family: 'Helvetica', bold: true, italic: true, serif: false }],
    ['TimesNewRomanPSMT', { family: 'Times New Roman', bold: false, italic: false, serif: true }],
    ['Arial,BoldItalic', { family: 'Arial', bold: true, italic: true }],
    ['Arial-BoldItalicMT', { family: 'Arial', bold: true, italic: true }],
    ['CourierNewPS-BoldMT', { family: 'Courier New', bold: true, mono: true }],
    ['SymbolMT', { family: 'Symbol', symbol: true }],
    ['Minion Pro-Semibold', { family: 'Minion Pro', bold: true, serif: true }],
    ['', { family: 'Calibri' }],
  ])('%j', (name, facts) => {
    expect(describeFont(name)).toMatchObject(facts);
  });

  /** An OpenType file of just the tables given, each as {offset: value} of 16- or 32-bit numbers. */
  const program = (tables: Record<string, [number, number, 2 | 4][]>, cut = 0) => {
    const tags = Object.keys(tables);
    const bodies = tags.map((tag) => {
      const body = new DataView(new ArrayBuffer(64 + 4));
      for (const [offset, value, size] of tables[tag]!) {
        if (size === 2) body.setUint16(offset, value);
        else body.setInt32(offset, value);
      }
      return new Uint8Array(body.buffer);
    });
    const out = new Uint8Array(12 + 16 * tags.length + bodies.reduce((n, b) => n + b.length, 0));
    const view = new DataView(out.buffer);
    view.setUint32(0, 0x00010000);
    view.setUint16(4, tags.length);
    let at = 12 + 16 * tags.length;
    tags.forEach((tag, i) => {
      out.set(
        Uint8Array.from(tag, (c) => c.charCodeAt(0)),
        12 + 16 * i,
      );
      view.setUint32(12 + 16 * i + 8, at);
      view.setUint32(12 + 16 * i + 12, bodies[i]!.length - cut);
      out.set(bodies[i]!, at);
      at += bodies[i]!.length;
    });
    return out;
  };
  it.each([
    ['a weight class of 700', program({ 'OS/2': [[4, 700, 2]] }), { bold: true, italic: false }],
    ['a weight class of 500', program({ 'OS/2': [[4, 500, 2]] }), { bold: false, italic: false }],
    ['the italic selection bit', program({ 'OS/2': [[62, 0x1, 2]] }), { bold: false, italic: true }],
    ['the oblique selection bit', program({ 'OS/2': [[62, 0x200, 2]] }), { bold: false, italic: true }],
    ['the header’s bold and italic bits', program({ head: [[44, 3, 2]] }), { bold: true, italic: true }],
    ['an italic angle of −12°', program({ post: [[4, -12 * 65536, 4]] }), { bold: false, italic: true }],
    ['an italic angle of 1.5°', program({ post: [[4, 1.5 * 65536, 4]] }), { bold: false, italic: false }],
    ['a table cut short of its field', program({ 'OS/2': [[62, 0x1, 2]] }, 8), { bold: false, italic: false }],
    ['no program', undefined, { bold: false, italic: false }],
    ['bytes that are no font', Uint8Array.from([0, 1, 0, 0, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 1]), { bold: false, italic: false }],
  ])('the font program: %s', (_, data, facts) => {
    expect(fontProgramFacts(data)).toEqual(facts);
  });

  it.each([
    ['Helvetica', 'Arial'],
    ['Minion Pro', 'Minion'],
    ['Frutiger LT Std', 'Frutiger'],
    ['Univers W04', 'Univers'],
    ['Garamond MT', 'Garamond'],
    ['Liberation Sans', undefined],
  ])('the simpler name of %s', (family, expected) => {
    expect(alternativeFontName(family)).toBe(expected);
  });

  it('stand-ins follow the alternative name, without repeats or the family itself', () => {
    expect(standInCandidates('Helvetica')).toEqual(['Arial', 'Helvetica Neue', 'Liberation Sans', 'Arimo']);
    expect(standInCandidates('Calibri')).toEqual(['Carlito']);
  });

  it('a PDF set in Helvetica gets Arial where only Arial is installed, asked once per family', () => {
    const asked: string[] = [];
    const resolve = createFontResolver((family) => (asked.push(family), family === 'Arial'));
    const helvetica = { family: 'Helvetica', serif: false, mono: false };
    const model = buildDocumentModel([page(lines(['Water was found in every valley.', 'The crews went home.'], 72, 100, 30, helvetica))]);
    const resolved = resolveLayoutFonts(model, resolve);
    expect(resolved.defaults.font).toBe('Arial');
    expect(resolved.fonts).toEqual([{ family: 'Arial', serif: false, mono: false, original: 'Helvetica' }]);
    const runs = resolved.sections[0]!.blocks.flatMap((b) => (b.kind === 'paragraph' ? b.runs : []));
    expect(runs.map((r) => ('font' in r ? r.font : null))).toEqual(['Arial', 'Arial']);
    expect(asked).toEqual(['Helvetica', 'Arial']);
  });

  it('a family is installed when it changes the sample’s width in one of the three generic families by more than 0.5', () => {
    // Arial is wider than every generic family; Tinos measures like the serif default (the serif default may be Tinos) but
    // not like the monospace one; "Near" moves each width by just 0.5.
    const measured: string[] = [];
    const widths: Record<string, number> = { monospace: 300, serif: 250, 'sans-serif': 260 };
    const widthOf = (font: string) => {
      measured.push(font);
      const [first, base = first] = font.replace('72px ', '').split(', ');
      if (first === '"Arial"') return 270;
      if (first === '"Tinos"') return 250;
      if (first === '"Near"') return widths[base!]! + 0.5;
      return widths[base!.replace(/"/g, '')] ?? 0;
    };
    const installed = canvasFontDetector(testCanvasFactory({ widthOf }).make)!;
    expect(measured).toEqual(['72px monospace', '72px serif', '72px sans-serif']);
    expect(['Arial', 'Tinos', 'Near', 'Missing'].map(installed)).toEqual([true, true, false, false]);
    expect(measured).toContain('72px "Arial", monospace');
    expect(canvasFontDetector()).toBeUndefined();
  });
});

describe('page reading', () => {
  it('reads a real page: text with its font, colour and position, and a drawn rule', { timeout: scaled(30_000) }, async () => {
    const doc = await PDFDocument.create();
    const font = await doc.embedFont(StandardFonts.HelveticaBold);
    const p = doc.addPage([612, 792]);
    p.drawText('Warning', { x: 72, y: 700, size: 14, font, color: rgb(1, 0, 0) });
    p.drawText('Plain', { x: 200, y: 700, size: 14, font });
    p.drawLine({ start: { x: 72, y: 650 }, end: { x: 400, y: 650 }, thickness: 1, color: rgb(0, 0, 0) });
    await installNodePdfJs();
    const pdfjs = await loadPdfJs();
    const pdf = await pdfjs.getDocument({ data: await doc.save(), fontExtraProperties: true }).promise;
    try {
      const model = await readPageModel(await pdf.getPage(1), pdfjs);
      expect(
        model.items
          .filter((i) => i.str.trim())
          .map((i) => [i.str, i.family, i.bold, i.color, Math.round(i.x0), Math.round(i.baseline), Math.round(i.size)]),
      ).toEqual([
        ['Warning', 'Helvetica', true, 'ff0000', 72, 92, 14],
        ['Plain', 'Helvetica', true, '000000', 200, 92, 14],
      ]);
      expect(model.rules.horizontal).toEqual([{ y: 142, x0: 72, x1: 400, thickness: 1, color: '000000' }]);
    } finally {
      await pdf.destroy();
    }
  });

  it.each([
    ['\uf0b7 Item', '• Item'],
    ['a\uf020b', 'ab'],
    ['x\u0001y\u000bz\ufffe', 'xyz'],
    ['no\u00a0break', 'no break'],
    ['lone \ud800 half', 'lone  half'],
    ['pair \ud83d\ude00', 'pair \ud83d\ude00'],
  ])('cleans %j', (raw, clean) => {
    expect(cleanText(raw)).toBe(clean);
  });

  it('reads rules, fills, a drawn bullet and table edges from drawing operations', () => {
    const OPS = {
      save: 10,
      restore: 11,
      transform: 12,
      constructPath: 91,
      rectangle: 19,
      moveTo: 13,
      lineTo: 14,
      fill: 22,
      stroke: 20,
      setFillRGBColor: 59,
      setStrokeRGBColor: 58,
      setLineWidth: 2,
    } as never;
    // Page space with y upwards on a 792 pt page, as pdf.js's viewport maps it.
    const viewport: [number, number, number, number, number, number] = [1, 0, 0, -1, 0, 792];
    const list = {
      fnArray: [59, 91, 22, 91, 22, 59, 91, 22, 58, 2, 91, 20],
      argsArray: [
        ['#000000'],
        [[19], [72, 700, 300, 1]],
        [],
        [[19], [80, 650, 5, 5]],
        [],
        ['#dddddd'],
        [[19], [72, 500, 200, 40]],
        [],
        ['#ff0000'],
        [2],
        [
          [13, 14],
          [100, 400, 100, 300],
        ],
        [],
      ],
    };
    const graphics = scanPageGraphics(list, viewport, OPS);
    expect(graphics.rules.horizontal).toEqual([{ y: 91.5, x0: 72, x1: 372, thickness: 1, color: '000000' }]);
    expect(graphics.marks).toEqual([{ x0: 80, x1: 85, top: 137, bottom: 142, kind: 'square' }]);
    expect(graphics.fills).toEqual([{ x0: 72, x1: 272, top: 252, bottom: 292, color: 'dddddd' }]);
    expect(graphics.rules.vertical).toEqual([{ x: 100, y0: 392, y1: 492, thickness: 2, color: 'ff0000' }]);
    expect([colorOf(['#FF8800']), colorOf([255, 0, 16]), colorOf([128])]).toEqual(['ff8800', 'ff0010', '808080']);
  });
});

async function partsOf(bytes: Uint8Array) {
  const zip = await JSZip.loadAsync(bytes);
  const read = (name: string) => zip.file(name)?.async('string') ?? Promise.resolve('');
  return {
    zip,
    document: await read('word/document.xml'),
    core: await read('docProps/core.xml'),
    fonts: await read('word/fontTable.xml'),
    numbering: await read('word/numbering.xml'),
  };
}

const PIXEL = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='), (c) =>
  c.charCodeAt(0),
);

describe('the Word package', () => {
  it('a landscape page gives a landscape section, a size change a new one, and an empty author the program as creator', async () => {
    const model = buildDocumentModel([
      page(lines(['A tall page.'], 72, 100)),
      { ...page(lines(['A wide page.'], 72, 100)), width: 792, height: 612 },
    ]);
    const { document, core } = await partsOf(await writeDocx(model, { title: 'Survey', author: '' }));
    const sizes = [...document.matchAll(/<w:pgSz w:w="(\d+)" w:h="(\d+)"(?: w:orient="(\w+)")?/g)].map((m) => [Number(m[1]), Number(m[2]), m[3]]);
    expect(sizes).toEqual([
      [12240, 15840, 'portrait'],
      [15840, 12240, 'landscape'],
    ]);
    expect(core).toContain('<dc:creator>Vextrel</dc:creator>');
    expect(core).toContain('<dc:title>Survey</dc:title>');
  });

  it('writes numbering, page fields, tables and pictures that never share a drawing id', async () => {
    const items = [item('1.', 72, 100), item('Walk the ridge', 108, 100), item('2.', 72, 114), item('Record the springs', 108, 114)];
    const pages = [1, 2].map((n) => page([...(n === 1 ? items : [item('More text on the page.', 72, 100)]), item(`Page ${n} of 2`, 270, 760)]));
    const model = buildDocumentModel(pages);
    const picture = (top: number): ImageBlock => ({
      kind: 'image',
      page: 0,
      top,
      bottom: top + 50,
      x0: 72,
      x1: 122,
      order: Infinity,
      images: [{ data: PIXEL, type: 'png', width: 50, height: 50, x0: 72, top }],
      align: 'left',
      indentLeft: 0,
    });
    model.sections[0]!.blocks.push(picture(300), picture(400));
    const { document, numbering, zip } = await partsOf(await writeDocx(model, {}));
    expect(numbering).toContain('<w:numFmt w:val="decimal"/>');
    expect(numbering).toContain('<w:lvlText w:val="%1."/>');
    expect(document.match(/<w:numPr>/g)).toHaveLength(2);
    const footer = await zip.file(Object.keys(zip.files).find((n) => /^word\/footer\d*\.xml$/.test(n))!)!.async('string');
    expect(footer).toMatch(/PAGE[\s\S]*NUMPAGES/);
    expect([...document.matchAll(/<wp:docPr [^>]*id="(\d+)"/g)].map((m) => m[1])).toEqual(['1', '2']);
  });

  it('puts run properties in schema order and names each font with the family it replaced', async () => {
    expect(orderRunProperties('<w:rPr><w:sz w:val="24"/><w:color w:val="FF0000"/><w:b/><w:rFonts w:ascii="Arial"/><w:x/></w:rPr>')).toBe(
      '<w:rPr><w:rFonts w:ascii="Arial"/><w:b/><w:color w:val="FF0000"/><w:sz w:val="24"/><w:x/></w:rPr>',
    );
    const model: DocumentModel = buildDocumentModel([page(lines(['Text.'], 72, 100))]);
    const bytes = await writeDocx(model, {});
    const { fonts } = await partsOf(
      await tidyDocxPackage(bytes, [
        { family: 'Arial', serif: false, mono: false, original: 'Helvetica' },
        { family: 'Liberation Mono', serif: false, mono: true },
      ]),
    );
    expect(fonts).toContain('<w:font w:name="Arial"><w:altName w:val="Helvetica"/><w:family w:val="swiss"/><w:pitch w:val="variable"/></w:font>');
    expect(fonts).toContain('<w:font w:name="Liberation Mono"><w:family w:val="modern"/><w:pitch w:val="fixed"/></w:font>');
  });
});
