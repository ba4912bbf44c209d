// Images to PDF and HTML and the web view's WebP encoder, on pictures encoded here.
import { gzipSync } from 'node:zlib';
import { inflate } from 'pako';
import { PDFDocument, PDFName, PDFRawStream } from 'pdf-lib';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { encodeJpeg, encodePng, encodeWebp } from '../../codecs/jsquash';
import { resetConversionSlotForTests } from '../../jobRunner';
import { EngineFake } from '../../testSupport';
import { installNodeCodecs } from '../../testing/nodeCodecs';
import { imageToHtml } from './imageToHtml';
import { A4, imageToPdf } from './imageToPdf';
import { jpegOrientation, withShortOrientation } from '../../pictures/imageTypes';
import { withOrientation } from '../../testing/exif';
import { scaled } from '../../../testing/timeScale';
import { animatedPng, damagedPngs, soundPng } from '../../testing/damagedPngs';
import { engineSource } from '../../types';

let fake: EngineFake;
beforeAll(installNodeCodecs);
beforeEach(() => (fake = new EngineFake()));
afterEach(() => {
  resetConversionSlotForTests();
  fake.uninstall();
});

const pixels = (width: number, height: number) => ({
  data: new Uint8ClampedArray(width * height * 4).map((_, i) => (i % 4 === 3 ? 255 : (i * 13) % 256)),
  width,
  height,
});

/** Where the page's drawing puts the image's unit square, from the content's cm operators. */
async function imageBox(pdf: Uint8Array) {
  const doc = await PDFDocument.load(pdf);
  const page = doc.getPage(0);
  const contents = page.node.Contents();
  const stream = (contents && 'get' in contents ? doc.context.lookup(contents.get(0)) : contents) as PDFRawStream;
  const ops = new TextDecoder().decode(inflate(stream.contents));
  let m = [1, 0, 0, 1, 0, 0];
  for (const match of ops.matchAll(/(\S+) (\S+) (\S+) (\S+) (\S+) (\S+) cm/g)) {
    const [a, b, c, d, e, f] = match.slice(1).map(Number) as [number, number, number, number, number, number];
    m = [
      a * m[0]! + b * m[2]!,
      a * m[1]! + b * m[3]!,
      c * m[0]! + d * m[2]!,
      c * m[1]! + d * m[3]!,
      e * m[0]! + f * m[2]! + m[4]!,
      e * m[1]! + f * m[3]! + m[5]!,
    ];
  }
  const corners = [
    [0, 0],
    [1, 0],
    [0, 1],
    [1, 1],
  ].map(([x, y]) => [x! * m[0]! + y! * m[2]! + m[4]!, x! * m[1]! + y! * m[3]! + m[5]!]);
  const xs = corners.map((c) => c[0]!);
  const ys = corners.map((c) => c[1]!);
  const round = (n: number) => Math.round(n * 100) / 100;
  return {
    x: round(Math.min(...xs)),
    y: round(Math.min(...ys)),
    width: round(Math.max(...xs) - Math.min(...xs)),
    height: round(Math.max(...ys) - Math.min(...ys)),
    doc,
  };
}

