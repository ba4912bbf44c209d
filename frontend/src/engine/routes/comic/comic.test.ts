import JSZip from 'jszip';
import { PDFDocument } from 'pdf-lib';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { TargetFormat } from '../../../catalogue/targetFormat';
import { crc32 as zlibCrc32, deflateRawSync, gzipSync } from 'node:zlib';
import { resetConversionSlotForTests } from '../../jobRunner';
import { nodeArchiveWorker } from '../../testing/nodeArchiveWorker';
import { EngineFake } from '../../testSupport';
import type { FileResult, RouteContext } from '../../types';
import { setArchiveWorkerFactoryForTests } from './archiveWorker';
import { comicToComic, comicToPdf, writeComicArchive } from './convert';
import { isPageEntry, MAX_PAGE_BYTES, PAGE_DAMAGED, PAGE_TOO_LARGE, readZipPages } from '../../comicPages';
import { readStrictTar, writeTar } from './tar';
import { concatBytes } from '../../bytes';
import { scaled } from '../../../testing/timeScale';
import { damagedPngs, soundPng } from '../../testing/damagedPngs';
import { buildRar4, buildRar5 } from '../../../../scripts/rarFixture.mjs';
import { withOrientation } from '../../testing/exif';
import { engineSource } from '../../types';

