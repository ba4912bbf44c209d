// Drawn and word-processor transcripts: the page layout on a recording canvas (title fitting,
// wrapping, over-wide words, page breaks, styles), the files made of the pages (names, PDF
// pages, the WebP fallback, an export the engine refuses) and the DOCX document's content.
import JSZip from 'jszip';
import { PDFDocument } from 'pdf-lib';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { installNodeCodecs } from '../../testing/nodeCodecs';
import type { SubtitleCue } from './parse';
import { writeTranscriptFiles } from './transcriptFiles';
import { drawTranscriptPages, setTranscriptCanvasFactoryForTests, type TranscriptCanvas } from './transcriptPages';
import { scaled } from '../../../testing/timeScale';

beforeAll(installNodeCodecs);
afterEach(() => setTranscriptCanvasFactoryForTests(null));

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==', 'base64');

interface Drawn {
  text: string;
  x: number;
  y: number;
  font: string;
  colour: unknown;
}
interface FakePage {
  texts: Drawn[];
  bars: number[][];
  released: boolean;
  size: [number, number];
}

/** Canvases that record what is drawn; every character is half its font size wide. */
function recordingCanvases(exports: Record<string, Blob | null> = {}) {
  const pages: FakePage[] = [];
  setTranscriptCanvasFactoryForTests((width, height): TranscriptCanvas => {
    const page: FakePage = { texts: [], bars: [], released: false, size: [width, height] };
    pages.push(page);
    const context = {
      font: '',
      fillStyle: '' as unknown,
      textBaseline: '',
      scale: () => {},
      fillRect: (x: number, y: number, w: number, h: number) => page.bars.push([x, y, w, h]),
      fillText: (text: string, x: number, y: number) => page.texts.push({ text, x, y, font: context.font, colour: context.fillStyle }),
      measureText: (text: string) => ({ width: [...text].length * Number(/(\d+)px/.exec(context.font)?.[1] ?? 10) * 0.5 }),
    };
    return {
      context,
      toBlob: async (type) => (type in exports ? exports[type]! : new Blob([PNG], { type: 'image/png' })),
      pixels: () => ({ data: new Uint8ClampedArray(width * height * 4).fill(255), width, height }),
      release: () => (page.released = true),
    };
  });
  return pages;
}

const cue = (text: string, start = 0, style = {}): SubtitleCue => ({ start, end: start + 1500, text, runs: [{ text, style }] });
const body = (page: FakePage) => page.texts.slice(2);

describe('transcript pages', () => {
  it('fits a long title with an ellipsis and numbers every page', async () => {
    const pages = recordingCanvases();
    const title = 'A very long title '.repeat(6);
    const count = await drawTranscriptPages(
      Array.from({ length: 40 }, (_, i) => cue(`Line ${i}`, i * 2000)),
      title,
      true,
      async () => {},
    );
    expect(count).toBe(pages.length);
    expect(pages.length).toBeGreaterThan(1);
    for (const [i, page] of pages.entries()) {
      const [heading, number] = page.texts;
      expect(heading!.text.endsWith('…')).toBe(true);
      // 25 px bold: 12.5 px a character within 686 px.
      expect([...heading!.text].length * 12.5).toBeLessThanOrEqual(686);
      expect([...heading!.text].length).toBe(54);
      expect(number).toMatchObject({ text: String(i + 1), x: 730, y: 1093 });
      expect(page.size).toEqual([1588, 2246]);
      expect(page.released).toBe(true);
      expect(Math.max(...body(page).map((t) => t.y))).toBeLessThanOrEqual(1055);
    }
    expect(body(pages[0]!).slice(0, 2)).toEqual([
      { text: '00:00:00.000 – 00:00:01.500', x: 54, y: 132, font: '12px monospace', colour: '#62518b' },
      { text: 'Line', x: 54, y: 156, font: '16px Arial, sans-serif', colour: '#172033' },
    ]);
  });

  it('wraps at the right edge, draws an over-wide word character by character and styles runs', async () => {
    const pages = recordingCanvases();
    const long = 'x'.repeat(90);
    const cues: SubtitleCue[] = [
      { start: 0, end: 1, text: '', runs: [{ text: `${'word '.repeat(20)}end`, style: {} }] },
      { start: 0, end: 1, text: '', runs: [{ text: long, style: {} }] },
      {
        start: 0,
        end: 1,
        text: '',
        runs: [{ text: 'Big', style: { bold: true, italic: true, size: 40, color: '#ffffff', font: 'Comic', underline: true } }],
      },
    ];
    await drawTranscriptPages(cues, 'T', false, async () => {});
    const drawn = body(pages[0]!);
    const words = drawn.filter((t) => t.text === 'word' || t.text === 'end');
    // 8 px a character: "word " is 40 px, so the 17th word ends at 726 and the space after it
    // would pass 740; the line wraps there without carrying the space.
    expect(words.filter((t) => t.y === 132)).toHaveLength(17);
    expect(words[17]).toMatchObject({ x: 54, y: 160 });
    expect(words.at(-1)).toMatchObject({ text: 'end', x: 174, y: 160 });
    const characters = drawn.filter((t) => t.text === 'x');
    expect(characters).toHaveLength(90);
    expect(new Set(characters.map((t) => t.y)).size).toBe(2);
    const big = drawn.find((t) => t.text === 'Big')!;
    expect(big).toMatchObject({ font: 'italic bold 24px "Comic", sans-serif', colour: '#172033' });
    // The underline: 1 px, 3 px below the baseline, as wide as the word.
    expect(pages[0]!.bars).toContainEqual([big.x, big.y + 3, 36, 1]);
  });
});

