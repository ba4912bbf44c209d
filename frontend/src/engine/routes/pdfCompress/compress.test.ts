// The compressor on PDFs made here with pdf-lib and real codecs: what each level does to JPEG
// and Flate images, which images it must leave alone, and what it refuses.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflate } from 'pako';
import { PDFArray, PDFDict, PDFDocument, PDFName, PDFNumber, PDFRawStream } from 'pdf-lib';
import { beforeAll, describe, expect, it } from 'vitest';
import { encodeJpeg } from '../../codecs/jsquash';
import { installNodeCodecs } from '../../testing/nodeCodecs';
import { compressPdfBrowser, ENCRYPTED_PDF, inflateWithin, PAGE_TREE_LOOP } from './pdf_compress_browser';
import { effectiveLevel } from './route';
import { scaled } from '../../../testing/timeScale';

beforeAll(installNodeCodecs);

/** A busy picture (so JPEG beats Deflate) as RGBA. */
function texture(width: number, height: number) {
  const data = new Uint8ClampedArray(width * height * 4);
  let seed = 7;
  for (let y = 0; y < height; y += 1)
    for (let x = 0; x < width; x += 1) {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      const o = (y * width + x) * 4;
      data[o] = 128 + 100 * Math.sin(x / 9) + (seed % 20);
      data[o + 1] = 128 + 100 * Math.cos(y / 13) + ((seed >> 8) % 20);
      data[o + 2] = (x * y) % 255;
      data[o + 3] = 255;
    }
  return { data, width, height };
}

function samples(width: number, height: number, channels: number, bytesPer = 1): Uint8Array {
  const rgba = texture(width, height).data;
  const out = new Uint8Array(width * height * channels * bytesPer);
  for (let p = 0; p < width * height; p += 1)
    for (let c = 0; c < channels; c += 1) for (let b = 0; b < bytesPer; b += 1) out[(p * channels + c) * bytesPer + b] = rgba[p * 4 + c]!;
  return out;
}

interface Fixture {
  bytes: Uint8Array;
  refs: string[];
}

/** One page (or none) whose resources list each image; `dicts` are the image dictionaries. */
async function pdfWith(page: [number, number] | null, images: { dict: Record<string, unknown>; contents: Uint8Array }[]): Promise<Fixture> {
  const doc = await PDFDocument.create();
  const pdfPage = page ? doc.addPage(page) : null;
  const refs: string[] = [];
  for (const [i, image] of images.entries()) {
    const ref = doc.context.register(doc.context.stream(image.contents, { Type: 'XObject', Subtype: 'Image', ...image.dict }));
    pdfPage?.node.setXObject(PDFName.of(`Im${i}`), ref);
    refs.push(ref.toString());
  }
  pdfPage?.drawText('Compression fixture');
  return { bytes: await doc.save({ addDefaultPage: false, useObjectStreams: false }), refs };
}

async function imagesOf(bytes: Uint8Array) {
  const doc = await PDFDocument.load(bytes);
  const found = new Map<string, { dict: PDFDict; contents: Uint8Array }>();
  for (const [ref, object] of doc.context.enumerateIndirectObjects())
    if (object instanceof PDFRawStream && object.dict.get(PDFName.of('Subtype'))?.toString() === '/Image') found.set(ref.toString(), object);
  return { doc, found };
}
const num = (dict: PDFDict, key: string) => (dict.get(PDFName.of(key)) as PDFNumber | undefined)?.asNumber();
const text = (dict: PDFDict, key: string) => dict.get(PDFName.of(key))?.toString();

async function compress(bytes: Uint8Array, level: number) {
  const log: string[] = [];
  const out = await compressPdfBrowser(bytes.slice(), level, (l) => log.push(l));
  return { out, log, ...(await imagesOf(out)) };
}

