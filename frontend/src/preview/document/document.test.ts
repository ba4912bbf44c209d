import { concatBytes } from '../../engine/bytes';
import JSZip from 'jszip';
import { describe, expect, test } from 'vitest';
import {
  COMIC_BAD_ENTRY,
  COMIC_INCOMPLETE,
  COMIC_NO_PAGES,
  COMIC_OVER_LIMIT,
  COMIC_PAGE_OVER_LIMIT,
  comicPreview,
  pageType,
  readTarHeaders,
} from './comicPreview';
import { afterView, audioChoices, beforeView } from '../sideChoice';
import {
  cappedScale,
  caption,
  cutText,
  documentKind,
  embeddedImages,
  markdownPieces,
  OVER_LIMIT,
  pdfPageScale,
  readLimit,
  TEXT_CHARACTERS,
} from './rules';

const MB = 1024 * 1024;

/** One TAR header block with the fields the preview reads; `size` is written as given. */
function header(name: string, size: string, type = 0x30): Uint8Array {
  const block = new Uint8Array(512);
  block.set(new TextEncoder().encode(name));
  block.set(
    [...size].map((c) => c.charCodeAt(0)),
    124,
  );
  block[156] = type;
  return block;
}

function tar(members: [name: string, data: Uint8Array, type?: number][], tail = 1024): Uint8Array {
  const parts: Uint8Array[] = [];
  for (const [name, data, type] of members) {
    parts.push(header(name, `${data.length.toString(8).padStart(11, '0')}\0`, type));
    const padded = new Uint8Array(Math.ceil(data.length / 512) * 512);
    padded.set(data);
    parts.push(padded);
  }
  parts.push(new Uint8Array(tail));
  return concatBytes(parts);
}

const bytes = (n: number, fill = 7) => new Uint8Array(n).fill(fill);
const blob = (data: Uint8Array) => new Blob([data as Uint8Array<ArrayBuffer>]);
const messageOf = (work: Promise<unknown>) =>
  work.then(
    () => 'no failure',
    (error: Error) => error.message,
  );

describe('comic cover', () => {
  test('a CBT gives its first image page in natural order, typed by its name, and counts the pages', async () => {
    const archive = tar([
      ['notes.txt', bytes(3)],
      ['pages/page10.jpg', bytes(600, 1)],
      ['pages/page2.jpg', bytes(5, 2)],
      ['pages', new Uint8Array(0), 0x35],
      ['pages/page1.PNG', bytes(9, 3), 0],
    ]);
    const cover = await comicPreview(blob(archive), 'cbt', 100 * MB);
    expect([cover.name, cover.pages, cover.page.type, cover.page.size]).toEqual(['pages/page1.PNG', 3, 'image/png', 9]);
    expect([...new Uint8Array(await cover.page.arrayBuffer())]).toEqual([...bytes(9, 3)]);
  });

  test('TAR headers: blank-padded octal sizes, NUL-only padding, an empty name ends the run', () => {
    const withSpaces = header('a.jpg', ' 12 \0\0\0\0\0\0\0\0');
    const archive = new Uint8Array(512 * 3 + 512);
    archive.set(withSpaces);
    archive.set(header('', '0'), 1024);
    archive.set(header('after-the-end.jpg', '0'), 1536);
    const entries = readTarHeaders(archive);
    expect(entries).toEqual([{ name: 'a.jpg', at: 512, size: 10, isFile: true }]);
  });

  test.each([
    ['a size that is not octal', header('a.jpg', '0000009\0'), COMIC_BAD_ENTRY],
    ['an empty size field', header('a.jpg', '\0'), COMIC_BAD_ENTRY],
    ['data running past the end', header('a.jpg', '00000002000\0'), COMIC_INCOMPLETE],
  ])('%s fails', (_, head, sentence) => {
    const archive = new Uint8Array(1024);
    archive.set(head);
    expect(() => readTarHeaders(archive)).toThrow(sentence);
  });

  test('links and other members are not pages', async () => {
    const archive = tar([
      ['a.jpg', new Uint8Array(0), 0x31],
      ['b.tiff', bytes(4)],
    ]);
    expect(await messageOf(comicPreview(blob(archive), 'cbt', MB))).toBe(COMIC_NO_PAGES);
  });

  test('a CBZ gives its first page in natural order, skipping the Mac shadow files', async () => {
    const zip = new JSZip();
    zip.file('__MACOSX/._001.jpg', bytes(3));
    zip.file('Chapter 1/010.webp', bytes(4, 1));
    zip.file('Chapter 1/009.webp', bytes(5, 2));
    zip.file('cover.tif', bytes(6));
    const data = await zip.generateAsync({ type: 'uint8array' });
    const cover = await comicPreview(blob(data), 'cbz', 100 * MB);
    expect([cover.name, cover.pages, cover.page.type, cover.page.size]).toEqual(['Chapter 1/009.webp', 2, 'image/webp', 5]);
  });

  test('limits: the archive and the page each within min(limit, 16 MiB)', async () => {
    expect(await messageOf(comicPreview(blob(bytes(16 * MB + 1)), 'cbz', 100 * MB))).toBe(COMIC_OVER_LIMIT);
    // A page that packs small but unpacks past the limit.
    const zip = new JSZip();
    zip.file('1.jpg', bytes(256 * 1024, 0));
    const small = await zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
    expect(small.length).toBeLessThan(64 * 1024);
    expect(await messageOf(comicPreview(blob(small), 'cbz', 64 * 1024))).toBe(COMIC_PAGE_OVER_LIMIT);
    const cbt = tar([['1.jpg', bytes(600)]]);
    expect(await messageOf(comicPreview(blob(cbt), 'cbt', 2048))).toBe(COMIC_OVER_LIMIT);
    expect(await messageOf(comicPreview(blob(cbt), 'cbt', 2560))).toBe('no failure');
  });

  test.each([
    ['x.jpg', 'image/jpeg'],
    ['x.JPEG', 'image/jpeg'],
    ['x.avif', 'image/avif'],
  ])('%s is typed %s', (name, type) => expect(pageType(name)).toBe(type));
});

