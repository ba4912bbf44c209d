// PDF to text and to Markdown on PDFs made here with pdf-lib, through pdf.js's legacy build and
// an in-process stand-in for the conversion worker.
import { once } from 'node:events';
import { createDeflate, deflateSync } from 'node:zlib';
import { degrees, PDFDocument, StandardFonts } from 'pdf-lib';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { encodePng } from '../../codecs/jsquash';
import { resetConversionSlotForTests } from '../../jobRunner';
import { EngineFake } from '../../testSupport';
import { installNodeCodecs, installNodePdfJs } from '../../testing/nodeCodecs';
import { setWorkerFactoryForTests, type WorkerLike } from '../../worker/runConversionWorker';
import { handleOperationMessage } from '../../worker/workerOperations';
import { lazyOperations } from '../workerOperations';
import JSZip from 'jszip';
import { convertPdfToDocx } from '../pdfDocx/pdfToDocx';
import { placeImages } from './pdfToMarkdown';
import { pdfToMarkdown } from './pdfToMarkdown';
import { isHeading, isListLine, pageText, pdfToText } from './pdfToText';
import { pixelsAsDrawn, pixelsToRgba } from '../../pdf/pixelsToPng';
import { scaled } from '../../../testing/timeScale';
import { assertPdfStreamsWithinLimit } from '../../pdf/streamBudget';
import { engineSource } from '../../types';

let fake: EngineFake;
const text = (bytes: Uint8Array | undefined) => new TextDecoder().decode(bytes);

/** A worker that runs the real operations in this thread. */
function inProcessWorker(): WorkerLike {
  const worker: WorkerLike = {
    onmessage: null,
    onerror: null,
    postMessage: (message) => void handleOperationMessage(message, (reply) => worker.onmessage?.({ data: reply } as MessageEvent), lazyOperations),
    terminate: () => {},
  };
  queueMicrotask(() => worker.onmessage?.({ data: { ready: true } } as MessageEvent));
  return worker;
}

beforeAll(async () => {
  await installNodeCodecs();
  await installNodePdfJs();
});
beforeEach(() => {
  fake = new EngineFake();
  setWorkerFactoryForTests(inProcessWorker);
});
afterEach(() => {
  setWorkerFactoryForTests(null);
  resetConversionSlotForTests();
  fake.uninstall();
});

async function report(withImages: boolean): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  doc.setTitle('Field Report');
  doc.setAuthor('Ann Surveyor');
  doc.setCreator('Survey kit');
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const one = doc.addPage([595, 842]);
  one.drawText('INTRODUCTION', { x: 50, y: 780, size: 20, font });
  one.drawText('The survey covered three valleys and found water.', { x: 50, y: 740, size: 12, font });
  one.drawText('- Three valleys', { x: 50, y: 700, size: 12, font });
  if (withImages) {
    const rgba = new Uint8ClampedArray(30 * 20 * 4).map((_, i) => (i % 4 === 3 ? 255 : (i * 7) % 256));
    const png = await encodePng({ data: rgba, width: 30, height: 20 });
    one.drawImage(await doc.embedPng(png), { x: 50, y: 500, width: 90, height: 60 });
  }
  const two = doc.addPage([595, 842]);
  two.drawText('Every sample was clean after boiling.', { x: 50, y: 780, size: 12, font });
  return doc.save();
}