describe('imageToPdf', { timeout: scaled(60_000) }, () => {
  it('never hands the web view an SVG that declares entities, plain or packed', async () => {
    const laughs = `<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "ha"><!ENTITY b "&a;&a;&a;&a;">]>
<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><text>&b;</text></svg>`;
    for (const [name, bytes] of [
      ['laughs.svg', new TextEncoder().encode(laughs)],
      ['laughs.svgz', gzipSync(laughs)],
    ] as const) {
      fake.disk.set(`/home/u/${name}`, new Uint8Array(bytes));
      await expect(imageToPdf(engineSource({ name, path: `/home/u/${name}` }), () => {})).rejects.toThrow(
        'Image to PDF conversion failed: This SVG declares XML entities, which the converter does not expand',
      );
    }
  });

  it('fills an A4 page across with a square PNG, centred from top to bottom', async () => {
    fake.disk.set('/home/u/square.png', await encodePng(pixels(100, 100)));
    const result = await imageToPdf(engineSource({ name: 'square.png', path: '/home/u/square.png' }), () => {});
    expect(result.filename).toBe('square.pdf');
    const box = await imageBox(fake.disk.get(result.tempFilePath)!);
    expect(box.doc.getPage(0).getSize()).toEqual(A4);
    expect(box).toMatchObject({ x: 0, y: Math.round(((A4.height - A4.width) / 2) * 100) / 100, width: A4.width, height: A4.width });
  });

  it('embeds a JPEG unchanged, and draws one its EXIF block turns sideways', async () => {
    const plain = await encodeJpeg(pixels(200, 100), 80);
    fake.disk.set('/home/u/photo.final.jpg', plain);
    const upright = await imageToPdf(engineSource({ name: 'photo.final.jpg', path: '/home/u/photo.final.jpg' }), () => {});
    expect(upright.filename).toBe('photo.final.pdf');
    const doc = await PDFDocument.load(fake.disk.get(upright.tempFilePath)!);
    const images = doc.context
      .enumerateIndirectObjects()
      .filter(([, o]) => o instanceof PDFRawStream && o.dict.get(PDFName.of('Subtype'))?.toString() === '/Image');
    expect((images[0]![1] as PDFRawStream).contents).toEqual(plain);
    expect((await imageBox(fake.disk.get(upright.tempFilePath)!)).width).toBe(A4.width);

    fake.disk.set('/home/u/turned.jpg', withOrientation(plain, 6));
    const turned = await imageToPdf(engineSource({ name: 'turned.jpg', path: '/home/u/turned.jpg' }), () => {});
    const box = await imageBox(fake.disk.get(turned.tempFilePath)!);
    // Shown 100 wide and 200 tall: the page height limits it.
    expect(box.height).toBeCloseTo(A4.height, 1);
    expect(box.width).toBeCloseTo(A4.height / 2, 1);
  });

  it('fails an unreadable image with the converter sentence', async () => {
    fake.disk.set('/home/u/bad.png', new Uint8Array([1, 2, 3]));
    await expect(imageToPdf(engineSource({ name: 'bad.png', path: '/home/u/bad.png' }), () => {})).rejects.toThrow(
      /^Image to PDF conversion failed: /,
    );
  });

  it('fails a damaged PNG with its name, never handing it to the PDF library, and has an animated one drawn', async () => {
    for (const bytes of Object.values(damagedPngs())) {
      fake.disk.set('/home/u/scan.png', bytes);
      await expect(imageToPdf(engineSource({ name: 'scan.png', path: '/home/u/scan.png' }), () => {})).rejects.toThrow(
        /^Image to PDF conversion failed: scan\.png is damaged\.$/,
      );
    }
    fake.disk.set('/home/u/moving.png', animatedPng());
    const drawn: string[] = [];
    const decode = async (_: Uint8Array, type: string) => (drawn.push(type), soundPng(4, 2));
    const result = await imageToPdf(engineSource({ name: 'moving.png', path: '/home/u/moving.png' }), () => {}, decode);
    expect(drawn).toEqual(['image/png']);
    expect((await imageBox(fake.disk.get(result.tempFilePath)!)).width).toBe(A4.width);
  });

  it.each([
    [1, 1],
    [3, 3],
    [6, 6],
    [8, 8],
    [9, 1],
  ])('reads EXIF orientation %s as %s', async (tag, read) => {
    expect(jpegOrientation(withOrientation(await encodeJpeg(pixels(8, 8), 50), tag))).toBe(read);
  });

  // Writers store the tag as any whole-number type, in either byte order.
  it.each([
    ['SHORT', 3, false],
    ['LONG', 4, true],
    ['SSHORT', 8, false],
    ['SLONG', 9, false],
    ['SLONG', 9, true],
  ] as const)('reads an orientation stored as %s (type %s, little-endian %s) and turns the PDF page', async (_name, type, little) => {
    const plain = await encodeJpeg(pixels(200, 100), 80);
    expect(jpegOrientation(withOrientation(plain, 6, type, little))).toBe(6);
    expect(jpegOrientation(withOrientation(plain, -6 >>> 0, type, little))).toBe(1);
    fake.disk.set('/home/u/turned.jpg', withOrientation(plain, 6, type, little));
    const box = await imageBox(
      fake.disk.get((await imageToPdf(engineSource({ name: 'turned.jpg', path: '/home/u/turned.jpg' }), () => {})).tempFilePath)!,
    );
    expect(box.width).toBeCloseTo(A4.height / 2, 1);
  });

  // The web view reads the tag only as a SHORT, and drew any other as stored: it gets a copy with
  // the same turn as a SHORT, the file itself untouched.
  it.each([
    ['LONG', 4, true],
    ['SSHORT', 8, false],
    ['SLONG', 9, false],
    ['SLONG', 9, true],
  ] as const)('hands the web view an orientation stored as %s (type %s, little-endian %s) as a SHORT', async (_name, type, little) => {
    const plain = await encodeJpeg(pixels(8, 4), 80);
    for (const orientation of [6, 5]) {
      const stored = withOrientation(plain, orientation, type, little);
      const copy = Uint8Array.from(stored);
      expect(withShortOrientation(stored)).toEqual(withOrientation(plain, orientation, 3, little));
      expect(stored).toEqual(copy);
    }
    // Nothing to change: a SHORT already, a value no orientation has, no EXIF block at all.
    for (const same of [withOrientation(plain, 6, 3, little), withOrientation(plain, -6 >>> 0, type, little), plain])
      expect(withShortOrientation(same)).toBe(same);
  });
});