describe('document rules', () => {
  test('a 20 MB CBZ under the default 100 MB limit is past what documents read, other kinds are not', () => {
    const limit = 100 * MB;
    expect(20_000_000 > readLimit('comic', limit)).toBe(true);
    expect(OVER_LIMIT).toBe('Document preview exceeds the memory limit.');
    expect([readLimit('docx', limit), readLimit('html', limit), readLimit('pdf', limit), readLimit('html', 200 * MB)]).toEqual([
      32 * MB,
      limit,
      limit,
      128 * MB,
    ]);
    expect(readLimit('comic', 4 * MB)).toBe(4 * MB);
  });

  test.each([
    ['pdf', 'pdf', 'First page'],
    ['CBT', 'comic', 'Cover preview'],
    ['docx', 'docx', 'Document preview'],
    ['markdown', 'markdown', 'Text preview'],
    ['htm', 'html', 'Text preview'],
    ['txt', 'text', 'Text preview'],
    ['mp4', null, null],
  ])('%s is a %s preview with the caption %s', (format, kind, text) => {
    const found = documentKind(format);
    expect(found).toBe(kind);
    if (found) expect(caption(found)).toBe(text);
  });

  test('text is cut at 100,000 characters; blank text is no text', () => {
    const long = 'a'.repeat(TEXT_CHARACTERS + 5);
    expect(cutText(long)).toEqual({ text: 'a'.repeat(TEXT_CHARACTERS) });
    expect(cutText(' \n\t ')).toEqual({ empty: true });
  });

  test('HTML shows at most four embedded Base64 images', () => {
    const img = (n: number) => `<img src="data:image/png;base64,AAA${n}\n=">`;
    const html = Array.from({ length: 6 }, (_, i) => img(i)).join('') + '<img src="http://x/y.png">';
    expect(embeddedImages(html)).toEqual([
      'data:image/png;base64,AAA0=',
      'data:image/png;base64,AAA1=',
      'data:image/png;base64,AAA2=',
      'data:image/png;base64,AAA3=',
    ]);
    expect(embeddedImages('<p>no images</p>')).toEqual([]);
  });

  test('Markdown image links to its own files become images; other links stay text', () => {
    const resources = new Map([['images/fig 1.png', 'blob:fig1']]);
    const md = 'Intro ![Figure](./images/fig%201.png "t") and ![web](https://x/y.png) end';
    expect(markdownPieces(md, resources)).toEqual([
      { text: 'Intro ' },
      { image: 'blob:fig1', alt: 'Figure' },
      { text: ' and ![web](https://x/y.png) end' },
    ]);
    expect(markdownPieces('', resources)).toEqual({ empty: true });
  });

  test('PDF page scale: at most 1.5, the long side at most 720, then within the canvas cap', () => {
    expect(pdfPageScale(300, 200)).toBe(1.5);
    expect(pdfPageScale(612, 792)).toBeCloseTo(720 / 792);
    expect(pdfPageScale(612, 792, 480, Number.POSITIVE_INFINITY)).toBeCloseTo(480 / 792);
    const scale = cappedScale(10_000, 10_000, 1, 4 * MB);
    expect(Math.ceil(10_000 * scale) ** 2 * 4).toBeLessThanOrEqual(4 * MB);
    expect(cappedScale(100, 100, 1.5, 4 * MB)).toBe(1.5);
  });
});

describe('which view shows each side', () => {
  test.each([
    ['gif', 'mp4', 'animation', 'video'],
    ['mp4', 'gif', 'video', 'animation'],
    ['mp4', 'webp', 'video', 'animation'],
    ['png', 'webp', 'image', 'image'],
    ['gif', 'webp', 'animation', 'animation'],
    ['docx', 'pdf', 'document', 'pdf'],
    ['pdf', 'docx', 'document', 'document'],
    ['cbz', 'cbt', 'document', 'document'],
    ['pdf', 'md', 'document', 'document'],
    ['wav', 'mp3', 'audio', 'audio'],
    ['wav', 'mp4', 'audio', 'audio'],
    ['mp4', 'mp3', 'video', 'audio'],
    ['epub', 'odt', 'none', 'none'],
  ])('%s → %s: Before %s, After %s', (source, target, before, after) => {
    expect([beforeView(source), afterView(source, target)]).toEqual([before, after]);
  });

  test('audio to audio offers whom to listen to; any audio side offers the audio view', () => {
    expect(audioChoices('audio', 'audio')).toEqual({ listen: true, view: true });
    expect(audioChoices('video', 'audio')).toEqual({ listen: false, view: true });
    expect(audioChoices('video', 'video')).toEqual({ listen: false, view: false });
  });
});
