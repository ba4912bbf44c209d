// Text whose glyphs carry no Unicode, told by the ActualText of the raw page content: the content
// reader, the matching of its sequences with the graphics scan, and real pages made here.
import JSZip from 'jszip';
import { PDFDict, PDFDocument, PDFHexString, PDFName, StandardFonts, type PDFPage } from 'pdf-lib';
import { beforeAll, describe, expect, it } from 'vitest';
import { installNodePdfJs } from '../../testing/nodeCodecs';
import { loadPdfJs } from '../../pdf/pdfjs';
import { placeSynthetic, repairFromActualText, type RepairableItem, type SequencedShow } from './actualText';
import { contentOperations, decodeTextString, topLevelSequences, type PdfValue } from './contentTokens';
import { pdfLibActualTextReader } from './pageContent';
import { pdfDocumentToDocx } from './pdfToDocx';
import { drawnAs, readPageModel, type TextShow } from './readPage';
import { scaled } from '../../../testing/timeScale';

const bytes = (text: string) => Uint8Array.from(text, (c) => c.charCodeAt(0));
const text = (value: PdfValue | undefined) => (value instanceof Uint8Array ? String.fromCharCode(...value) : value);
const operations = (content: string) => [...contentOperations(bytes(content))];

describe('content stream reader', () => {
  it.each([
    ['escapes, octal and balanced parentheses', '(a\\(b\\)c\\n\\101\\0618 (x) \\\\) Tj', 'a(b)c\nA18 (x) \\'],
    ['a line continued inside a string', '(one\\\ntwo) Tj', 'onetwo'],
    ['hex with white space and an odd digit', '<48 65 6c6C 6> Tj', 'Hell`'],
    ['an unknown escape keeps its character', '(\\q) Tj', 'q'],
  ])('strings: %s', (_, content, expected) => {
    expect(operations(content).map((o) => text(o.operands[0]))).toEqual([expected]);
  });

  it('reads names, numbers, arrays, dictionaries and comments', () => {
    const [font, show, marked] = operations(
      '/F#201 -12.5 Tf % a comment (not a string) Tj\n[(A) -250 .5 (B)] TJ /Span <</ActualText (x) /Nested <</N [1 2]>> /On true /Off null>> BDC',
    );
    expect(font).toEqual({ operator: 'Tf', operands: [{ name: 'F 1' }, -12.5] });
    expect(show!.operator).toBe('TJ');
    expect((show!.operands[0] as PdfValue[]).map(text)).toEqual(['A', -250, 0.5, 'B']);
    const properties = marked!.operands[1] as { entries: Map<string, PdfValue> };
    expect([...properties.entries.keys()]).toEqual(['ActualText', 'Nested', 'On', 'Off']);
    expect((properties.entries.get('Nested') as { entries: Map<string, PdfValue> }).entries.get('N')).toEqual([1, 2]);
    expect([properties.entries.get('On'), properties.entries.get('Off')]).toEqual([true, null]);
  });

  it('skips inline image data up to a free-standing EI, and survives broken nesting', () => {
    const ops = operations('BI /W 2 /H 1 ID \x00EI(\xff)EIx EI Q [[[ (a) Tj ] ] >> q');
    expect(ops.map((o) => o.operator)).toEqual(['BI', 'ID', 'Q', 'Tj', 'q']);
    expect(ops.slice(-1)[0]!.operands).toEqual([]);
  });

  it.each([
    ['UTF-16 big-endian', [0xfe, 0xff, 0x00, 0xe9, 0x20, 0xac], 'é€'],
    ['UTF-8', [0xef, 0xbb, 0xbf, 0xc3, 0xa9], 'é'],
    ['Latin-1', [0x63, 0x61, 0x66, 0xe9], 'café'],
  ])('text strings in %s', (_, raw, expected) => {
    expect(decodeTextString(Uint8Array.from(raw))).toBe(expected);
  });

  it('lists the top-level BDC sequences only, with inline or named ActualText', () => {
    const content = bytes(
      '/Span <</ActualText (Hi)>> BDC /Inner <</ActualText (no)>> BDC EMC EMC /Lx BMC /Deep <</MCID 3>> BDC EMC EMC ' +
        '/P <</MCID 0>> BDC EMC /Span /MC0 BDC EMC /Span /Missing BDC EMC EMC EMC /Late <<>> BDC',
    );
    expect(topLevelSequences(content, (name) => (name === 'MC0' ? bytes('named') : undefined))).toEqual([
      { tag: 'Span', actualText: 'Hi' },
      { tag: 'P' },
      { tag: 'Span', actualText: 'named' },
      { tag: 'Span' },
      { tag: 'Late' },
    ]);
  });
});

