// Charts and diagrams drawn with vector paths: where they are found, how a real page's paths
// are told apart, and the picture that takes their place in the document.
import { degrees, PDFDocument, PDFName, PDFString, StandardFonts, rgb } from 'pdf-lib';
import { describe, expect, it } from 'vitest';
import { encodePng } from '../../codecs/jsquash';
import { installNodeCodecs, installNodePdfJs } from '../../testing/nodeCodecs';
import { loadPdfJs } from '../../pdf/pdfjs';
import { FIGURE_ALT, buildDocumentModel } from './layout';
import type { Box, Drawing, DrawingKind, ImageBlock } from './model';
import { canvasRegionRenderer, findFigureRegions, type RenderablePage } from './pdfDocxFigures';
import { readPageModel } from './readPage';
import { testCanvasFactory } from './testCanvas';
import { hRule, item, lines, page } from './testPages';
import { scaled } from '../../../testing/timeScale';

const draw = (kind: DrawingKind, x0: number, top: number, x1: number, bottom: number): Drawing => ({ kind, x0, top, x1, bottom });
/** A small line chart: axes as rules, three strokes of a curve and a bar, in 200-300 × 100-180. */
const chart = (): Drawing[] => [
  draw('rule', 200, 180, 300, 181),
  draw('rule', 200, 100, 201, 181),
  draw('line', 205, 120, 240, 178),
  draw('line', 240, 120, 270, 150),
  draw('curve', 270, 110, 298, 150),
];
const input = (extra: Partial<Parameters<typeof findFigureRegions>[0]>) => ({
  drawings: [],
  items: [],
  images: [],
  width: 612,
  height: 792,
  ...extra,
});
const round = (boxes: Box[]) => boxes.map((b) => [b.x0, b.top, b.x1, b.bottom].map(Math.round));

describe('figure regions', () => {
  it.each([
    ['a chart with its axis labels', input({ drawings: chart(), items: [item('2026', 240, 195, { size: 8 })] }), [[198, 98, 302, 199]]],
    ['two strokes are no chart', input({ drawings: chart().slice(0, 4) }), []],
    ['a cluster under 24 pt', input({ drawings: [draw('line', 10, 10, 15, 15), draw('line', 15, 10, 20, 15), draw('curve', 20, 10, 25, 15)] }), []],
    [
      'boxes round text are text frames, not signal',
      input({
        drawings: [draw('rect', 72, 90, 300, 110), draw('rect', 72, 120, 300, 140), draw('rect', 72, 150, 300, 170)],
        items: [item('One', 80, 104), item('Two', 80, 134), item('Three', 80, 164)],
      }),
      [],
    ],
    [
      'a region over long running text',
      input({ drawings: chart(), items: [0, 1, 2, 3].map((k) => item('x'.repeat(61), 190, 120 + 14 * k, { size: 3 })) }),
      [],
    ],
    [
      'a picture with labels drawn over it',
      input({ images: [{ x0: 72, top: 300, x1: 200, bottom: 400 }], items: [item('Ridge', 100, 350)] }),
      [[70, 298, 202, 402]],
    ],
  ])('%s', (_, page, expected) => {
    expect(round(findFigureRegions(page))).toEqual(expected);
  });

  it('a page of drawing with little running text is one figure', () => {
    const dots = Array.from({ length: 20 }, (_, k) =>
      draw('curve', 60 + 25 * (k % 10), 100 + 200 * Math.floor(k / 10), 64 + 25 * (k % 10), 104 + 200 * Math.floor(k / 10)),
    );
    expect(round(findFigureRegions(input({ drawings: dots, items: [item('Legend', 60, 500)] })))).toEqual([[58, 98, 291, 504]]);
  });
});

