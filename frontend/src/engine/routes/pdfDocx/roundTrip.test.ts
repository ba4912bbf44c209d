// A Word document with headings, two lists, a ruled table, an image and a two-column part is
// made here, printed to PDF by LibreOffice, and converted back by the route. The result must
// open in LibreOffice and in Python's zipfile and keep the headings, list items, table cells
// and the image; the share of them found is printed as the structure score.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  AlignmentType,
  Document,
  HeadingLevel,
  ImageRun,
  LevelFormat,
  Packer,
  Paragraph,
  SectionType,
  Table,
  TableCell,
  TableRow,
  TextRun,
  WidthType,
} from 'docx';
import JSZip from 'jszip';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { encodePng } from '../../codecs/jsquash';
import { resetConversionSlotForTests } from '../../jobRunner';
import { EngineFake } from '../../testSupport';
import { installNodeCodecs, installNodePdfJs } from '../../testing/nodeCodecs';
import { convertPdfToDocx } from './pdfToDocx';
import { scaled } from '../../../testing/timeScale';
import { engineSource } from '../../types';

const hasOffice = spawnSync('soffice', ['--version'], { encoding: 'utf8' }).status === 0;
const scratch = mkdtempSync(join(tmpdir(), 'vxl-pdfdocx-'));
const keep = process.env.VXL_KEEP_FIXTURES === '1';
const office = (args: string[]) =>
  execFileSync('soffice', [`-env:UserInstallation=file://${join(scratch, 'profile')}`, '--headless', ...args], {
    cwd: scratch,
    stdio: 'pipe',
    timeout: scaled(120_000),
  });

const HEADINGS = ['Field Survey Report', 'Methods Used', 'Findings Overview'];
const NUMBERED = ['Walk the northern ridge at dawn', 'Record every spring on the map', 'Sample the water twice a day'];
const BULLETS = ['Clear water in the upper valley', 'Muddy pools near the old mill', 'Dry beds along the southern road'];
const CELLS = [
  ['Valley', 'Springs', 'Quality'],
  ['North', '12', 'Good'],
  ['South', '3', 'Poor'],
];
const COLUMN_TEXT =
  'The crews walked each valley twice and wrote down what they saw at every spring along the way, ' +
  'noting the colour of the water, the plants around it and the animals that came to drink there. ';

async function sourceDocx(): Promise<Uint8Array> {
  await installNodeCodecs();
  const rgba = new Uint8ClampedArray(120 * 80 * 4).map((_, i) => (i % 4 === 3 ? 255 : (i * 13) % 251));
  const picture = await encodePng({ data: rgba, width: 120, height: 80 });
  const body = (text: string) => new Paragraph({ children: [new TextRun({ text, size: 22 })], spacing: { after: 120 } });
  const cell = (text: string) =>
    new TableCell({ children: [new Paragraph({ children: [new TextRun({ text, size: 22 })] })], width: { size: 3000, type: WidthType.DXA } });
  const document = new Document({
    numbering: {
      config: [
        {
          reference: 'steps',
          levels: [
            {
              level: 0,
              format: LevelFormat.DECIMAL,
              text: '%1.',
              alignment: AlignmentType.LEFT,
              style: { paragraph: { indent: { left: 720, hanging: 360 } } },
            },
          ],
        },
        {
          reference: 'dots',
          levels: [
            {
              level: 0,
              format: LevelFormat.BULLET,
              text: '•',
              alignment: AlignmentType.LEFT,
              style: { paragraph: { indent: { left: 720, hanging: 360 } } },
            },
          ],
        },
      ],
    },
    sections: [
      {
        children: [
          new Paragraph({
            heading: HeadingLevel.HEADING_1,
            outlineLevel: 0,
            children: [new TextRun({ text: HEADINGS[0]!, size: 36, bold: true })],
            spacing: { after: 240 },
          }),
          body('This report tells how the survey went and what the crews found in the three valleys.'),
          new Paragraph({
            heading: HeadingLevel.HEADING_2,
            outlineLevel: 1,
            children: [new TextRun({ text: HEADINGS[1]!, size: 30, bold: true })],
            spacing: { before: 240, after: 120 },
          }),
          ...NUMBERED.map((text) => new Paragraph({ numbering: { reference: 'steps', level: 0 }, children: [new TextRun({ text, size: 22 })] })),
          body('What the crews saw at the springs:'),
          ...BULLETS.map((text) => new Paragraph({ numbering: { reference: 'dots', level: 0 }, children: [new TextRun({ text, size: 22 })] })),
          body('The springs per valley:'),
          new Table({ rows: CELLS.map((row) => new TableRow({ children: row.map(cell) })), width: { size: 9000, type: WidthType.DXA } }),
          body('A map of the survey area follows.'),
          new Paragraph({ children: [new ImageRun({ type: 'png', data: picture, transformation: { width: 240, height: 160 } })] }),
        ],
      },
      {
        properties: { type: SectionType.CONTINUOUS, column: { count: 2, space: 720 } },
        children: [
          new Paragraph({
            heading: HeadingLevel.HEADING_2,
            outlineLevel: 1,
            children: [new TextRun({ text: HEADINGS[2]!, size: 30, bold: true })],
            spacing: { after: 120 },
          }),
          ...Array.from({ length: 4 }, () => body(COLUMN_TEXT.repeat(2).trim())),
        ],
      },
    ],
  });
  return new Uint8Array(await (await Packer.toBlob(document)).arrayBuffer());
}

