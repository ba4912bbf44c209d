import { PDFDocument } from 'pdf-lib';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setPdfJsForTests } from '../../pdf/pdfjs';
import { installNodePdfJs } from '../../testing/nodeCodecs';
import { EngineFake } from '../../testSupport';
import { MAX_PICTURE_PAGES, pdfToPng } from './pdfToPng';
import { engineSource } from '../../types';

async function pdfOfPages(count: number): Promise<Uint8Array> {
  const document = await PDFDocument.create();
  for (let i = 0; i < count; i += 1) document.addPage([200, 200]);
  return document.save();
}

describe('a PDF of more pages than are turned into pictures at once', () => {
  let fake: EngineFake;
  beforeEach(async () => {
    fake = new EngineFake();
    await installNodePdfJs();
  });
  afterEach(() => {
    fake.uninstall();
    setPdfJsForTests(null);
  });

  const file = engineSource({ name: 'long.pdf', path: '/home/u/long.pdf' });

  it('is refused before its first page is drawn, with its count and the limit, and nothing is written', async () => {
    fake.disk.set(file.path!, await pdfOfPages(MAX_PICTURE_PAGES + 1));
    const log: string[] = [];
    await expect(pdfToPng(file, (line) => log.push(line))).rejects.toThrow(
      `PDF to PNG conversion failed: The PDF has ${MAX_PICTURE_PAGES + 1} pages; at most ${MAX_PICTURE_PAGES} pages are turned into pictures at once`,
    );
    expect(log.some((line) => line.startsWith('Converting page'))).toBe(false);
    expect([...fake.disk.keys()]).toEqual([file.path]);
  });

  it('still converts one chosen page of it', async () => {
    fake.disk.set(file.path!, await pdfOfPages(MAX_PICTURE_PAGES + 1));
    // The chosen page passes the count; what stops it here is only the missing canvas.
    await expect(pdfToPng(file, () => {}, { page: 2 })).rejects.toThrow('Could not create a canvas for PDF page rendering');
  });
});