describe('transcript files from pages', () => {
  it.each([
    [1, ['Talk.png']],
    [30, ['Talk-001.png', 'Talk-002.png', 'Talk-003.png']],
  ])('%d cues as PNG are named %j', async (n, names) => {
    recordingCanvases();
    const cues = Array.from({ length: n }, (_, i) => cue(`Cue ${i}`, i * 1000));
    const files = await writeTranscriptFiles(cues, 'png', 'Talk', true);
    expect(files.map((f) => f.filename)).toEqual(names);
    expect(files.every((f) => f.type === 'image/png' && Buffer.from(f.data).equals(PNG))).toBe(true);
  });

  it('puts each page on a whole A4 page of a PDF with the title and creator', async () => {
    const pages = recordingCanvases();
    const [file] = await writeTranscriptFiles(
      Array.from({ length: 30 }, (_, i) => cue(`Cue ${i}`, i * 1000)),
      'pdf',
      'Talk',
      true,
    );
    const pdf = await PDFDocument.load(file!.data);
    expect(file!.filename).toBe('Talk.pdf');
    expect(pdf.getPages().map((p) => [p.getWidth(), p.getHeight()])).toEqual(pages.map(() => [595.28, 841.89]));
    expect([pdf.getTitle(), pdf.getCreator()]).toEqual(['Talk', 'Vextrel']);
  });

  it('encodes WebP itself when the engine answers another type, and names a refused export', { timeout: scaled(30_000) }, async () => {
    recordingCanvases({ 'image/jpeg': null });
    const [webp] = await writeTranscriptFiles([cue('Hello')], 'webp', 'Talk', false);
    expect(webp!.filename).toBe('Talk.webp');
    const head = Buffer.from(webp!.data.subarray(0, 12)).toString('latin1');
    expect([head.slice(0, 4), head.slice(8)]).toEqual(['RIFF', 'WEBP']);
    await expect(writeTranscriptFiles([cue('Hello')], 'jpg', 'Talk', false)).rejects.toThrow('This browser cannot export image/jpeg images');
    // A whole page at twice its size goes through the WebAssembly encoder.
  });
});

describe('the DOCX transcript', () => {
  it('holds the title, the time lines kept with their text and the styled lines', async () => {
    const cues: SubtitleCue[] = [
      {
        start: 1000,
        end: 2500,
        text: '',
        runs: [
          { text: 'Bold\nnext', style: { bold: true, size: 30, color: '#ffffff' } },
          { text: ' plain', style: { italic: true, strike: true, font: 'Georgia', color: '#ff0000' } },
        ],
      },
    ];
    const [file] = await writeTranscriptFiles(cues, 'docx', 'Talk', true);
    expect(file!.filename).toBe('Talk.docx');
    const zip = await JSZip.loadAsync(file!.data);
    const xml = await zip.file('word/document.xml')!.async('string');
    const paragraphs = xml.split('<w:p>').slice(1);
    expect(paragraphs[0]).toContain('<w:pStyle w:val="Title"/>');
    expect(paragraphs[1]).toMatch(/<w:keepNext\/>.*<w:color w:val="62518B"\/>.*00:00:01.000 – 00:00:02.500/);
    const text = paragraphs[2]!;
    expect(text).toMatch(/<w:b\/>.*<w:color w:val="172033"\/>.*<w:sz w:val="36"\/>.*>Bold</);
    expect(text).toMatch(/<w:br\/>.*>next</);
    expect(text).toMatch(/<w:i\/>.*<w:color w:val="FF0000"\/>.*<w:strike\/>.*w:ascii="Georgia".*> plain</);
    expect(xml).toContain('w:top="960" w:right="1080" w:bottom="960" w:left="1080"');
    expect(await zip.file('docProps/core.xml')!.async('string')).toMatch(/<dc:creator>Vextrel<\/dc:creator>/);
  });
});