describe('pdfToText', { timeout: scaled(60_000) }, () => {
  it('writes the document information, then each page with its headings, lists and text in page order', async () => {
    fake.disk.set('/home/u/report.pdf', await report(false));
    const log: string[] = [];
    const result = await pdfToText(engineSource({ name: 'report.pdf', path: '/home/u/report.pdf' }), (l) => log.push(l));
    expect(result.filename).toBe('report.txt');
    const written = text(fake.disk.get(result.tempFilePath));
    expect(written).toBe(result.content);
    expect(written).toBe(
      [
        'Field Report',
        '============',
        '',
        'Document Information:',
        'Author: Ann Surveyor',
        'Creator: Survey kit',
        '',
        '-'.repeat(50),
        '',
        '--- Page 1 ---',
        '',
        'INTRODUCTION',
        '',
        'The survey covered three valleys and found water.',
        '',
        '- Three valleys',
        '',
        '='.repeat(50),
        '',
        '--- Page 2 ---',
        '',
        'Every sample was clean after boiling.',
      ].join('\n'),
    );
    expect(log).toContain('Found document title: Field Report');
  });

  it.each([
    ['1. Introduction', 'list'],
    ['- item', 'list'],
    ['RESULTS', 'heading'],
    ['2 Methods', 'heading'],
    ['Results of the second trial.', 'text'],
    ['ENDS WITH A COMMA,', 'text'],
  ])('%j is a %s line', (line, kind) => {
    const seen = isListLine(line) ? 'list' : isHeading(line) ? 'heading' : 'text';
    expect(seen).toBe(kind);
  });

  it('keeps a letter’s sender block in its order: the name above the street and town lines that read as headings', () => {
    const letter = [
      'Joanna Public',
      '1 Hillside',
      'SAMPLESTEAD',
      'WX12 3YZ',
      '12th October 2022',
      'Dear Madam Chair,',
      'The meeting was a year ago.',
    ];
    expect(pageText(letter)).toBe(
      'Joanna Public\n\n\n1 Hillside\n\n\nSAMPLESTEAD\n\n\nWX12 3YZ\n\n12th October 2022 Dear Madam Chair, The meeting was a year ago.\n\n',
    );
  });

  it('drops paragraph pieces of ten characters or fewer', () => {
    expect(pageText(['Short one.', 'A much longer sentence here.'])).toBe('Short one. A much longer sentence here.\n\n');
    expect(pageText(['Tiny.'])).toBe('');
  });

  // The page's running text is one piece across the headings and list lines inside it, so a
  // short line next to one of them is kept whenever the page has more running text.
  it.each([
    ['a name above a street', ['Jane Doe', '1 Hillside', 'Thank you for the letter.'], 'Jane Doe\n\n\n1 Hillside\n\nThank you for the letter.\n\n'],
    [
      'a name above a list line',
      ['Tom Lee', '- apples and pears', 'Delivered on Monday.'],
      'Tom Lee\n\n- apples and pears\nDelivered on Monday.\n\n',
    ],
    [
      'a line between two headings',
      ['Our notes are long here.', 'SUMMARY', 'See below', 'DETAILS'],
      'Our notes are long here.\n\n\nSUMMARY\n\nSee below\n\n\nDETAILS\n\n',
    ],
    ['short lines that are the page’s only running text', ['See', 'SUMMARY', 'Tiny.'], '\nSUMMARY\n\n'],
    ['a short piece cut off by a wide gap', ['Intro   Tom', 'SUMMARY', 'and the rest of it.'], 'Tom\n\n\nSUMMARY\n\nand the rest of it.\n\n'],
  ])('keeps running text next to headings and list lines: %s', (_name, lines, expected) => {
    expect(pageText(lines)).toBe(expected);
  });

  it('fails a file that is no PDF with the converter sentence and writes nothing', async () => {
    fake.disk.set('/home/u/fake.pdf', new TextEncoder().encode('not a pdf at all'));
    const before = fake.disk.size;
    await expect(pdfToText(engineSource({ name: 'fake.pdf', path: '/home/u/fake.pdf' }), () => {})).rejects.toThrow(
      /^PDF to Text conversion failed: /,
    );
    expect(fake.disk.size).toBe(before);
  });
});

