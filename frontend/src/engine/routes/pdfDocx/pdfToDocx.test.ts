// The route as the dispatcher calls it: its progress lines, the document information carried
// over, and a PDF that cannot be read failing with one sentence and no file left behind.
import JSZip from 'jszip';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { resetConversionSlotForTests } from '../../jobRunner';
import { EngineFake } from '../../testSupport';
import { installNodePdfJs } from '../../testing/nodeCodecs';
import { convertPdfToDocx } from './pdfToDocx';
import { scaled } from '../../../testing/timeScale';
import { engineSource } from '../../types';

let fake: EngineFake;
beforeAll(installNodePdfJs);
beforeEach(() => (fake = new EngineFake()));
afterEach(() => {
  resetConversionSlotForTests();
  fake.uninstall();
});

describe('convertPdfToDocx', { timeout: scaled(60_000) }, () => {
  it('reads every page, logs its stages and carries the title and author', async () => {
    const doc = await PDFDocument.create();
    doc.setTitle('Field Report');
    doc.setAuthor('Ann Surveyor');
    const font = await doc.embedFont(StandardFonts.TimesRoman);
    for (const text of ['The first page.', 'The second page.']) doc.addPage([595, 842]).drawText(text, { x: 72, y: 760, size: 12, font });
    fake.disk.set('/home/u/report.pdf', await doc.save());
    const log: string[] = [];
    const result = await convertPdfToDocx(engineSource({ name: 'report.pdf', path: '/home/u/report.pdf' }), (l) => log.push(l));
    expect(result.filename).toBe('report.docx');
    expect(log).toEqual([
      'Starting PDF to Word conversion...',
      'Reading page 1 of 2...',
      'Reading page 2 of 2...',
      'Rebuilding paragraphs, lists and tables...',
      'Writing the Word document...',
      'PDF to Word conversion completed successfully!',
    ]);
    const zip = await JSZip.loadAsync(fake.disk.get(result.tempFilePath)!);
    const core = await zip.file('docProps/core.xml')!.async('string');
    expect(core).toContain('<dc:creator>Ann Surveyor</dc:creator>');
    expect(core).toContain('<dc:title>Field Report</dc:title>');
    const document = await zip.file('word/document.xml')!.async('string');
    expect(document).toMatch(/The first page\.[\s\S]*w:pageBreakBefore[\s\S]*The second page\./);
  });

  it.each([
    ['a truncated PDF', (bytes: Uint8Array) => bytes.subarray(0, 300)],
    ['bytes that are no PDF', () => new TextEncoder().encode('not a pdf at all')],
  ])('%s fails with one sentence and leaves no file', async (_, spoil) => {
    const doc = await PDFDocument.create();
    doc.addPage();
    fake.disk.set('/home/u/broken.pdf', spoil(await doc.save()));
    const log: string[] = [];
    await expect(convertPdfToDocx(engineSource({ name: 'broken.pdf', path: '/home/u/broken.pdf' }), (l) => log.push(l))).rejects.toThrow(
      /^PDF to Word conversion failed: \S/,
    );
    expect(log.at(-1)).toMatch(/^Error converting PDF to Word: /);
    expect(fake.commands('write_temp_file')).toEqual([]);
  });
});