function qpdfCheck(bytes: Uint8Array): string {
  const folder = mkdtempSync(join(tmpdir(), 'vxl-compress-'));
  try {
    writeFileSync(join(folder, 'out.pdf'), bytes);
    return spawnSync('qpdf', ['--check', join(folder, 'out.pdf')], { encoding: 'utf8' }).stdout;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// Real codecs on a loaded machine take their time.
describe('compressPdfBrowser', { timeout: scaled(120_000) }, () => {
  it('downsamples a JPEG to what its page needs at level 3 and re-encodes it smaller', async () => {
    const jpeg = await encodeJpeg(texture(1200, 900), 95);
    const { bytes, refs } = await pdfWith(
      [200, 150],
      [{ dict: { Width: 1200, Height: 900, ColorSpace: 'DeviceRGB', BitsPerComponent: 8, Filter: 'DCTDecode' }, contents: jpeg }],
    );
    const { out, log, found } = await compress(bytes, 3);
    const image = found.get(refs[0]!)!;
    // 200 × 150 pt at 150 DPI is 417 × 313 px; the larger ratio keeps both sides covered.
    expect([num(image.dict, 'Width'), num(image.dict, 'Height'), text(image.dict, 'Filter')]).toEqual([417, 313, '/DCTDecode']);
    expect(out.length).toBeLessThan(bytes.length / 3);
    expect(log).toContain('Images processed: 1');
    // A Node buffer's pages of the file around the image stream must not reach the decoder.
    const fromBuffer = await compressPdfBrowser(Buffer.from(bytes), 3);
    expect(fromBuffer.length).toBe(out.length);
    expect(qpdfCheck(out)).toMatch(/No syntax or stream encoding errors/);
  });

  it('keeps every image byte for byte at level 1 and still deflates the page content', async () => {
    const jpeg = await encodeJpeg(texture(300, 200), 90);
    const plain = new TextEncoder().encode('0 0 m 10 10 l S\n'.repeat(500));
    const { bytes, refs } = await pdfWith(
      [595, 842],
      [{ dict: { Width: 300, Height: 200, ColorSpace: 'DeviceRGB', BitsPerComponent: 8, Filter: 'DCTDecode' }, contents: jpeg }],
    );
    const doc = await PDFDocument.load(bytes);
    const form = doc.context.register(doc.context.stream(plain, { Type: 'XObject', Subtype: 'Form', BBox: [0, 0, 10, 10] }));
    const { log, found, doc: out } = await compress(await doc.save({ useObjectStreams: false }), 1);
    expect(found.get(refs[0]!)!.contents).toEqual(jpeg);
    expect(log).toContain('Skipping image compression (lossless mode)');
    const packed = out.context.lookup(form) as PDFRawStream;
    expect(text(packed.dict, 'Filter')).toBe('/FlateDecode');
    expect(inflateWithin(packed.contents, 1 << 20)).toEqual(plain);
  });

  it('leaves gray, CMYK-like, palette and predictor images as the compressor cannot safely resample them', async () => {
    const grayJpeg = await encodeJpeg(texture(300, 300), 90);
    const palette = samples(300, 300, 1);
    const predicted = deflate(samples(300, 300, 3));
    const { bytes, refs } = await pdfWith(
      [40, 40],
      [
        // A JPEG whose colour space is gray: decoding to RGB would no longer match it.
        { dict: { Width: 300, Height: 300, ColorSpace: 'DeviceGray', BitsPerComponent: 8, Filter: 'DCTDecode' }, contents: grayJpeg },
        { dict: { Width: 300, Height: 300, ColorSpace: 'DeviceCMYK', BitsPerComponent: 8, Filter: 'DCTDecode' }, contents: grayJpeg },
        // Palette indices must never be interpolated.
        {
          dict: { Width: 300, Height: 300, ColorSpace: ['/Indexed', '/DeviceRGB', 255, 'x'.repeat(768)], BitsPerComponent: 8, Filter: 'FlateDecode' },
          contents: deflate(palette, { level: 1 }),
        },
        {
          dict: {
            Width: 300,
            Height: 300,
            ColorSpace: 'DeviceRGB',
            BitsPerComponent: 8,
            Filter: 'FlateDecode',
            DecodeParms: { Predictor: 15, Colors: 3, Columns: 300 },
          },
          contents: predicted,
        },
      ],
    );
    const { found } = await compress(bytes, 9);
    const sizes = refs.map((ref) => [num(found.get(ref)!.dict, 'Width'), num(found.get(ref)!.dict, 'Height')]);
    expect(sizes).toEqual([
      [300, 300],
      [300, 300],
      [300, 300],
      [300, 300],
    ]);
    expect(found.get(refs[0]!)!.contents).toEqual(grayJpeg);
    expect(found.get(refs[1]!)!.contents).toEqual(grayJpeg);
    // The palette image is only re-deflated: the same samples come back out.
    expect(inflateWithin(found.get(refs[2]!)!.contents, 1 << 24)).toEqual(palette);
  });

  it('turns a 16-bit RGB Flate image into 8 bits without DecodeParms, and chooses JPEG only when clearly smaller', async () => {
    const deep = samples(40, 30, 3, 2);
    const gray = samples(600, 600, 1);
    const { bytes, refs } = await pdfWith(
      [595, 842],
      [
        {
          dict: { Width: 40, Height: 30, ColorSpace: 'DeviceRGB', BitsPerComponent: 16, Filter: 'FlateDecode', DecodeParms: { Predictor: 1 } },
          contents: deflate(deep),
        },
        {
          dict: { Width: 600, Height: 600, ColorSpace: 'DeviceGray', BitsPerComponent: 8, Filter: 'FlateDecode' },
          contents: deflate(gray, { level: 1 }),
        },
        {
          dict: { Width: 600, Height: 600, ColorSpace: 'DeviceRGB', BitsPerComponent: 8, Filter: 'FlateDecode' },
          contents: deflate(samples(600, 600, 3), { level: 1 }),
        },
      ],
    );
    const { found } = await compress(bytes, 3);
    const [sixteen, grayOut, rgbOut] = refs.map((ref) => found.get(ref)!.dict);
    expect([num(sixteen!, 'BitsPerComponent'), sixteen!.has(PDFName.of('DecodeParms')), num(sixteen!, 'Width')]).toEqual([8, false, 40]);
    expect(text(grayOut!, 'Filter')).toBe('/FlateDecode');
    expect(text(rgbOut!, 'Filter')).toBe('/DCTDecode');
  });

  it('judges images of a document without pages against a 595 × 842 page', async () => {
    const jpeg = await encodeJpeg(texture(1000, 1000), 80);
    const { bytes, refs } = await pdfWith(null, [
      { dict: { Width: 1000, Height: 1000, ColorSpace: 'DeviceRGB', BitsPerComponent: 8, Filter: 'DCTDecode' }, contents: jpeg },
    ]);
    const { found, doc } = await compress(bytes, 9);
    expect(doc.getPageCount()).toBe(0);
    // 842 pt at 20 DPI is 234 px, the larger of the two ratios.
    expect(num(found.get(refs[0]!)!.dict, 'Width')).toBe(234);
  });

  it.each([
    [0, 'Invalid compression level: 0'],
    [10, 'Invalid compression level: 10'],
  ])('level %s is refused inside the worker', async (level, message) => {
    const { bytes } = await pdfWith([100, 100], []);
    await expect(compressPdfBrowser(bytes, level)).rejects.toThrow(message);
  });

  it('refuses an encrypted PDF instead of repacking its ciphertext', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'vxl-encrypted-'));
    try {
      const { bytes } = await pdfWith([100, 100], []);
      writeFileSync(join(folder, 'plain.pdf'), bytes);
      const made = spawnSync('qpdf', ['--encrypt', 'user', 'owner', '256', '--', join(folder, 'plain.pdf'), join(folder, 'locked.pdf')]);
      expect(made.status).toBe(0);
      await expect(compressPdfBrowser(readFileSync(join(folder, 'locked.pdf')), 3)).rejects.toThrow(ENCRYPTED_PDF);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });

  it('ends on a page tree that contains itself with a sentence, not a stack overflow', async () => {
    const doc = await PDFDocument.create();
    doc.addPage([100, 100]);
    const pages = doc.catalog.get(PDFName.of('Pages'))!;
    (doc.context.lookup(pages, PDFDict).get(PDFName.of('Kids')) as PDFArray).push(pages);
    await expect(compressPdfBrowser(await doc.save(), 3)).rejects.toThrow(PAGE_TREE_LOOP);
  });

  it('fails on a truncated file with the reader’s own message', async () => {
    const { bytes } = await pdfWith([100, 100], []);
    await expect(compressPdfBrowser(bytes.subarray(0, 60), 3)).rejects.toThrow(/\S/);
  });
});

describe('bounds and levels', () => {
  it('stops inflating at the limit instead of expanding a bomb', () => {
    const bomb = deflate(new Uint8Array(8 * 1024 * 1024));
    expect(bomb.length).toBeLessThan(20_000);
    expect(inflateWithin(bomb, 1024 * 1024)).toBeNull();
    expect(inflateWithin(bomb, 8 * 1024 * 1024)).toHaveLength(8 * 1024 * 1024);
  });

  it.each([
    [0, 0],
    [9, 9],
    [-1, 3],
    [10, 3],
    [2.5, 3],
    [Number.NaN, 3],
  ])('level %s runs as %s', (asked, runs) => {
    expect(effectiveLevel(asked)).toBe(runs);
  });
});