describe('rendering a figure', () => {
  const renderable = (asked: unknown[]): RenderablePage => ({
    getViewport: (options) => (asked.push(options), { width: 0, height: 0 }),
    render: (options) => (asked.push(options.intent), { promise: Promise.resolve() }),
  });

  it.each([
    ['a small box at twice its size', { x0: 100, top: 50, x1: 160, bottom: 80 }, {}, 2, [120, 60]],
    ['a large box within the pixel budget', { x0: 0, top: 0, x1: 4000, bottom: 3000 }, {}, Math.sqrt(16 / 12), [4619, 3465]],
    ['a box under a lower cap', { x0: 10, top: 10, x1: 110, bottom: 110 }, { scale: 1.5, maxPixels: 10_000 }, 1, [100, 100]],
  ])('%s: a white canvas, the page offset to the box, printed, as PNG', async (_, box, limits, scale, size) => {
    const canvases = testCanvasFactory();
    const asked: unknown[] = [];
    const render = canvasRegionRenderer({ ...limits, makeCanvas: canvases.make })!;
    expect(await render(renderable(asked), box, 90)).toEqual({ data: Uint8Array.from([1, 2, 3]), type: 'png' });
    const [canvas] = canvases.made;
    expect([canvas!.width, canvas!.height]).toEqual(size);
    expect(canvas!.calls).toEqual([`fill #ffffff 0 0 ${size[0]} ${size[1]}`, 'encode image/png']);
    const [viewport, intent] = asked as [Record<string, number>, string];
    expect(viewport.scale).toBeCloseTo(scale, 6);
    expect(viewport).toMatchObject({ rotation: 90 });
    expect(viewport.offsetX).toBeCloseTo(-box.x0 * scale, 6);
    expect(viewport.offsetY).toBeCloseTo(-box.top * scale, 6);
    expect(intent).toBe('print');
  });

  it('none for an empty box or a canvas that gives no file, and no renderer without any canvas', async () => {
    const render = canvasRegionRenderer({ makeCanvas: testCanvasFactory({ blobs: 'toBlob' }).make })!;
    expect(await render(renderable([]), { x0: 5, top: 5, x1: 5, bottom: 40 }, 0)).toBeUndefined();
    expect(await render(renderable([]), { x0: 5, top: 5, x1: 50, bottom: 40 }, 0)).toMatchObject({ type: 'png' });
    const noFile = canvasRegionRenderer({ makeCanvas: () => ({ width: 1, height: 1, getContext: () => ({ fillRect: () => {} }) }) })!;
    expect(await noFile(renderable([]), { x0: 5, top: 5, x1: 50, bottom: 40 }, 0)).toBeUndefined();
    expect(canvasRegionRenderer()).toBeUndefined();
  });
});

describe('figures in the document', () => {
  it('a page’s figure replaces the text and rules inside it with a picture', () => {
    const figure = { x0: 198, top: 98, x1: 302, bottom: 199, data: new Uint8Array([1]), type: 'png' as const };
    const model = buildDocumentModel([
      page([...lines(['Text above the chart.'], 72, 80), item('2026', 240, 195, { size: 8 }), ...lines(['Text below the chart.'], 72, 230)], {
        figures: [figure],
        rules: { horizontal: [hRule(180, 150, 350)], vertical: [] },
      }),
    ]);
    const blocks = model.sections[0]!.blocks;
    expect(blocks.map((b) => b.kind)).toEqual(['paragraph', 'image', 'paragraph']);
    expect((blocks[1] as ImageBlock).images).toMatchObject([{ alt: FIGURE_ALT, width: 104, height: 101 }]);
  });

  it('a real page’s strokes and shapes are read by kind, and its chart is rendered in their place', { timeout: scaled(30_000) }, async () => {
    const doc = await PDFDocument.create();
    const font = await doc.embedFont(StandardFonts.Helvetica);
    const p = doc.addPage([612, 792]);
    p.drawText('A page with a chart.', { x: 72, y: 740, size: 12, font });
    for (const [x, y] of [
      [220, 600],
      [260, 640],
      [300, 610],
      [340, 640],
    ] as const)
      p.drawLine({ start: { x, y }, end: { x: x + 40, y: y + 30 }, thickness: 1, color: rgb(0, 0, 0.8) });
    p.drawCircle({ x: 400, y: 620, size: 20, color: rgb(0.8, 0, 0) });
    p.drawRectangle({ x: 72, y: 400, width: 100, height: 60, color: rgb(0, 0.6, 0) });
    p.drawText('Q1', { x: 230, y: 590, size: 8, font });
    await installNodePdfJs();
    const pdfjs = await loadPdfJs();
    const pdf = await pdfjs.getDocument({ data: await doc.save(), fontExtraProperties: true }).promise;
    try {
      const asked: [Box, number][] = [];
      const model = await readPageModel(await pdf.getPage(1), pdfjs, {
        renderRegion: async (_, box, rotation) => (asked.push([box, rotation]), { data: new Uint8Array([7]), type: 'png' }),
      });
      expect(new Set(model.drawings!.map((d) => d.kind))).toEqual(new Set(['line', 'curve', 'rect']));
      expect(asked).toHaveLength(1);
      const [box, rotation] = asked[0]!;
      expect(rotation).toBe(0);
      // The four strokes, the disc and the label below them; the text line and the green block stay outside.
      expect(box.x0).toBeLessThan(222);
      expect(box.x1).toBeGreaterThan(418);
      expect(box.bottom).toBeGreaterThan(792 - 590);
      expect(box.top).toBeGreaterThan(792 - 740);
      expect(model.figures).toMatchObject([{ ...box, type: 'png' }]);
      const texts = buildDocumentModel([model]).sections[0]!.blocks.map((b) =>
        b.kind === 'paragraph' ? b.runs.map((r) => ('text' in r ? r.text : '')).join('') : b.kind,
      );
      expect(texts).toEqual(['A page with a chart.', 'image']);
    } finally {
      await pdf.destroy();
    }
  });
});