describe('imageToHtml', () => {
  it('embeds the bytes as a data URL and escapes the name in title and alt text', async () => {
    const png = await encodePng(pixels(4, 4));
    const name = 'a "quoted" <b>&.final.png';
    fake.disk.set(`/home/u/${name}`, png);
    const result = await imageToHtml(engineSource({ name, path: `/home/u/${name}` }), () => {});
    expect(result.filename).toBe('a "quoted" <b>&.final.html');
    const page = new TextDecoder().decode(fake.disk.get(result.tempFilePath));
    expect(page).toContain('<title>a &quot;quoted&quot; &lt;b&gt;&amp;.final</title>');
    expect(page).toContain('alt="a &quot;quoted&quot; &lt;b&gt;&amp;.final"');
    const data = /src="data:image\/png;base64,([^"]+)"/.exec(page)![1]!;
    expect(Uint8Array.from(atob(data), (c) => c.charCodeAt(0))).toEqual(png);
  });

  it('embeds a JPEG as it is, and one its EXIF block turns as the web view draws it upright', async () => {
    const plain = await encodeJpeg(pixels(8, 4), 80);
    const upright = await encodePng(pixels(4, 8));
    const drawn: Uint8Array[] = [];
    const decode = async (bytes: Uint8Array) => (drawn.push(bytes), upright);
    const dataOf = async (name: string, bytes: Uint8Array) => {
      fake.disk.set(`/home/u/${name}`, bytes);
      const page = new TextDecoder().decode(
        fake.disk.get((await imageToHtml(engineSource({ name, path: `/home/u/${name}` }), () => {}, decode)).tempFilePath),
      );
      const [, type, data] = /src="data:(image\/\w+);base64,([^"]+)"/.exec(page)!;
      return { type, bytes: Uint8Array.from(atob(data!), (c) => c.charCodeAt(0)) };
    };
    expect(await dataOf('plain.jpg', plain)).toEqual({ type: 'image/jpeg', bytes: plain });
    expect(drawn).toEqual([]);
    for (const orientation of [3, 6, 8, 2]) {
      const turned = withOrientation(plain, orientation);
      expect(await dataOf('turned.jpg', turned)).toEqual({ type: 'image/png', bytes: upright });
      expect(drawn.pop()).toEqual(turned);
    }
  });

  it('refuses a source with neither bytes nor a path', async () => {
    await expect(imageToHtml(engineSource({ name: 'x.png' }), () => {})).rejects.toThrow('Image input must be a Blob or have a readable file path');
  });
});

describe('encodeWebp', () => {
  it('answers a WebP file of the picture', async () => {
    const webp = await encodeWebp(pixels(16, 8), { quality: 90 });
    const tag = (at: number) => String.fromCharCode(...webp.subarray(at, at + 4));
    expect([tag(0), tag(8)]).toEqual(['RIFF', 'WEBP']);
  });
});
