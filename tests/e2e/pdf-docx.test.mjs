// PDF to Word in the main window as a user does it: a PDF with a heading, a numbered list, a
// ruled table, a photograph and a chart drawn with lines is dropped, DOCX is chosen and the result
// saved. The saved document opens in Python's zipfile and in LibreOffice and still holds the
// heading, the list items and the cells; the web view's canvas made the photograph a JPEG and the
// chart a picture.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Session, waitFor as waitUntil } from './harness.mjs';

const waitFor = (what, probe) => waitUntil(what, probe, 600);
const scratch = mkdtempSync(join(tmpdir(), 'vxl-pdfdocx-'));
const src = join(scratch, 'sources');
const out = join(scratch, 'out');
const sourceDir = process.env.VXL_SOURCE_DIR ?? join(import.meta.dirname, '..', '..');
const { PDFDocument, StandardFonts, rgb, pushGraphicsState, popGraphicsState, concatTransformationMatrix, drawObject } = createRequire(
  join(sourceDir, 'frontend', 'package.json'),
)('pdf-lib');

function run(program, args) {
  const r = spawnSync(program, args, { encoding: 'utf8' });
  assert.equal(r.status, 0, `${program} ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

const STEPS = ['Walk the northern ridge', 'Record every spring', 'Sample the water'];
const CELLS = [
  ['Valley', 'Springs'],
  ['North', '12'],
  ['South', '3'],
];

async function makeSource() {
  mkdirSync(src, { recursive: true });
  const doc = await PDFDocument.create();
  doc.setAuthor('Ann Surveyor');
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const bold = await doc.embedFont(StandardFonts.HelveticaBold);
  const p = doc.addPage([612, 792]);
  // pdf-lib's y grows upwards from the page's foot.
  p.drawText('Field Survey Report', { x: 72, y: 720, size: 20, font: bold });
  p.drawText('The crews walked each valley twice and wrote down what they saw.', { x: 72, y: 690, size: 11, font });
  STEPS.forEach((step, i) => {
    p.drawText(`${i + 1}.`, { x: 72, y: 660 - 16 * i, size: 11, font });
    p.drawText(step, { x: 96, y: 660 - 16 * i, size: 11, font });
  });
  const [left, middle, right, top] = [72, 222, 372, 590];
  const line = (start, end) => p.drawLine({ start, end, thickness: 0.75, color: rgb(0, 0, 0) });
  for (let r = 0; r <= CELLS.length; r += 1) line({ x: left, y: top - 20 * r }, { x: right, y: top - 20 * r });
  for (const x of [left, middle, right]) line({ x, y: top }, { x, y: top - 20 * CELLS.length });
  CELLS.forEach((row, r) => row.forEach((text, c) => p.drawText(text, { x: [left, middle][c] + 6, y: top - 20 * r - 14, size: 11, font })));
  // A chart: strokes and a disc with a label, which only a canvas can turn into a picture.
  for (const [x, y] of [
    [220, 380],
    [260, 420],
    [300, 390],
    [340, 420],
  ])
    p.drawLine({ start: { x, y }, end: { x: x + 40, y: y + 30 }, thickness: 1, color: rgb(0, 0, 0.8) });
  p.drawCircle({ x: 420, y: 400, size: 20, color: rgb(0.8, 0, 0) });
  p.drawText('Q1', { x: 230, y: 370, size: 8, font });
  // A photograph: 200 × 200 pixels of many colours, which goes to JPEG through the canvas.
  let seed = 7;
  const pixels = Uint8Array.from({ length: 200 * 200 * 3 }, () => ((seed = (seed * 1103515245 + 12345) % 2147483648) >> 16) & 255);
  const photo = doc.context.register(
    doc.context.flateStream(pixels, { Type: 'XObject', Subtype: 'Image', Width: 200, Height: 200, ColorSpace: 'DeviceRGB', BitsPerComponent: 8 }),
  );
  const name = p.node.newXObject('Photo', photo);
  p.pushOperators(pushGraphicsState(), concatTransformationMatrix(144, 0, 0, 144, 72, 120), drawObject(name), popGraphicsState());
  writeFileSync(join(src, 'survey.pdf'), await doc.save());
}

let session;
const value = (script, ...args) => session.value(script, ...args);
const logLine = () => session.logLine();

before(async () => {
  await makeSource();
  mkdirSync(out, { recursive: true });
  writeFileSync(join(scratch, 'answers.jsonl'), `${JSON.stringify(join(out, 'survey.docx'))}\n`);
  session = await Session.start({ env: { VXL_TEST_DIALOG_ANSWERS: join(scratch, 'answers.jsonl') } });
});
after(async () => {
  await session?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test('a PDF dropped on the main window converts to DOCX and is saved with its heading, list and table', async () => {
  const path = join(src, 'survey.pdf');
  await session.dropFiles([path]);
  assert.equal(await session.chooseFormat('docx'), 'DOCX', 'the picker offers docx');
  await waitFor('the idle Convert button', () => value(`return [...document.querySelectorAll('button')].some((b) => b.textContent.startsWith('Convert') && !b.disabled);`));
  await value(`[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Convert')).click();`);
  const saved = join(out, 'survey.docx');
  await waitFor('the saved document', async () => existsSync(saved) || /Error: /.test(await logLine()));
  assert.doesNotMatch(await logLine(), /Error: /);

  run('python3', ['-c', 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; assert "word/document.xml" in z.namelist()', saved]);
  const profile = mkdtempSync(join(scratch, 'lo-'));
  run('soffice', [`-env:UserInstallation=file://${profile}`, '--headless', '--convert-to', 'txt:Text', '--outdir', scratch, saved]);
  const text = readFileSync(join(scratch, 'survey.txt'), 'utf8');
  for (const piece of ['Field Survey Report', ...STEPS, ...CELLS.flat()]) assert.ok(text.includes(piece), `${piece} in ${text}`);
  const xml = run('python3', ['-c', 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read("word/document.xml").decode())', saved]);
  assert.equal((xml.match(/<w:numPr>/g) ?? []).length, STEPS.length, 'the steps are a numbered list');
  assert.equal((xml.match(/<w:tc>/g) ?? []).length, CELLS.flat().length, 'the table keeps its cells');
  const media = run('python3', ['-c', 'import sys, zipfile; print("\\n".join(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if n.startswith("word/media/")))', saved])
    .split('\n')
    .filter(Boolean);
  assert.equal(media.filter((n) => /\.jpe?g$/.test(n)).length, 1, `the photograph as JPEG among ${media}`);
  assert.equal(media.filter((n) => /\.png$/.test(n)).length, 1, `the chart as PNG among ${media}`);
  assert.match(xml, /descr="Chart or diagram from the PDF"/, 'the chart is a described picture');
});