const PNG = new Uint8Array(Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==', 'base64'));
// The smallest JPEG a PDF writer reads: start, a baseline frame header (3 × 2, three components), end.
const JPEG = new Uint8Array([
  0xff, 0xd8, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x02, 0x00, 0x03, 0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00, 0xff, 0xd9,
]);
const bytes = (text: string) => new TextEncoder().encode(text);
const names = (pages: { name: string }[]) => pages.map((p) => p.name);

/** A copy of a ZIP with one little-endian 32-bit field changed. */
function setUint32At(zip: Uint8Array, at: number, value: number): Uint8Array {
  const copy = zip.slice();
  new DataView(copy.buffer).setUint32(at, value >>> 0, true);
  return copy;
}

/** A copy of a ZIP whose local and central headers mark every entry as encrypted. */
function flagEncrypted(zip: Uint8Array): Uint8Array {
  const copy = zip.slice();
  const view = new DataView(copy.buffer);
  for (let i = 0; i + 4 <= copy.length; i += 1) {
    const sig = view.getUint32(i, true);
    if (sig === 0x04034b50) copy[i + 6]! |= 1;
    if (sig === 0x02014b50) copy[i + 8]! |= 1;
  }
  return copy;
}

/** Sets a header's checksum again after a test changed it. */
function reseal(tar: Uint8Array, at = 0): Uint8Array {
  tar.fill(0x20, at + 148, at + 156);
  let sum = 0;
  for (let i = 0; i < 512; i += 1) sum += tar[at + i]!;
  tar.set(bytes(`${sum.toString(8).padStart(6, '0')}\0 `), at + 148);
  return tar;
}

function header(name: string, type: string, data: Uint8Array): Uint8Array {
  const one = writeTar([{ name, data }], 0);
  one[156] = type.charCodeAt(0);
  return reseal(one).subarray(0, one.length - 1024);
}
const concat = (...parts: Uint8Array[]) => concatBytes(parts);
const END = new Uint8Array(1024);
const pax = (records: Record<string, string>) =>
  bytes(
    Object.entries(records)
      .map(([k, v]) => {
        const body = ` ${k}=${v}\n`;
        const size = bytes(body).length;
        let n = size + 1;
        while (String(n).length + size !== n) n += 1;
        return `${n}${body}`;
      })
      .join(''),
  );

/** A ZIP of stored entries written as given, names repeated where they repeat. */
function storedZip(entries: { name: string; data: Uint8Array }[]): Uint8Array {
  const locals: Uint8Array[] = [];
  const centrals: Uint8Array[] = [];
  let offset = 0;
  for (const { name, data } of entries) {
    const file = bytes(name);
    const fields = (central: boolean) => {
      const out = new Uint8Array(central ? 46 : 30);
      const view = new DataView(out.buffer);
      view.setUint32(0, central ? 0x02014b50 : 0x04034b50, true);
      const at = central ? 6 : 4;
      view.setUint16(at, 20, true);
      view.setUint32(at + 10, zlibCrc32(data), true);
      view.setUint32(at + 14, data.length, true);
      view.setUint32(at + 18, data.length, true);
      view.setUint16(at + 22, file.length, true);
      if (central) view.setUint32(42, offset, true);
      return out;
    };
    const local = concat(fields(false), file, data);
    locals.push(local);
    centrals.push(concat(fields(true), file));
    offset += local.length;
  }
  const central = concat(...centrals);
  const end = new Uint8Array(22);
  const view = new DataView(end.buffer);
  view.setUint32(0, 0x06054b50, true);
  view.setUint16(8, entries.length, true);
  view.setUint16(10, entries.length, true);
  view.setUint32(12, central.length, true);
  view.setUint32(16, offset, true);
  return concat(...locals, central, end);
}

/** A copy of an archive from `buildRar4` whose file headers mark their names as Unicode. */
function withUnicodeNames(rar: Uint8Array): Uint8Array {
  const copy = rar.slice();
  const view = new DataView(copy.buffer);
  for (let at = 7; at + 7 <= copy.length;) {
    const size = view.getUint16(at + 5, true);
    if (copy[at + 2] === 0x7b) break;
    const data = copy[at + 2] === 0x74 ? view.getUint32(at + 7, true) : 0;
    if (copy[at + 2] === 0x74) {
      copy[at + 4]! |= 0x02; // flag 0x200
      view.setUint16(at, (zlibCrc32(copy.subarray(at + 2, at + size)) & 0xffff) >>> 0, true);
    }
    at += size + data;
  }
  return copy;
}

describe('the strict TAR reader', () => {
  const good = () =>
    writeTar([
      { name: 'page10.png', data: PNG },
      { name: 'notes.txt', data: bytes('x') },
      { name: 'page2.png', data: PNG },
      { name: 'dir/page1.jpg', data: JPEG },
    ]);

  it('reads image members in natural order, skipping other members', () => {
    expect(names(readStrictTar(good(), 'a.cbt'))).toEqual(['page1.jpg', 'page2.png', 'page10.png']);
  });

  it('accepts long names, PAX paths and hard links to images', () => {
    const long = `${'d'.repeat(120)}/page3.png`;
    const tar = concat(
      header('././@LongLink', 'L', bytes(`${long}\0`)),
      header('ignored', '0', PNG),
      header('PaxHeaders/x', 'x', pax({ path: 'ç/page1.png' })),
      header('short', '0', PNG),
      header('page2.png', '1', new Uint8Array()),
      END,
    );
    const linkAt = tar.length - 1024 - 512;
    tar.set(bytes('ç/page1.png'), linkAt + 157);
    reseal(tar, linkAt);
    // Ordered by full path: "ç/…" (as "c"), "ddd…/page3.png", "page2.png".
    expect(names(readStrictTar(tar, 'a.cbt'))).toEqual(['page1.png', 'page3.png', 'page2.png']);
  });

  const cases: [string, () => Uint8Array, string][] = [
    ['short archive', () => new Uint8Array(1024), 'a.cbt is not a complete block-aligned TAR archive'],
    ['one end block', () => good().subarray(0, good().length - 512), 'a.cbt does not end with two zero TAR blocks'],
    ['data after the end', () => concat(good(), new Uint8Array([1]), new Uint8Array(511)), 'a.cbt has non-zero data after its TAR end blocks'],
    ['no end', () => good().subarray(0, good().length - 1024), 'a.cbt is missing TAR end blocks'],
    [
      'bad checksum',
      () => {
        const t = good();
        t[0] = 0x71;
        return t;
      },
      'a.cbt has a bad TAR header checksum',
    ],
    [
      'bad size digits',
      () => {
        const t = good();
        t.set(bytes('0000000009x\0'), 124);
        return reseal(t);
      },
      'a.cbt has an invalid TAR size',
    ],
    [
      'truncated member',
      () => {
        const t = good();
        t.set(bytes('07777777777\0'), 124);
        return reseal(t);
      },
      'a.cbt has a truncated TAR member page10.png',
    ],
    [
      'non-zero padding',
      () => {
        const t = good();
        t[512 + PNG.length] = 1;
        return t;
      },
      'a.cbt has non-zero TAR member padding for page10.png',
    ],
    ['GNU sparse member', () => concat(header('s.png', 'S', PNG), END), 'a.cbt contains an unsupported GNU sparse TAR member'],
    [
      'PAX sparse metadata',
      () => concat(header('p', 'x', pax({ 'GNU.sparse.size': '1' })), header('a.png', '0', PNG), END),
      'a.cbt contains unsupported GNU sparse TAR metadata',
    ],
    [
      'binary PAX paths',
      () => concat(header('p', 'x', pax({ hdrcharset: 'BINARY' })), header('a.png', '0', PNG), END),
      'a.cbt uses binary TAR PAX path encoding',
    ],
    [
      'unapplied metadata',
      () => concat(header('a.png', '0', PNG), header('p', 'x', pax({ path: 'b.png' })), END),
      'a.cbt ends with unapplied TAR metadata',
    ],
    [
      'invalid UTF-8 name',
      () => reseal(concat(header('x.png', '0', PNG), END).map((b, i) => (i === 0 ? 0xff : b))),
      'a.cbt has invalid UTF-8 in a TAR header',
    ],
    ['unresolved hard link', () => concat(header('x.png', '1', new Uint8Array()), END), 'a.cbt has an unresolved TAR hard link x.png'],
    ['no images', () => writeTar([{ name: 'a.txt', data: bytes('x') }]), 'a.cbt contains no supported image members'],
  ];
  it.each(cases)('refuses %s', (_what, make, message) => {
    expect(() => readStrictTar(make(), 'a.cbt')).toThrow(message);
  });

  it('refuses a cycle of hard links', () => {
    const a = header('a.png', '1', new Uint8Array());
    a.set(bytes('b.png'), 157);
    const b = header('b.png', '1', new Uint8Array());
    b.set(bytes('a.png'), 157);
    expect(() => readStrictTar(concat(reseal(a), reseal(b), END), 'a.cbt')).toThrow('a.cbt contains a cyclic TAR hard link a.png');
  });

  it('accepts a checksum summed over signed bytes', () => {
    const t = writeTar([{ name: 'é.png', data: PNG }]);
    let signed = 0;
    for (let i = 0; i < 512; i += 1) signed += i >= 148 && i < 156 ? 0x20 : t[i]! > 127 ? t[i]! - 256 : t[i]!;
    t.set(bytes(`${signed.toString(8).padStart(6, '0')}\0 `), 148);
    expect(names(readStrictTar(t, 'a.cbt'))).toEqual(['é.png']);
  });
});

describe('ZIP comics', () => {
  const zipOf = async (entries: Record<string, Uint8Array>) => {
    const zip = new JSZip();
    for (const [name, data] of Object.entries(entries)) zip.file(name, data);
    return zip.generateAsync({ type: 'uint8array' });
  };

  it('reads pages in natural, case-insensitive order and skips Mac shadow files', async () => {
    const pages = await readZipPages(
      await zipOf({
        'Page10.PNG': PNG,
        'page2.png': PNG,
        'a/page1.png': PNG,
        '__MACOSX/a/._page1.png': PNG,
        '._x.png': PNG,
        'info.xml': bytes('<x/>'),
      }),
    );
    expect(pages.map((p) => [p.name, p.ext])).toEqual([
      ['page1.png', 'png'],
      ['page2.png', 'png'],
      ['Page10.PNG', 'png'],
    ]);
  });

  /** A one-entry ZIP of Deflate data with the size and checksum its directory announces. */
  const oneEntryZip = (name: string, packed: Uint8Array, size: number, crc: number) => {
    const file = bytes(name);
    const fields = (sig: number, central: boolean) => {
      const out = new Uint8Array(central ? 46 : 30);
      const view = new DataView(out.buffer);
      view.setUint32(0, sig, true);
      const at = central ? 6 : 4; // the central header has the maker's version first
      view.setUint16(at, 20, true);
      view.setUint16(at + 4, 8, true); // Deflate
      view.setUint32(at + 10, crc >>> 0, true);
      view.setUint32(at + 14, packed.length, true);
      view.setUint32(at + 18, size, true);
      view.setUint16(at + 22, file.length, true);
      return out;
    };
    const local = concat(fields(0x04034b50, false), file, packed);
    const central = concat(fields(0x02014b50, true), file);
    const end = new Uint8Array(22);
    const view = new DataView(end.buffer);
    view.setUint32(0, 0x06054b50, true);
    view.setUint16(8, 1, true);
    view.setUint16(10, 1, true);
    view.setUint32(12, central.length, true);
    view.setUint32(16, local.length, true);
    return concat(local, central, end);
  };

  it('unpacks within the per-page limit whatever size the directory announces, and checks what came out', { timeout: scaled(120_000) }, async () => {
    const plain = new Uint8Array(MAX_PAGE_BYTES + 1);
    const packed = new Uint8Array(deflateRawSync(plain));
    const crc = zlibCrc32(plain);
    // Announced as 1 KiB, it stops unpacking at the limit; announced honestly, nothing is unpacked.
    await expect(readZipPages(oneEntryZip('a.png', packed, 1024, crc))).rejects.toThrow(PAGE_TOO_LARGE);
    await expect(readZipPages(oneEntryZip('a.png', packed, plain.length, crc))).rejects.toThrow(PAGE_TOO_LARGE);
    const small = new Uint8Array(deflateRawSync(PNG));
    const damaged = PAGE_DAMAGED.replace('{name}', 'a.png');
    await expect(readZipPages(oneEntryZip('a.png', small, PNG.length, 0x12345678))).rejects.toThrow(damaged);
    await expect(readZipPages(oneEntryZip('a.png', small, PNG.length + 1, zlibCrc32(PNG)))).rejects.toThrow(damaged);
    await expect(readZipPages(oneEntryZip('a.png', small.subarray(0, 10), PNG.length, zlibCrc32(PNG)))).rejects.toThrow(damaged);
    expect((await readZipPages(oneEntryZip('a.png', small, PNG.length, zlibCrc32(PNG))))[0]!.data).toEqual(PNG);
  });

  // A damaged archive is the comic's failure, never the ZIP library's account of its insides.
  it.each<[string, (zip: Uint8Array) => Uint8Array, string]>([
    ['cut short', (zip) => zip.slice(0, zip.length - 30), 'Incomplete comic archive.'],
    ['with a directory pointing past its end', (zip) => setUint32At(zip, zip.length - 6, zip.length + 4096), 'Incomplete comic archive.'],
    ['with a broken local header', (zip) => setUint32At(zip, 0, 0x12345678), 'Incomplete comic archive.'],
    ['of random bytes', (zip) => zip.map((_, i) => (i * 151 + 7) & 0xff), 'Incomplete comic archive.'],
    ['with encrypted entries', (zip) => flagEncrypted(zip), 'Password-protected comics are not supported'],
  ])('a ZIP %s fails with the comic’s sentence', async (_what, damage, message) => {
    const zip = await zipOf({ '1.png': PNG, '2.png': PNG });
    await expect(readZipPages(damage(zip))).rejects.toMatchObject({ message });
  });

  it('checks the expanded size from the directory before reading anything', async () => {
    const zip = await zipOf({ '1.png': PNG, '2.png': PNG, '3.png': PNG, '4.png': PNG, '5.png': PNG });
    // Every central directory entry's uncompressed size field made to claim 110 MiB: each page
    // within its limit, all of them together past the archive's.
    const view = new DataView(zip.buffer, zip.byteOffset);
    for (let i = 0; i + 4 <= zip.length; i += 1) if (view.getUint32(i, true) === 0x02014b50) view.setUint32(i + 24, 110 * 1024 * 1024, true);
    await expect(readZipPages(zip)).rejects.toThrow('The archive exceeds the expanded size limit (536870912 bytes)');
  });

  it.each([
    ['x/y.jpg', true],
    ['__MACOSX/y.jpg', false],
    ['._y.jpg', false],
    ['y.tiff', true],
    ['y.jpg.txt', false],
  ])('%s is a page: %s', (path, page) => {
    expect(isPageEntry(path)).toBe(page);
  });
});

describe('comic conversions', () => {
  let fake: EngineFake;
  beforeEach(() => (fake = new EngineFake()));
  afterEach(() => {
    resetConversionSlotForTests();
    fake.uninstall();
  });
  const context = (name: string, content: Uint8Array, target: TargetFormat): RouteContext => {
    fake.disk.set(`/home/u/${name}`, content);
    return {
      file: engineSource({ name, path: `/home/u/${name}` }),
      target,
      ffmpegOptions: {},
      onLog: () => {},
      args: [],
      local: true,
      isStep: false,
    };
  };

  it('writes pages as 0001.<ext> onwards in reading order, in CBZ and CBT alike', async () => {
    const source = writeTar([
      { name: 'page10.jpg', data: JPEG },
      { name: 'page2.png', data: PNG },
      { name: 'page1.jpg', data: JPEG },
    ]);
    const cbz = (await comicToComic(context('b.cbt', source, 'cbz'), 'cbz')) as FileResult;
    expect(cbz.filename).toBe('b.cbz');
    const zip = await JSZip.loadAsync(fake.read(cbz.tempFilePath));
    expect(Object.keys(zip.files)).toEqual(['0001.jpg', '0002.png', '0003.jpg']);
    expect(await zip.file('0002.png')!.async('uint8array')).toEqual(PNG);
    const cbt = readStrictTar(await writeComicArchive(await readZipPages(fake.read(cbz.tempFilePath)), 'cbt'), 'c.cbt');
    expect(names(cbt)).toEqual(['0001.jpg', '0002.png', '0003.jpg']);
    await expect(writeComicArchive(cbt, 'cb7')).rejects.toThrow('Unsupported output comic format: cb7');
  });

  it('makes a PDF page per image at its pixel size, the JPEG embedded unchanged', async () => {
    const zip = new JSZip();
    zip.file('1.jpg', JPEG);
    zip.file('2.png', PNG);
    const result = await comicToPdf(context('c.cbz', await zip.generateAsync({ type: 'uint8array' }), 'pdf'));
    const pdfBytes = fake.read(result.tempFilePath);
    const pdf = await PDFDocument.load(pdfBytes);
    expect(pdf.getPages().map((p) => [p.getWidth(), p.getHeight()])).toEqual([
      [3, 2],
      [1, 1],
    ]);
    expect(Buffer.from(pdfBytes).includes(Buffer.from(JPEG))).toBe(true);
  });

  it('keeps every page of a ZIP or RAR comic whose entries share a name, in archive order', { timeout: scaled(120_000) }, async () => {
    // Told apart by their widths; the last name reads as "p.png" once its folder steps are resolved.
    const entries = [3, 4, 5].map((width, i) => ({ name: i < 2 ? 'p.png' : 'x/../p.png', data: soundPng(width, 2) }));
    const cbz = storedZip(entries);
    const cbt = readStrictTar(fake.read(((await comicToComic(context('same.cbz', cbz, 'cbt'), 'cbt')) as FileResult).tempFilePath), 'same.cbt');
    expect(cbt.map((p) => [p.name, p.data])).toEqual(entries.map((e, i) => [`000${i + 1}.png`, e.data]));
    const widths = async (result: FileResult) => (await PDFDocument.load(fake.read(result.tempFilePath))).getPages().map((p) => p.getWidth());
    expect(await widths(await comicToPdf(context('same.cbz', cbz, 'pdf')))).toEqual([3, 4, 5]);
    setArchiveWorkerFactoryForTests(nodeArchiveWorker);
    try {
      // The older RAR layout's reader takes a name repeated at once for the next volume's part of one file.
      const rar4 = (names: string[]) => new Uint8Array(buildRar4(names.map((name, i) => ({ name, data: soundPng(3 + i, 2) }))));
      for (const rar of [new Uint8Array(buildRar5(entries)), rar4(['p.png', 'p.png', 'p.png']), rar4(['a/1.png', 'a/1.png', 'b.png'])]) {
        expect(await widths(await comicToPdf(context('same.cbr', rar, 'pdf')))).toEqual([3, 4, 5]);
      }
      // Where a name cannot be changed for that reader (a Unicode name), the sentence says which.
      await expect(comicToPdf(context('same.cbr', withUnicodeNames(rar4(['p.png', 'p.png'])), 'pdf'))).rejects.toThrow(
        'This RAR archive holds p.png more than once in a row, and its copies cannot be read as pages of their own.',
      );
    } finally {
      setArchiveWorkerFactoryForTests(null);
    }
    const many = storedZip(Array.from({ length: 5000 }, () => ({ name: 'page.png', data: PNG })));
    const repacked = (await comicToComic(context('many.cbz', many, 'cbt'), 'cbt')) as FileResult;
    expect(readStrictTar(fake.read(repacked.tempFilePath), 'many.cbt')).toHaveLength(5000);
  });

  it('fails on a damaged PNG page with its name rather than handing it to the PDF library', async () => {
    for (const damaged of Object.values(damagedPngs())) {
      const zip = new JSZip();
      zip.file('1.jpg', JPEG);
      zip.file('2.png', damaged);
      await expect(comicToPdf(context('d.cbz', await zip.generateAsync({ type: 'uint8array' }), 'pdf'))).rejects.toThrow(/^2\.png is damaged\.$/);
    }
  });

  it('turns each photo page the way its EXIF orientation asks, the JPEG embedded unchanged', async () => {
    const zip = new JSZip();
    const pages = [withOrientation(JPEG, 6, 9), withOrientation(JPEG, 3, 3, true), withOrientation(JPEG, 8, 4), JPEG];
    pages.forEach((page, i) => zip.file(`${i + 1}.jpg`, page));
    const result = await comicToPdf(context('photos.cbz', await zip.generateAsync({ type: 'uint8array' }), 'pdf'));
    const pdfBytes = fake.read(result.tempFilePath);
    const pdf = await PDFDocument.load(pdfBytes);
    // Shown sideways the 3 × 2 photo is 2 wide and 3 tall; turned halfway it keeps its size.
    expect(pdf.getPages().map((p) => [p.getWidth(), p.getHeight()])).toEqual([
      [2, 3],
      [3, 2],
      [2, 3],
      [3, 2],
    ]);
    for (const page of pages) expect(Buffer.from(pdfBytes).includes(Buffer.from(page))).toBe(true);
  });

  it('reads a gzip CBT in the page, each page within its limit', { timeout: scaled(120_000) }, async () => {
    const big = gzipSync(writeTar([{ name: '1.png', data: new Uint8Array(MAX_PAGE_BYTES + 1) }]), { level: 1 });
    await expect(comicToComic(context('big.cbt', new Uint8Array(big), 'cbz'), 'cbz')).rejects.toThrow(PAGE_TOO_LARGE);
    const cut = gzipSync(writeTar([{ name: '1.png', data: PNG }])).subarray(0, 40);
    await expect(comicToComic(context('cut.cbt', new Uint8Array(cut), 'cbz'), 'cbz')).rejects.toThrow(PAGE_DAMAGED.replace('{name}', 'cut.cbt'));
  });

  it('makes a PDF of a compressed CBT', async () => {
    setArchiveWorkerFactoryForTests(nodeArchiveWorker);
    try {
      const cbt = gzipSync(
        writeTar([
          { name: '2.png', data: PNG },
          { name: '1.jpg', data: JPEG },
        ]),
      );
      const result = await comicToPdf(context('z.cbt', new Uint8Array(cbt), 'pdf'));
      const pdf = await PDFDocument.load(fake.read(result.tempFilePath));
      expect(pdf.getPages().map((p) => [p.getWidth(), p.getHeight()])).toEqual([
        [3, 2],
        [1, 1],
      ]);
    } finally {
      setArchiveWorkerFactoryForTests(null);
    }
  });
});
