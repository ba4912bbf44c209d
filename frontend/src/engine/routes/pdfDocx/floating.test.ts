// Pictures placed on the page rather than in the flow: which float and how, the one anchored
// above the top margin, and how the writer places them.
import JSZip from 'jszip';
import { describe, expect, it } from 'vitest';
import { buildDocumentModel } from './layout';
import type { DocumentModel, ImageBlock, PageImage, PageModel } from './model';
import { lines, page } from './testPages';
import { writeDocx } from './writeDocx';

const PIXEL = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='), (c) =>
  c.charCodeAt(0),
);
const picture = (x0: number, top: number, x1: number, bottom: number, opIndex?: number): PageImage => ({
  x0,
  top,
  x1,
  bottom,
  data: PIXEL,
  type: 'png',
  pixelWidth: 1,
  pixelHeight: 1,
  opIndex,
});
// Full lines that wrap; a page ending in one and the next page beginning with one stay two paragraphs.
const WIDE = 'The crews walked each valley twice and wrote down what they saw at every spri.';
const images = (model: DocumentModel) => model.sections.flatMap((s) => s.blocks).filter((b): b is ImageBlock => b.kind === 'image');

/** A page of wrapped text from y 100 down, its items drawn as operations 10, 11, … */
function textPage(extra: Partial<PageModel>): PageModel {
  const text = lines(
    Array.from({ length: 6 }, () => WIDE),
    72,
    100,
  ).map((i, k) => ({ ...i, opIndex: 10 + k }));
  return page(text, extra);
}

describe('floating pictures', () => {
  it.each([
    ['a page-size picture on a page with text', 'behind', () => textPage({ images: [picture(0, 0, 612, 792, 1)] })],
    ['a page-size scan alone', undefined, () => page([], { images: [picture(0, 0, 612, 792, 1)] })],
    ['a picture painted before the text over it', 'behind', () => textPage({ images: [picture(200, 105, 300, 140, 2)] })],
    ['a picture painted over the text', 'front', () => textPage({ images: [picture(200, 105, 300, 140, 50)] })],
    ['a picture with text beside it', 'square', besideText],
    ['a picture out in the left margin', 'topAndBottom', () => textPage({ images: [picture(10, 300, 50, 340, 2)] })],
    ['a picture in the flow below the text', undefined, () => textPage({ images: [picture(72, 300, 200, 360, 2)] })],
  ])('%s floats: %s', (_, floating, make) => {
    const p = make();
    expect(images(buildDocumentModel([p]))[0]!.floating).toBe(floating);
  });

  it('the first floating picture above the top margin of a later page is anchored there and takes its page break', () => {
    const one = textPage({});
    const two = textPage({ images: [picture(10, 10, 602, 40, 1)] });
    for (const i of two.items) Object.assign(i, { baseline: i.baseline + 50, top: i.top + 50, bottom: i.bottom + 50 });
    const model = buildDocumentModel([one, two]);
    const [banner] = images(model);
    expect(banner).toMatchObject({ floating: 'topAndBottom', pageAnchor: true, pageBreakBefore: true, page: 1 });
    const firstOfPage = model.sections[0]!.blocks.find((b) => b.page === 1 && b.kind === 'paragraph')!;
    expect(firstOfPage.pageBreakBefore).toBe(false);
    // Its text starts at 140.4, the top margin (from the first page) is 88.4: 52 pt down, 3 of them given back.
    expect(firstOfPage.spaceBefore).toBe(49);
  });

  it('are written anchored to the page at their position, behind or wrapped as they float', async () => {
    const model = buildDocumentModel([textPage({ images: [picture(0, 0, 612, 792, 1), picture(10, 300, 50, 340, 2)] })]);
    const zip = await JSZip.loadAsync(await writeDocx(model, {}));
    const xml = await zip.file('word/document.xml')!.async('string');
    const anchors = [...xml.matchAll(/<wp:anchor [^>]*>[\s\S]*?<\/wp:anchor>/g)].map((m) => m[0]);
    expect(anchors).toHaveLength(2);
    expect(anchors[0]).toMatch(/behindDoc="1"/);
    expect(anchors[0]).toContain('<wp:wrapNone/>');
    // Placed as large as the page it covers, not shrunk to the text area.
    expect(anchors[0]).toMatch(/<wp:extent cx="7772400" cy="10058400"\/>/);
    expect(anchors[1]).toMatch(/<wp:positionH relativeFrom="page"><wp:posOffset>127000<\/wp:posOffset>/);
    expect(anchors[1]).toMatch(/<wp:positionV relativeFrom="page"><wp:posOffset>3810000<\/wp:posOffset>/);
    expect(anchors[1]).toMatch(/<wp:wrapTopAndBottom/);
    expect(xml).not.toContain('<wp:inline');
  });
});

/** Four short lines down the left half beside a picture on the right. */
function besideText(): PageModel {
  const text = [
    ...lines(
      Array.from({ length: 3 }, () => WIDE),
      72,
      100,
    ),
    ...lines(
      Array.from({ length: 5 }, () => 'the crews walked each valley'),
      72,
      180,
    ),
    ...lines(
      Array.from({ length: 3 }, () => WIDE),
      72,
      260,
    ),
  ];
  return page(text, { images: [picture(400, 170, 530, 240, 2)] });
}