describe('pdfToMarkdown', { timeout: scaled(60_000) }, () => {
  it('answers the Markdown with its image as a bundle, the image placed after its page’s text', async () => {
    fake.disk.set('/home/u/field report.pdf', await report(true));
    const result = await pdfToMarkdown(engineSource({ name: 'field report.pdf', path: '/home/u/field report.pdf' }), () => {});
    expect(Array.isArray(result)).toBe(true);
    const [markdown, image] = result as Record<string, unknown>[];
    expect(markdown).toMatchObject({
      filename: 'field report.md',
      bundleKind: 'markdown-asset-bundle',
      artifactRole: 'primary',
      auxiliary: false,
      role: 'primary',
    });
    expect(image).toMatchObject({
      filename: 'field_report-image-1.png',
      bundleKind: 'markdown-asset-bundle',
      artifactRole: 'auxiliary',
      auxiliary: true,
      role: 'resource',
      referencedBy: 'field report.md',
      mediaType: 'image/png',
      pageNumber: 1,
      width: 30,
      height: 20,
    });
    const md = text(fake.disk.get(markdown!.tempFilePath as string));
    expect(md).toMatch(/INTRODUCTION[\s\S]*three valleys[\s\S]*!\[Image from page 1\]\(\.\/field_report-image-1\.png\)[\s\S]*clean after boiling/);
    const png = fake.disk.get(image!.tempFilePath as string)!;
    expect([...png.subarray(1, 4)]).toEqual([80, 78, 71]);
  });

  // A picture stored on its side, as a camera writes it, and drawn turned upright.
  it('keeps an image turned as the page draws it', async () => {
    const doc = await PDFDocument.create();
    const rgba = new Uint8ClampedArray(30 * 20 * 4).fill(200);
    const image = await doc.embedPng(await encodePng({ data: rgba, width: 30, height: 20 }));
    doc.addPage([595, 842]).drawImage(image, { x: 300, y: 300, width: 30, height: 20, rotate: degrees(-90) });
    fake.disk.set('/home/u/turned.pdf', await doc.save());
    const [, picture] = (await pdfToMarkdown(engineSource({ name: 'turned.pdf', path: '/home/u/turned.pdf' }), () => {})) as Record<
      string,
      unknown
    >[];
    expect(picture).toMatchObject({ width: 20, height: 30 });
    const png = fake.disk.get(picture!.tempFilePath as string)!;
    // The PNG header's own size.
    const view = new DataView(png.buffer, png.byteOffset);
    expect([view.getUint32(16), view.getUint32(20)]).toEqual([20, 30]);
  });

  it.each([
    [
      'upright',
      [1, 0, 0, 1, 0, 0],
      [
        [0, 1, 2],
        [3, 4, 5],
      ],
    ],
    [
      'turned a half',
      [-1, 0, 0, -1, 0, 0],
      [
        [5, 4, 3],
        [2, 1, 0],
      ],
    ],
    [
      'mirrored',
      [-1, 0, 0, 1, 0, 0],
      [
        [2, 1, 0],
        [5, 4, 3],
      ],
    ],
    [
      'upside down',
      [1, 0, 0, -1, 0, 0],
      [
        [3, 4, 5],
        [0, 1, 2],
      ],
    ],
    [
      'turned a quarter clockwise',
      [0, -1, 1, 0, 0, 0],
      [
        [3, 0],
        [4, 1],
        [5, 2],
      ],
    ],
    [
      'turned a quarter anticlockwise',
      [0, 1, -1, 0, 0, 0],
      [
        [2, 5],
        [1, 4],
        [0, 3],
      ],
    ],
    [
      'slanted',
      [1, 0.5, 0, 1, 0, 0],
      [
        [0, 1, 2],
        [3, 4, 5],
      ],
    ],
  ] as const)('shows pixels %s as the matrix draws them', (_, matrix, shown) => {
    const data = new Uint8ClampedArray(3 * 2 * 4).map((_, i) => (i % 4 === 0 ? i / 4 : 0));
    const drawn = pixelsAsDrawn({ data, width: 3, height: 2 }, matrix);
    expect(
      Array.from({ length: drawn.height }, (_, y) => Array.from({ length: drawn.width }, (_, x) => drawn.data[(y * drawn.width + x) * 4])),
    ).toEqual(shown);
  });

  it('answers the Markdown alone when the PDF holds no image', async () => {
    fake.disk.set('/home/u/plain.pdf', await report(false));
    const result = await pdfToMarkdown(engineSource({ name: 'plain.pdf', path: '/home/u/plain.pdf' }), () => {});
    expect(result).toMatchObject({ filename: 'plain.md' });
    expect(text(fake.disk.get((result as { tempFilePath: string }).tempFilePath))).toMatch(/three valleys/);
  });

  // A three-column table as typesetting programs draw one: rules above, under the header and
  // below, the numbers right-aligned under their headers.
  it('makes a table of aligned text a Markdown table, and a Word table', async () => {
    const doc = await PDFDocument.create();
    const font = await doc.embedFont(StandardFonts.Helvetica);
    const one = doc.addPage([595, 842]);
    one.drawText('Before the table comes a sentence of plain words.', { x: 72, y: 760, size: 11, font });
    const rows = [
      ['Month', 'Sales', 'Rank'],
      ['Jan', '12', '2'],
      ['Feb', '15', '3'],
      ['Mar', '18', '4'],
    ];
    const right = (t: string, edge: number) => edge - font.widthOfTextAtSize(t, 11);
    rows.forEach(([month, sales, rank], r) => {
      const y = 720 - 16 * r - (r > 0 ? 4 : 0);
      one.drawText(month!, { x: 80, y, size: 11, font });
      one.drawText(sales!, { x: right(sales!, 250), y, size: 11, font });
      one.drawText(rank!, { x: right(rank!, 340), y, size: 11, font });
    });
    for (const y of [734, 714, 650]) one.drawLine({ start: { x: 72, y }, end: { x: 348, y }, thickness: 0.5 });
    one.drawText('After the table comes another sentence.', { x: 72, y: 620, size: 11, font });
    fake.disk.set('/home/u/sales.pdf', await doc.save());

    const markdown = (await pdfToMarkdown(engineSource({ name: 'sales.pdf', path: '/home/u/sales.pdf' }), () => {})) as { tempFilePath: string };
    expect(text(fake.disk.get(markdown.tempFilePath))).toContain(
      '| Month | Sales | Rank |\n| --- | --- | --- |\n| Jan | 12 | 2 |\n| Feb | 15 | 3 |\n| Mar | 18 | 4 |',
    );
    const docx = await convertPdfToDocx(engineSource({ name: 'sales.pdf', path: '/home/u/sales.pdf' }), () => {});
    const xml = await (await JSZip.loadAsync(fake.disk.get(docx.tempFilePath)!)).file('word/document.xml')!.async('string');
    const cells = [...xml.matchAll(/<w:tc>[\s\S]*?<\/w:tc>/g)].map((m) => [...m[0].matchAll(/<w:t[^>]*>([^<]*)<\/w:t>/g)].map((t) => t[1]).join(''));
    expect(cells).toEqual(rows.flat());
  });

  // Drawn as a typesetter would: a heading in two pieces with a kerning gap, a paragraph over two
  // lines, a page number at the foot, a smaller heading on the next page.
  it('takes headings from the font size and keeps the page’s reading order', async () => {
    const doc = await PDFDocument.create();
    const font = await doc.embedFont(StandardFonts.Helvetica);
    const bold = await doc.embedFont(StandardFonts.HelveticaBold);
    const one = doc.addPage([595, 842]);
    one.drawText('Harbour', { x: 50, y: 780, size: 18, font: bold });
    one.drawText('The lanterns were lit at dusk and', { x: 50, y: 750, size: 10, font });
    one.drawText('stayed on all night.', { x: 50, y: 738, size: 10, font });
    one.drawText('R', { x: 50, y: 700, size: 14, font: bold });
    one.drawText('esults', { x: 50 + bold.widthOfTextAtSize('R', 14) + 0.4, y: 700, size: 14, font: bold });
    one.drawText('Every lantern stayed on.', { x: 50, y: 680, size: 10, font });
    one.drawText('• granite', { x: 50, y: 665, size: 10, font });
    one.drawText('1', { x: 290, y: 40, size: 10, font });
    const two = doc.addPage([595, 842]);
    two.drawText('Summary', { x: 50, y: 780, size: 14, font: bold });
    two.drawText('The pier held.', { x: 50, y: 760, size: 10, font });
    fake.disk.set('/home/u/notes.pdf', await doc.save());
    const result = (await pdfToMarkdown(engineSource({ name: 'notes.pdf', path: '/home/u/notes.pdf' }), () => {})) as { tempFilePath: string };
    expect(text(fake.disk.get(result.tempFilePath))).toBe(
      [
        '# Harbour',
        'The lanterns were lit at dusk and stayed on all night.',
        '## Results',
        'Every lantern stayed on.',
        '- granite',
        '## Summary',
        'The pier held.',
      ].join('\n\n'),
    );
  });

  it('places images by their page’s share of the characters, at the end when there is no text', () => {
    const pages = [
      { pageNum: 1, charCount: 10, cumulativeChars: 0 },
      { pageNum: 2, charCount: 30, cumulativeChars: 10 },
    ];
    const md = 'a'.repeat(40);
    const placed = placeImages(md, pages, [
      { pageNumber: 2, filename: 'b c.png' },
      { pageNumber: 1, filename: 'a.png' },
    ]);
    expect(placed).toBe(`${'a'.repeat(10)}\n\n![Image from page 1](./a.png)\n\n${'a'.repeat(30)}\n\n![Image from page 2](./b%20c.png)\n\n`);
    const scanned = placeImages(
      'text',
      [
        { pageNum: 1, charCount: 0, cumulativeChars: 0 },
        { pageNum: 2, charCount: 0, cumulativeChars: 0 },
      ],
      [
        { pageNumber: 1, filename: 'p1.png' },
        { pageNumber: 2, filename: 'p2.png' },
      ],
    );
    expect(scanned).toBe('text\n\n![Image from page 1](./p1.png)\n\n\n\n![Image from page 2](./p2.png)\n\n');
  });
});