const at = (str: string, x0: number, x1: number, baseline = 100, size = 10): RepairableItem => ({ str, x0, x1, baseline, size });
const show = (text: string, x0: number, x1: number, sequence?: number, baseline = 100): SequencedShow => ({
  text,
  x0,
  x1,
  baseline,
  size: 10,
  sequence,
});

describe('ActualText repair', () => {
  it.each([
    [
      'replaces the glyphs’ characters inside an item',
      [at('Caf\u0001 au lait', 72, 130)],
      [show('Caf', 72, 90), show('\u0001', 90, 95, 0)],
      ['Span'],
      [{ tag: 'Span', actualText: 'é' }],
      ['Café au lait'],
    ],
    [
      'spreads over two items: the first receives the text',
      [at('\u0001\u0002', 72, 82), at('\u0003 rest', 82, 110)],
      [show('\u0001\u0002\u0003', 72, 87, 0)],
      ['Span'],
      [{ tag: 'Span', actualText: 'abc' }],
      ['abc', ' rest'],
    ],
    [
      'finds the later of two equal spans by position',
      [at('\u0001 and ', 72, 110), at('\u0001', 110, 116)],
      [show('\u0001 and ', 72, 110, 0), show('\u0001', 110, 116, 1)],
      ['P', 'Span'],
      [{ tag: 'P' }, { tag: 'Span', actualText: 'x' }],
      ['\u0001 and ', 'x'],
    ],
    [
      'a blank sequence fills the blank item it overlaps',
      [at('Caf', 72, 90), at(' ', 90, 96), at('au', 96, 110)],
      [show(' ', 90, 93, 0)],
      ['Span'],
      [{ tag: 'Span', actualText: 'é' }],
      ['Caf', 'é', 'au'],
    ],
    [
      'nothing when the tags differ from the scan',
      [at('\u0001', 72, 80)],
      [show('\u0001', 72, 80, 0)],
      ['Span'],
      [{ tag: 'Artifact', actualText: 'x' }],
      ['\u0001'],
    ],
    [
      'nothing when the numbers differ',
      [at('\u0001', 72, 80)],
      [show('\u0001', 72, 80, 0)],
      ['Span'],
      [{ tag: 'Span', actualText: 'x' }, { tag: 'P' }],
      ['\u0001'],
    ],
  ])('%s', (_, items, shows, scanned, sequences, expected) => {
    expect(repairFromActualText(items, shows, scanned, sequences).map((i) => i.str)).toEqual(expected);
  });

  it('a blank sequence beside no blank item adds a synthetic item placed by its x on its line', () => {
    const items = [at('Caf', 72, 90), at('au lait', 96, 130), at('Next line', 72, 120, 114)];
    const repaired = repairFromActualText(items, [show(' ', 90, 93, 0)], ['Span'], [{ tag: 'Span', actualText: 'é' }]);
    expect(repaired.at(-1)).toMatchObject({ str: 'é', x0: 90, x1: 93, baseline: 100, synthetic: true });
    expect(placeSynthetic(repaired).map((i) => i.str)).toEqual(['Caf', 'é', 'au lait', 'Next line']);
    const right = placeSynthetic([at('Caf', 72, 90), at('Next', 72, 100, 114), { ...at('!', 95, 98), synthetic: true }]);
    expect(right.map((i) => i.str)).toEqual(['Caf', '!', 'Next']);
  });
});

describe('an item that begins with a blank text show', () => {
  const shows = (...parts: [string, number, number][]): TextShow[] =>
    parts.map(([t, x0, x1], opIndex) => ({ text: t, x0, x1, baseline: 100, size: 10, color: '000000', invisible: false, opIndex }));
  it.each([
    ['a space glyph without Unicode, then the label', shows(['\u0003', 72, 77], ['1. Item', 77, 110]), 77],
    ['a real space, then the word', shows([' ', 72, 75], ['Word', 75, 95]), 75],
    ['a visible first show', shows(['1.', 72, 80], ['Item', 84, 110]), undefined],
    ['the visible show starts past the item', shows([' ', 72, 75], ['Far', 120, 140]), undefined],
  ])('%s', (_, drawn, start) => {
    expect(drawnAs(drawn, 72, 110, 100, 10).start).toBe(start);
  });
});