const xmlText = (xml: string) =>
  [...xml.matchAll(/<w:t(?:\s[^>]*)?>([^<]*)<\/w:t>|<w:tab\/>/g)]
    .map((m) => (m[1] === undefined ? '\t' : m[1]))
    .join('')
    .replace(/&amp;/g, '&');
const paragraphsOf = (xml: string) => [...xml.matchAll(/<w:p[ >][\s\S]*?<\/w:p>/g)].map((m) => ({ xml: m[0], text: xmlText(m[0]).trim() }));

const TAGGED = 'pdf:writer_pdf_Export:{"UseTaggedPDF":{"type":"boolean","value":"true"}}';

describe.skipIf(!hasOffice).each([
  { kind: 'untagged', filter: 'pdf', headingStyles: false },
  // A tagged PDF's structure tree names its headings.
  { kind: 'tagged', filter: TAGGED, headingStyles: true },
])('PDF to DOCX on a $kind document printed by LibreOffice', { timeout: scaled(240_000) }, ({ kind, filter, headingStyles }) => {
  let fake: EngineFake;
  let docx: Uint8Array;
  const folder = join(scratch, kind);
  beforeAll(async () => {
    await installNodePdfJs();
    writeFileSync(join(scratch, 'survey.docx'), await sourceDocx());
    office(['--convert-to', filter, '--outdir', folder, join(scratch, 'survey.docx')]);
    fake = new EngineFake();
    fake.disk.set('/home/u/survey.pdf', readFileSync(join(folder, 'survey.pdf')));
    const log: string[] = [];
    const result = await convertPdfToDocx(engineSource({ name: 'survey.pdf', path: '/home/u/survey.pdf' }), (l) => log.push(l));
    expect(result.filename).toBe('survey.docx');
    expect(log).toContain('PDF to Word conversion completed successfully!');
    docx = fake.disk.get(result.tempFilePath)!;
    writeFileSync(join(folder, 'back.docx'), docx);
  }, scaled(240_000));
  afterAll(() => {
    fake?.uninstall();
    resetConversionSlotForTests();
    if (!keep && kind === 'tagged') rmSync(scratch, { recursive: true, force: true });
  });

  it('opens in zipfile and LibreOffice and keeps headings, list items, table cells and the image', async () => {
    const check = spawnSync(
      'python3',
      [
        '-c',
        'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; print(len(z.namelist()))',
        join(folder, 'back.docx'),
      ],
      { encoding: 'utf8' },
    );
    expect(check.status, check.stderr).toBe(0);
    office(['--convert-to', 'txt:Text', '--outdir', join(folder, 'txt'), join(folder, 'back.docx')]);
    const text = readFileSync(join(folder, 'txt', 'back.txt'), 'utf8');
    for (const piece of [...HEADINGS, ...NUMBERED, ...BULLETS, ...CELLS.flat()]) expect(text).toContain(piece);

    const zip = await JSZip.loadAsync(docx);
    const xml = await zip.file('word/document.xml')!.async('string');
    const paragraphs = paragraphsOf(xml);
    const cellTexts = [...xml.matchAll(/<w:tc>[\s\S]*?<\/w:tc>/g)].map((m) => xmlText(m[0]).trim());
    const headingFound = HEADINGS.filter((h) =>
      paragraphs.some((p) => p.text === h && (!headingStyles || /<w:pStyle w:val="Heading[12]"\/>/.test(p.xml))),
    );
    const listed = (item: string) => paragraphs.some((p) => p.text.endsWith(item) && (p.xml.includes('<w:numPr>') || /^\S{1,3}\t/.test(p.text)));
    const numberedFound = NUMBERED.filter(listed);
    const bulletFound = BULLETS.filter(listed);
    const cellFound = CELLS.flat().filter((c) => cellTexts.includes(c));
    const media = Object.keys(zip.files).filter((n) => n.startsWith('word/media/') && !zip.files[n]!.dir);
    const found = headingFound.length + numberedFound.length + bulletFound.length + cellFound.length;
    const total = HEADINGS.length + NUMBERED.length + BULLETS.length + CELLS.flat().length;
    console.log(
      `${kind}: structure score ${found}/${total} = ${(found / total).toFixed(2)} (headings ${headingFound.length}/${HEADINGS.length}, numbered ${numberedFound.length}/${NUMBERED.length}, bullets ${bulletFound.length}/${BULLETS.length}, cells ${cellFound.length}/${CELLS.flat().length}, images ${media.length})`,
    );
    expect(headingFound).toEqual(HEADINGS);
    expect(numberedFound).toEqual(NUMBERED);
    expect(bulletFound).toEqual(BULLETS);
    expect(cellFound).toEqual(CELLS.flat());
    expect(media).toHaveLength(1);
    // The two-column part reads column by column: its paragraphs stay whole sentences.
    expect(paragraphs.filter((p) => p.text.startsWith('The crews walked')).length).toBeGreaterThanOrEqual(4);
  });
});