/** Deflate data of `size` zero bytes, made in slices so the zeros never sit in memory at once. */
async function deflatedZeros(size: number): Promise<Uint8Array> {
  const deflate = createDeflate({ level: 1 });
  const out: Buffer[] = [];
  deflate.on('data', (chunk: Buffer) => out.push(chunk));
  const slice = Buffer.alloc(16 * 1024 * 1024);
  for (let left = size; left > 0; left -= slice.length) {
    if (!deflate.write(left >= slice.length ? slice : slice.subarray(0, left))) await once(deflate, 'drain');
  }
  deflate.end();
  await once(deflate, 'end');
  return Buffer.concat(out);
}

/** ASCII85 of the bytes, four at a time, "z" for four zeros. */
function ascii85(bytes: Uint8Array): string {
  let out = '';
  for (let i = 0; i < bytes.length; i += 4) {
    const chunk = [...bytes.subarray(i, i + 4)];
    const n = chunk.length;
    while (chunk.length < 4) chunk.push(0);
    let value = ((chunk[0]! << 24) | (chunk[1]! << 16) | (chunk[2]! << 8) | chunk[3]!) >>> 0;
    if (value === 0 && n === 4) {
      out += 'z';
      continue;
    }
    const digits: string[] = [];
    for (let d = 0; d < 5; d += 1) {
      digits.unshift(String.fromCharCode(33 + (value % 85)));
      value = Math.floor(value / 85);
    }
    out += digits.slice(0, n + 1).join('');
  }
  return out;
}

