// The converters inside the web view in the real program: PDF compression at two levels in
// the conversion worker (the output opens in pdfinfo and is smaller than an image-heavy
// source), and, through the main window's drop zone, format picker, Convert button and save
// dialog, PDF to Markdown with its image, PDF to text, PDF pages to PNG, PNG to PDF, JPEG to
// HTML and PNG to WebP, and PDF compression set with the editor's slider. A broken PDF fails
// with the compressor's sentence and leaves nothing behind.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Session, waitFor as waitUntil } from './harness.mjs';

const waitFor = (what, probe) => waitUntil(what, probe, 600);

const scratch = mkdtempSync(join(tmpdir(), 'vxl-webview-'));
const src = join(scratch, 'sources');
const out = join(scratch, 'saved');
const sourceDir = process.env.VXL_SOURCE_DIR ?? join(import.meta.dirname, '..', '..');
const { PDFDocument, StandardFonts } = createRequire(join(sourceDir, 'frontend', 'package.json'))('pdf-lib');

function run(program, args) {
  const r = spawnSync(program, args, { encoding: 'utf8' });
  assert.equal(r.status, 0, `${program} ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}
const at = (name) => join(src, name);

// A page of text over a large photo-like JPEG: the kind of PDF that compression shrinks.
async function makeSources() {
  mkdirSync(src, { recursive: true });
  run('convert', ['-size', '1600x1200', 'plasma:fractal', '-quality', '95', at('photo.jpg')]);
  run('convert', ['-size', '60x40', 'gradient:red-blue', at('small.png')]);
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const photo = await doc.embedJpg(readFileSync(at('photo.jpg')));
  const first = doc.addPage([595, 842]);
  first.drawText('Field Report', { x: 50, y: 780, size: 28, font });
  first.drawText('The survey covered three valleys and found water in each of them.', { x: 50, y: 740, size: 12, font });
  first.drawImage(photo, { x: 50, y: 200, width: 495, height: 371 });
  const second = doc.addPage([595, 842]);
  second.drawText('RESULTS', { x: 50, y: 780, size: 20, font });
  second.drawText('Every sample was clean enough to drink after boiling.', { x: 50, y: 740, size: 12, font });
  writeFileSync(at('report.pdf'), await doc.save());
  writeFileSync(at('broken.pdf'), readFileSync(at('report.pdf')).subarray(0, 400));
}

let session;
async function convert(paths, target, args = []) {
  return session.convert({ paths, target, args });
}
/** The files of a run by their names: the converter-owned temporary files it answered. */
function filesOf(answer) {
  const outputs = answer.outcomes.flatMap((o) => (Array.isArray(o.output) ? o.output : [o.output]));
  return Object.fromEntries(outputs.map((o) => [o.filename, o.tempFilePath]));
}
const pdfinfo = (path) => run('pdfinfo', [path]);
const identify = (path) => run('identify', ['-format', '%m %w %h', path]);

// What a user converts in the main window: the dropped source, the target, where the save
// dialog puts it (a file, or a folder for several files) and what the saved result must hold.
const picked = [
  {
    source: 'report.pdf',
    target: 'md',
    folder: 'markdown',
    check: (folder) => {
      assert.deepEqual(readdirSync(folder).sort(), ['report-image-1.png', 'report.md']);
      const markdown = readFileSync(join(folder, 'report.md'), 'utf8');
      assert.match(markdown, /Field Report/);
      assert.match(markdown, /!\[Image from page 1\]\(\.\/report-image-1\.png\)/);
      assert.match(identify(join(folder, 'report-image-1.png')), /^PNG 1600 1200/);
    },
  },
  {
    source: 'report.pdf',
    target: 'txt',
    output: 'report.txt',
    check: (file) => assert.match(readFileSync(file, 'utf8'), /--- Page 1 ---[\s\S]*Field Report[\s\S]*three valleys[\s\S]*--- Page 2 ---[\s\S]*RESULTS/),
  },
  {
    source: 'report.pdf',
    target: 'png',
    folder: 'pages',
    check: (folder) => {
      assert.deepEqual(readdirSync(folder).sort(), ['report-page-1.png', 'report-page-2.png']);
      assert.match(identify(join(folder, 'report-page-1.png')), /^PNG 1190 1684/);
    },
  },
  {
    source: 'small.png',
    target: 'pdf',
    output: 'small.pdf',
    check: (file) => {
      const info = pdfinfo(file);
      assert.match(info, /^Pages:\s+1$/m);
      assert.match(info, /^Page size:\s+595\.28 x 841\.89 pts/m);
    },
  },
  {
    source: 'photo.jpg',
    target: 'html',
    output: 'photo.html',
    check: (file) => {
      const embedded = /src="data:image\/jpeg;base64,([^"]+)"/.exec(readFileSync(file, 'utf8'));
      assert.ok(embedded, 'the picture is embedded');
      assert.deepEqual(Buffer.from(embedded[1], 'base64'), readFileSync(at('photo.jpg')));
    },
  },
  { source: 'small.png', target: 'webp', output: 'small.webp', check: (file) => assert.equal(identify(file), 'WEBP 60 40') },
];

// PDF compression chosen in the main window's editor: the Compression slider's position, the
// file the save dialog names.
const slider = [
  { strength: '20', output: 'report-light.pdf' },
  { strength: '100', output: 'report-strong.pdf' },
];

before(async () => {
  await makeSources();
  mkdirSync(out, { recursive: true });
  const answers = picked.map((c) => {
    if (!c.folder) return JSON.stringify(join(out, c.output));
    mkdirSync(join(out, c.folder));
    return JSON.stringify(join(out, c.folder));
  });
  for (const c of slider) answers.push(JSON.stringify(join(out, c.output)));
  writeFileSync(join(scratch, 'answers.jsonl'), `${answers.join('\n')}\n`);
  session = await Session.start({ env: { VXL_TEST_DIALOG_ANSWERS: join(scratch, 'answers.jsonl') } });
  await session.waitForBridge();
  // Dropped files join the file scope, as they do when a user drops them on the window.
  const paths = ['report.pdf', 'broken.pdf', 'small.png', 'photo.jpg'].map(at);
  assert.deepEqual(await session.invoke('test_drop_paths', { label: 'main', paths }), { ok: null });
});
after(async () => {
  await session?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test('PDF compression at two levels opens in pdfinfo and shrinks an image-heavy PDF', async () => {
  const source = statSync(at('report.pdf')).size;
  const sizes = {};
  const outputs = {};
  for (const level of ['3', '6']) {
    const answer = await convert([at('report.pdf')], 'pdf', ['-compressionLevel', level]);
    const output = filesOf(answer)['report.pdf'];
    assert.match(pdfinfo(output), /^Pages:\s+2$/m);
    sizes[level] = statSync(output).size;
    outputs[level] = output;
    assert.ok(sizes[level] < source, `level ${level}: ${sizes[level]} < ${source}`);
    assert.ok(answer.log.some((line) => line.startsWith('✅ Complete!')));
    assert.ok(answer.log.some((line) => /^Images processed: 1$/.test(line)), answer.log.join('\n'));
  }
  assert.ok(sizes['6'] < sizes['3'], JSON.stringify(sizes));
  // The text survives compression.
  const text = run('pdftotext', [outputs['6'], '-']);
  assert.match(text, /Field Report/);
});

test('a truncated PDF fails with the compressor sentence and leaves no file behind', async () => {
  const temp = () => readdirSync(session.env.TMPDIR, { recursive: true }).filter((n) => String(n).includes('stage-temp-')).length;
  const before = temp();
  await assert.rejects(convert([at('broken.pdf')], 'pdf', ['-compressionLevel', '3']), /PDF compression failed: /);
  assert.equal(temp(), before);
  // The window still answers.
  assert.equal(await session.value('return 1 + 1;'), 2);
});

test('each conversion picked in the main window lands where the dialog said', async () => {
  for (const c of picked) {
    await session.dropFiles([at(c.source)]);
    assert.equal(await session.chooseFormat(c.target), c.target.toUpperCase(), `the picker offers ${c.target}`);
    await session.convertAndWait();
    const where = c.folder ? join(out, c.folder) : join(out, c.output);
    await waitFor(`${c.source} → ${c.target}`, () => existsSync(where) && (!c.folder || readdirSync(where).length > 0));
    assert.doesNotMatch(await session.logLine(), /Error: /, `${c.source} → ${c.target}`);
    c.check(where);
  }
});

test('PDF compression set with the editor slider is saved smaller, and more so at a stronger setting', async () => {
  await session.dropFiles([at('report.pdf')]);
  assert.equal(await session.chooseFormat('pdf'), 'PDF');
  const sizes = [];
  for (const c of slider) {
    await waitFor('the Compression slider', () => session.value("return !!document.querySelector('[aria-label=Compression]');"));
    await session.value(
      `const range = document.querySelector('[aria-label=Compression]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(range, arguments[0]);
      range.dispatchEvent(new Event('input', { bubbles: true }));
      range.dispatchEvent(new Event('change', { bubbles: true }));
      return range.value;`,
      c.strength,
    );
    await session.convertAndWait();
    const file = join(out, c.output);
    await waitFor(`the ${c.output}`, () => existsSync(file) && statSync(file).size > 0);
    assert.match(pdfinfo(file), /^Pages:\s+2$/m);
    assert.match(run('pdftotext', [file, '-']), /Field Report/);
    sizes.push(statSync(file).size);
  }
  assert.ok(sizes[0] < statSync(at('report.pdf')).size, `${sizes[0]} is smaller than the source`);
  assert.ok(sizes[1] < sizes[0], `${sizes[1]} < ${sizes[0]}`);
});