/** The regions the first page of `bytes` asks to be drawn as pictures, and its document's blocks. */
async function pictureRegionsAndTexts(bytes: Uint8Array): Promise<{ asked: Box[]; texts: string[] }> {
  await installNodePdfJs();
  const pdfjs = await loadPdfJs();
  const pdf = await pdfjs.getDocument({ data: bytes, fontExtraProperties: true }).promise;
  try {
    const asked: Box[] = [];
    const model = await readPageModel(await pdf.getPage(1), pdfjs, {
      renderRegion: async (_, box) => (asked.push(box), { data: new Uint8Array([7]), type: 'png' }),
    });
    const texts = buildDocumentModel([model]).sections[0]!.blocks.map((b) =>
      b.kind === 'paragraph' ? b.runs.map((r) => ('text' in r ? r.text : '')).join('') : b.kind,
    );
    return { asked, texts };
  } finally {
    await pdf.destroy();
  }
}
describe('a page that is a diagram under its heading', () => {
  it('keeps the heading as text and the diagram as its picture', { timeout: scaled(30_000) }, async () => {
    // As diagram tools write a page: a title, then boxes with their labels joined by arrows.
    const doc = await PDFDocument.create();
    const bold = await doc.embedFont(StandardFonts.HelveticaBold);
    const font = await doc.embedFont(StandardFonts.Helvetica);
    const p = doc.addPage([612, 792]);
    p.drawText('Build pipeline overview', { x: 72, y: 730, size: 20, font: bold });
    const boxes = [
      [100, 660, 'Sources'],
      [300, 660, 'Compiler'],
      [100, 450, 'Tests'],
      [300, 450, 'Package'],
      [200, 300, 'Release'],
    ] as const;
    for (const [x, y, label] of boxes) {
      p.drawRectangle({ x, y, width: 120, height: 50, borderColor: rgb(0, 0, 0), borderWidth: 1 });
      p.drawText(label, { x: x + 20, y: y + 20, size: 10, font });
    }
    for (const [[x0, y0], [x1, y1]] of [
      [
        [220, 685],
        [300, 685],
      ],
      [
        [360, 660],
        [360, 500],
      ],
      [
        [160, 660],
        [160, 500],
      ],
      [
        [220, 475],
        [300, 475],
      ],
      [
        [160, 450],
        [240, 350],
      ],
      [
        [360, 450],
        [280, 350],
      ],
    ] as const) {
      p.drawLine({ start: { x: x0, y: y0 }, end: { x: x1, y: y1 }, thickness: 1 });
      p.drawSvgPath(`M ${x1} ${792 - y1} l -4 -6 l 8 0 z`, { x: 0, y: 792, color: rgb(0, 0, 0) });
      p.drawSvgPath(`M ${x0} ${792 - y0} q 10 -10 20 0`, { x: 0, y: 792, borderColor: rgb(0, 0, 0), borderWidth: 0.5 });
    }
    const { asked, texts } = await pictureRegionsAndTexts(await doc.save());
    expect(asked).toHaveLength(1);
    // The picture holds the boxes and their labels, and stops below the heading.
    expect(asked[0]!.top).toBeGreaterThan(792 - 730);
    expect(asked[0]!.bottom).toBeGreaterThan(792 - 300);
    expect(texts).toEqual(['Build pipeline overview', 'image']);
  });

  it("keeps the title of a page of unlabelled shapes as text when it is the page's only text", { timeout: scaled(30_000) }, async () => {
    // As a PDF library's example writes it: one large title, then rows of filled polygons.
    const doc = await PDFDocument.create();
    const p = doc.addPage([595, 842]);
    p.drawText('Equilateral polygons', { x: 190, y: 800, size: 18, font: await doc.embedFont(StandardFonts.Helvetica) });
    for (let row = 0; row < 5; row += 1) {
      for (let col = 0; col < 4; col += 1) {
        const [cx, cy, sides] = [110 + col * 125, 720 - row * 140, 3 + row * 4 + col];
        const corners = Array.from({ length: sides }, (_, k) => [
          cx + 50 * Math.cos((2 * Math.PI * k) / sides),
          842 - cy + 50 * Math.sin((2 * Math.PI * k) / sides),
        ]);
        p.drawSvgPath(`M ${corners.map(([x, y]) => `${x} ${y}`).join(' L ')} Z`, {
          x: 0,
          y: 842,
          color: rgb(0.9, 0.9, 0),
          borderColor: rgb(0.5, 0.5, 0),
          borderWidth: 0.5,
        });
      }
    }
    const { asked, texts } = await pictureRegionsAndTexts(await doc.save());
    // The shapes are one picture, which stops below the title.
    expect(asked).toHaveLength(1);
    expect(asked[0]!.top).toBeGreaterThan(842 - 800);
    expect(texts).toEqual(['Equilateral polygons', 'image']);
  });
});