/** A one-page PDF whose content stream is `data` under the filter written as `filter`. */
function pdfWithStream(data: Uint8Array, filter: string): Uint8Array {
  const head = new TextEncoder().encode(
    '%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n' +
      '3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>\nendobj\n' +
      `4 0 obj\n<< /Length ${data.length} /Filter ${filter} >>\nstream\n`,
  );
  const tail = new TextEncoder().encode('\nendstream\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n');
  return Uint8Array.from([...head, ...data, ...tail]);
}

describe('PDF streams that expand without bound', { timeout: scaled(120_000) }, () => {
  let bomb: Uint8Array | undefined;
  it.each([
    ['text', () => pdfToText(engineSource({ name: 'bomb.pdf', path: '/home/u/bomb.pdf' }), () => {}), 'PDF to Text'],
    ['Markdown', () => pdfToMarkdown(engineSource({ name: 'bomb.pdf', path: '/home/u/bomb.pdf' }), () => {}), 'PDF to Markdown'],
  ])('a content stream of 1 GiB is refused before it is read into %s', async (_, convert, kind) => {
    bomb ??= pdfWithStream(await deflatedZeros(1024 * 1024 * 1024), '/FlateDecode');
    fake.disk.set('/home/u/bomb.pdf', bomb);
    const before = fake.disk.size;
    await expect(convert()).rejects.toThrow(`${kind} conversion failed: A stream in this PDF expands beyond the 256 MiB limit`);
    expect(fake.disk.size).toBe(before);
  });

  it.each<[string, (data: Buffer) => Uint8Array]>([
    ['/FlateDecode', (data) => data],
    ['[/FlateDecode]', (data) => data],
    ['[ /Fl ]', (data) => data],
    ['[/AHx /Fl]', (data) => new TextEncoder().encode(`${data.toString('hex').replace(/.{64}/g, '$&\n')}>`)],
    ['[/ASCII85Decode /FlateDecode]', (data) => new TextEncoder().encode(`${ascii85(data)}~>`)],
  ])('counts a Deflate stream written %s up to the byte', async (filter, encode) => {
    const pdf = pdfWithStream(encode(deflateSync(Buffer.alloc(4096))), filter);
    await expect(assertPdfStreamsWithinLimit(pdf, 4096)).resolves.toBeUndefined();
    await expect(assertPdfStreamsWithinLimit(pdf, 4095)).rejects.toThrow('A stream in this PDF expands beyond the 256 MiB limit');
  });
});