/** A page whose content the test writes itself, in the font named F1. */
async function pageWith(doc: PDFDocument, streams: string[], properties?: Record<string, string>): Promise<PDFPage> {
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const page = doc.addPage([300, 400]);
  page.node.newFontDictionary('F1', font.ref);
  const refs = streams.map((s, i) => doc.context.register(i === 0 ? doc.context.flateStream(s) : doc.context.stream(s)));
  page.node.set(PDFName.of('Contents'), doc.context.obj(refs));
  if (properties) {
    const dict = doc.context.obj({}) as PDFDict;
    for (const [name, value] of Object.entries(properties)) dict.set(PDFName.of(name), doc.context.obj({ ActualText: PDFHexString.fromText(value) }));
    page.node.Resources()!.set(PDFName.of('Properties'), dict);
  }
  return page;
}

const TAGGED = [
  '/Span <</ActualText (Hello)>> BDC BT /F1 12 Tf 4 Tc 72 350 Td <0102030405> Tj ET EMC\nBT /F1 12 Tf 0 Tc 72 330 Td (Plain line) Tj ET\n',
  '/Span /MC0 BDC BT /F1 12 Tf 4 Tc 72 310 Td <0607> Tj ET EMC\n' +
    '/P <</MCID 0>> BDC BT /F1 12 Tf 0 Tc 72 290 Td (Caf) Tj ET EMC\n' +
    '/Span <</ActualText <FEFF00E9>>> BDC BT /F1 12 Tf 0 Tc 92 290 Td ( ) Tj ET EMC\n' +
    '/P <</MCID 1>> BDC BT /F1 12 Tf 0 Tc 95.336 290 Td ( au lait) Tj ET EMC\n' +
    'BT /F1 12 Tf 72 270 Td 5 Tc (\\003) Tj 0 Tc (1. Item) Tj ET',
];

describe('ActualText on real pages', { timeout: scaled(30_000) }, () => {
  beforeAll(installNodePdfJs);

  it('reads the raw content once, only for pages that need it, and puts the ActualText in the text', async () => {
    const doc = await PDFDocument.create();
    await pageWith(doc, TAGGED, { MC0: 'é!' });
    await pageWith(doc, ['BT /F1 12 Tf 72 350 Td (Nothing to repair) Tj ET']);
    const saved = await doc.save();
    let loads = 0;
    const reader = pdfLibActualTextReader(async () => (loads++, saved));
    const asked: number[] = [];
    const pdfjs = await loadPdfJs();
    const pdf = await pdfjs.getDocument({ data: saved.slice(), fontExtraProperties: true }).promise;
    try {
      const models = [];
      for (const index of [0, 1])
        models.push(
          await readPageModel(await pdf.getPage(index + 1), pdfjs, { readActualText: (i) => (asked.push(i), reader(i)), pageIndex: index }),
        );
      expect(asked).toEqual([0]);
      expect(loads).toBe(1);
      const [first] = models;
      expect(first!.items.map((i) => i.str)).toEqual(['Hello', 'Plain line', 'é!', 'Caf', 'é', 'au lait', '1. Item']);
      // pdf.js reports the blank glyph with the gap after it as one space item: it takes the text within the glyph's width.
      expect(first!.items[4]).toMatchObject({ x0: 92, baseline: 400 - 290 });
      expect(first!.items[4]!.x1).toBeCloseTo(95.34, 1);
      // The space glyph before the label has no Unicode: the item starts where the label is drawn.
      expect(first!.items[6]!.x0).toBeCloseTo(77, 1);
    } finally {
      await pdf.destroy();
    }
  });

  it('reaches the Word document through the whole route', async () => {
    const doc = await PDFDocument.create();
    await pageWith(doc, TAGGED, { MC0: 'é!' });
    const pdfjs = await loadPdfJs();
    const pdf = await pdfjs.getDocument({ data: await doc.save(), fontExtraProperties: true }).promise;
    try {
      const docx = await pdfDocumentToDocx(pdf, pdfjs, { log: () => {} });
      const xml = await (await JSZip.loadAsync(docx)).file('word/document.xml')!.async('string');
      const paragraphs = [...xml.matchAll(/<w:p[ >][\s\S]*?<\/w:p>/g)].map((p) =>
        [...p[0].matchAll(/<w:t[^>]*>([^<]*)<\/w:t>|<w:tab\/>/g)].map((t) => t[1] ?? '\t').join(''),
      );
      expect(paragraphs.filter(Boolean)).toEqual(['Hello', 'Plain line', 'é!', 'Café au lait', '1.\tItem']);
    } finally {
      await pdf.destroy();
    }
  });

  it('answers nothing for bytes pdf-lib cannot read or a page that is not there', async () => {
    expect(await pdfLibActualTextReader(async () => bytes('not a pdf'))(0)).toBeUndefined();
    const doc = await PDFDocument.create();
    doc.addPage();
    const reader = pdfLibActualTextReader(async () => doc.save());
    expect(await reader(0)).toEqual([]);
    expect(await reader(5)).toBeUndefined();
  });
});