describe('pictures of a tagged page', () => {
  it('a picture inside a tagged figure takes its alternative text; one in an artifact is marked so', { timeout: scaled(30_000) }, async () => {
    await installNodeCodecs();
    const doc = await PDFDocument.create();
    const picture = await doc.embedPng(await encodePng({ data: new Uint8ClampedArray(8 * 8 * 4).fill(200), width: 8, height: 8 }));
    const p = doc.addPage([400, 400]);
    const { context } = doc;
    const images = context.obj({ Im0: picture.ref, Im1: picture.ref });
    p.node.Resources()!.set(PDFName.of('XObject'), images);
    const content = '/Figure <</MCID 0>> BDC q 100 0 0 80 72 250 cm /Im0 Do Q EMC\n/Artifact BMC q 60 0 0 60 250 50 cm /Im1 Do Q EMC';
    p.node.set(PDFName.of('Contents'), context.register(context.stream(content)));
    const root = context.nextRef();
    const figure = context.register(
      context.obj({ Type: 'StructElem', S: 'Figure', P: root, Pg: p.ref, K: 0, Alt: PDFString.of('A map of the valley') }),
    );
    context.assign(root, context.obj({ Type: 'StructTreeRoot', K: [figure], ParentTree: context.obj({ Nums: [0, context.obj([figure])] }) }));
    doc.catalog.set(PDFName.of('StructTreeRoot'), root);
    doc.catalog.set(PDFName.of('MarkInfo'), context.obj({ Marked: true }));
    p.node.set(PDFName.of('StructParents'), context.obj(0));
    await installNodePdfJs();
    const pdfjs = await loadPdfJs();
    const pdf = await pdfjs.getDocument({ data: await doc.save() }).promise;
    try {
      const model = await readPageModel(await pdf.getPage(1), pdfjs, {});
      const [mapped, furniture] = model.images;
      expect(mapped).toMatchObject({ mcid: `p${p.ref.objectNumber}R_mc0` });
      expect(mapped!.artifact).toBeUndefined();
      expect(furniture).toMatchObject({ artifact: true });
      expect(furniture!.mcid).toBeUndefined();
      const blocks = buildDocumentModel([model]).sections[0]!.blocks.filter((b): b is ImageBlock => b.kind === 'image');
      expect(blocks.flatMap((b) => b.images.map((i) => i.alt))).toEqual(['A map of the valley', undefined]);
    } finally {
      await pdf.destroy();
    }
  });
});

describe('a picture turned on its page', () => {
  it('is read as the page shows it', { timeout: scaled(30_000) }, async () => {
    await installNodeCodecs();
    const doc = await PDFDocument.create();
    // 3×2 stored; each pixel's red is its stored index.
    const rgba = new Uint8ClampedArray(3 * 2 * 4).map((_, i) => (i % 4 === 0 ? i / 4 : i % 4 === 3 ? 255 : 0));
    const picture = await doc.embedPng(await encodePng({ data: rgba, width: 3, height: 2 }));
    doc.addPage([400, 400]).drawImage(picture, { x: 100, y: 300, width: 60, height: 40, rotate: degrees(-90) });
    await installNodePdfJs();
    const pdfjs = await loadPdfJs();
    const pdf = await pdfjs.getDocument({ data: await doc.save() }).promise;
    try {
      const encoded: { width: number; height: number; reds: number[] }[] = [];
      const encodeImage = async (width: number, height: number, pixels: unknown) => {
        const bytes = pixels as Uint8ClampedArray;
        encoded.push({ width, height, reds: Array.from({ length: width * height }, (_, i) => bytes[i * 4]!) });
        return { data: new Uint8Array([1]), type: 'png' as const };
      };
      const model = await readPageModel(await pdf.getPage(1), pdfjs, { encodeImage });
      // Turned a quarter clockwise: the stored top row is the right-hand column.
      expect(encoded).toEqual([{ width: 2, height: 3, reds: [3, 0, 4, 1, 5, 2] }]);
      expect(model.images[0]).toMatchObject({ pixelWidth: 2, pixelHeight: 3 });
    } finally {
      await pdf.destroy();
    }
  });
});