describe('pixelsToRgba', () => {
  it('reads 1-bit rows of whole bytes, set bits white', () => {
    const image = pixelsToRgba(10, 1, new Uint8Array([0b10000000, 0b01000000]), 1);
    expect([image.data[0], image.data[4], image.data[36]]).toEqual([255, 0, 255]);
    expect(() => pixelsToRgba(10, 1, new Uint8Array([0]), 1)).toThrow('Embedded 1-bit PDF image has 1 bytes; expected 2');
  });

  it.each([
    [4, 'RGBA'],
    [3, 'RGB'],
    [1, 'gray'],
  ])('takes %s bytes a pixel as %s', (per) => {
    const image = pixelsToRgba(2, 1, new Uint8Array(2 * per).fill(9));
    expect([...image.data.subarray(0, 4)]).toEqual(per === 4 ? [9, 9, 9, 9] : [9, 9, 9, 255]);
  });

  it('refuses odd sizes and dimensions', () => {
    expect(() => pixelsToRgba(2, 2, new Uint8Array(5))).toThrow('Embedded PDF image has 5 pixel bytes for 2x2; expected RGB or RGBA samples');
    expect(() => pixelsToRgba(0, 2, new Uint8Array(0))).toThrow('Cannot encode PNG with invalid dimensions 0x2');
  });
});
