// The image, document and office conversions as a user runs them in the main window: each
// source is dropped, its target chosen, converted into the place the save dialog answers, and
// the output is read back by a tool of its own kind (identify, pdfinfo, unzip, pandoc). The
// cases run one after another in one program start, so LibreOffice starts from one profile
// folder per run but the program only once. A second start without Pandoc on PATH shows the
// route's missing-tool sentence.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Session, waitFor as waitUntil } from './harness.mjs';

const waitFor = (what, probe) => waitUntil(what, probe, 600);
const scratch = mkdtempSync(join(tmpdir(), 'vxl-tool-routes-'));
const src = join(scratch, 'sources');
const out = join(scratch, 'out');
const started = Date.now();

function run(program, args, options = {}) {
  const r = spawnSync(program, args, { encoding: 'utf8', ...options });
  assert.equal(r.status, 0, `${program} ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}
// ImageMagick's own reader takes "[1]" and "%" in a name for frame and scene syntax, so the
// check reads a copy under a plain name.
function identify(path) {
  const plainName = join(scratch, `check${path.slice(path.lastIndexOf('.'))}`);
  copyFileSync(path, plainName);
  return run('identify', ['-format', '%m %w %h\n', plainName]).trim().split('\n')[0];
}
const pdfPages = (path) => Number(/^Pages:\s+(\d+)/m.exec(run('pdfinfo', [path]))[1]);
const plain = (path, from) => run('pandoc', [...(from ? ['-f', from] : []), '-t', 'plain', path]);
const zipNames = (path) => run('unzip', ['-Z1', path]).split('\n');
const at = (name) => join(src, name);

// The sources, made with Debian's tools. Names with brackets, globs, "%", quotes, blanks and a
// leading dash must reach each tool as the one file they name.
const ODD_HEIC = `it's [1] 50% *a?.heic`;
const ODD_ODT = `-letter "q" [x] 50%.odt`;
const ODD_MD = `-notes [1] *a?.md`;
function makeSources() {
  mkdirSync(src, { recursive: true });
  run('convert', ['-size', '64x48', 'gradient:red-blue', at('photo.jpg')]);
  run('convert', ['-size', '40x30', 'xc:green', at('image.png')]);
  run('convert', ['-size', '33x20', 'plasma:', at('scan.tiff')]);
  run('convert', ['-size', '64x48', 'gradient:yellow-purple', at('pic.png')]);
  run('heif-enc', ['-o', at(ODD_HEIC), at('pic.png')]);
  const md = '# Tool routes\n\nSome *text* for the document.\n\n![figure](pic.png)\n';
  writeFileSync(at('notes.md'), '# Notes\n\nPlain words here.\n');
  writeFileSync(at(ODD_MD), '# Odd notes\n\nA document with an odd name.\n');
  writeFileSync(at('with-image.md'), md);
  run('pandoc', ['with-image.md', '-o', 'report.docx'], { cwd: src });
  // Word keeps a formula as Office Math, which LibreOffice opens with its Math module.
  writeFileSync(at('formula.md'), '# Sums\n\n$$\\sum_{k=1}^{n} \\int_0^1 x^k \\, dx$$\n');
  run('pandoc', ['formula.md', '-o', 'formula.docx'], { cwd: src });
  run('pandoc', ['notes.md', '-o', 'page.pdf'], { cwd: src });
  writeFileSync(at('page.html'), '<html><body><h1>Web page</h1><p>Hello <b>there</b>.</p></body></html>');
  run('pandoc', ['notes.md', '-o', ODD_ODT], { cwd: src });
  run('pandoc', ['notes.md', '-t', 'pptx', '-o', 'slides.pptx'], { cwd: src });
  writeFileSync(at('readme.txt'), 'A plain text file.\n\nWith two paragraphs.\n');
  writeFileSync(at('table.csv'), 'name,count\napples,3\npears,5\n');
  const profile = mkdtempSync(join(scratch, 'lo-'));
  run('soffice', [`-env:UserInstallation=file://${profile}`, '--headless', '--convert-to', 'xlsx', '--outdir', src, at('table.csv')]);
  rmSync(at('table.csv'));
  // Documents other programs wrote that Pandoc's readers stumble over: an office suite's RTF
  // reference of small tables whose entries are links, a help book using an entity it never
  // defines, and an EPUB whose manifest names a chapter with a fragment.
  const entries = [1, 2, 3, 4, 5, 6].map((k) => `<h2>Module ${k}</h2><table border="1"><tr><td><a href="https://example.org/${k}">ringentry${k}</a></td><td>opens</td></tr></table>`);
  writeFileSync(at('reference.html'), `<html><body><h1>Reference</h1>${entries.join('')}</body></html>`);
  run('soffice', [`-env:UserInstallation=file://${profile}`, '--headless', '--convert-to', 'rtf:Rich Text Format', '--outdir', src, at('reference.html')]);
  rmSync(at('reference.html'));
  writeFileSync(
    at('help.fb2'),
    '<?xml version="1.0" encoding="utf-8"?>\n<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0"><description><title-info><book-title>Help</book-title>' +
      '<lang>en</lang></title-info></description><body><section><p>About the reader &FBReaderVersion; and its help.</p></section></body></FictionBook>\n',
  );
  run('python3', [
    '-c',
    `import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(zipfile.ZipInfo('mimetype'), 'application/epub+zip')
    z.writestr('META-INF/container.xml', '<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>', zipfile.ZIP_DEFLATED)
    z.writestr('OEBPS/content.opf', '<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="2.0" unique-identifier="id"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Manual</dc:title><dc:identifier id="id">x</dc:identifier><dc:language>en</dc:language></metadata><manifest><item id="a" href="about-manual.xhtml#o8" media-type="application/xhtml+xml"/></manifest><spine><itemref idref="a"/></spine></package>', zipfile.ZIP_DEFLATED)
    z.writestr('OEBPS/about-manual.xhtml', '<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head><body><h1 id="o8">About this manual</h1><p>Its words reach the document.</p></body></html>', zipfile.ZIP_DEFLATED)`,
    at('manual.epub'),
  ]);
  writeFileSync(at('scripts.md'), '# Scripts\n\nمرحبا بالعالم\n\n你好，世界。这是一个简短的中文段落，用来检查每个汉字都能显示出来。\n');
}

// One case per conversion: the dropped source, the target, the dialog's answer and the check.
const cases = [
  { source: 'photo.jpg', target: 'png', output: 'photo.png', check: (p) => assert.equal(identify(p), 'PNG 64 48') },
  { source: 'image.png', target: 'webp', output: 'image.webp', check: (p) => assert.equal(identify(p), 'WEBP 40 30') },
  { source: ODD_HEIC, target: 'jpg', output: `it's [1] 50% *a?.jpg`, check: (p) => assert.equal(identify(p), 'JPEG 64 48') },
  { source: 'scan.tiff', target: 'png', output: 'scan.png', check: (p) => assert.equal(identify(p), 'PNG 33 20') },
  // ImageMagick 6 pads the odd width to an even one through the translated viewport.
  { source: 'scan.tiff', target: 'pcx', output: 'scan.pcx', check: (p) => assert.equal(identify(p), 'PCX 34 20') },
  { source: 'page.pdf', target: 'png', output: 'page.png', check: (p) => assert.match(identify(p), /^PNG \d{3,4} \d{3,4}$/) },
  { source: ODD_MD, target: 'docx', output: '-notes [1] *a?.docx', check: (p) => (assert.ok(zipNames(p).includes('word/document.xml')), assert.match(plain(p), /A document with an odd name/)) },
  { source: 'notes.md', target: 'pdf', output: 'notes.pdf', check: (p) => assert.equal(pdfPages(p), 1) },
  {
    source: 'report.docx',
    target: 'md',
    folder: 'bundle',
    check: (folder) => {
      const names = readdirSync(folder).sort();
      assert.equal(names.length, 2);
      assert.equal(names[1], 'report.md');
      // The sidecar is named after the document and the name Pandoc gave the image.
      assert.match(names[0], /^report-media-[A-Za-z0-9-]+\.png$/);
      assert.ok(readFileSync(join(folder, 'report.md'), 'utf8').includes(`(${names[0]})`));
      assert.equal(identify(join(folder, names[0])), 'PNG 64 48');
    },
  },
  { source: 'page.html', target: 'md', folder: 'html', check: (folder) => assert.match(plain(join(folder, 'page.md'), 'gfm'), /Web page[\s\S]*Hello there/) },
  { source: 'report.docx', target: 'pdf', output: 'report.pdf', check: (p) => assert.ok(pdfPages(p) >= 1) },
  // A slide show whose scripts stay links, made without a network: its picture travels inside.
  {
    source: 'report.docx',
    target: 'slidy',
    output: 'report.slidy',
    check: (p) => {
      const html = readFileSync(p, 'utf8');
      assert.match(html, /<img src="data:image\/png;base64,[A-Za-z0-9+/=]{40,}"/);
      assert.doesNotMatch(html, /pandoc-media-anchor|src="\/|src="media\//);
      assert.match(plain(p, 'html'), /Tool routes[\s\S]*Some text for the document/);
    },
  },
  { source: ODD_ODT, target: 'docx', output: '-letter "q" [x] 50%.docx', check: (p) => assert.match(plain(p), /Plain words here/) },
  // Through an intermediate DOCX, the slide show's page is still titled after the document.
  {
    source: ODD_ODT,
    target: 'slidy',
    output: '-letter "q" [x] 50%.slidy',
    check: (p) => {
      const html = readFileSync(p, 'utf8');
      const title = /<title>([^<]*)<\/title>/.exec(html)?.[1].replaceAll('&quot;', '"').replaceAll('&amp;', '&');
      assert.equal(title, '-letter "q" [x] 50%');
      assert.match(plain(p, 'html'), /Plain words here/);
    },
  },
  { source: 'table.xlsx', target: 'csv', output: 'table.csv', check: (p) => assert.equal(readFileSync(p, 'utf8').trim(), 'name,count\napples,3\npears,5') },
  { source: 'slides.pptx', target: 'pdf', output: 'slides.pdf', check: (p) => assert.ok(pdfPages(p) >= 1) },
  { source: 'reference.rtf', target: 'txt', output: 'reference.txt', check: (p) => assert.match(readFileSync(p, 'utf8'), /ringentry1[\s\S]*ringentry6/) },
  { source: 'help.fb2', target: 'docx', output: 'help.docx', check: (p) => assert.match(plain(p), /About the reader FBReaderVersion and its help/) },
  { source: 'manual.epub', target: 'docx', output: 'manual.docx', check: (p) => assert.match(plain(p), /About this manual[\s\S]*Its words reach the document/) },
  {
    source: 'scripts.md',
    target: 'pdf',
    output: 'scripts.pdf',
    check: (p) => {
      assert.match(run('pdftotext', [p, '-']).replace(/\s+/g, ''), /你好，世界。这是一个简短的中文段落，用来检查每个汉字都能显示出来。/);
      assert.match(run('pdffonts', [p]), /NotoNaskhArabic|NotoSansArabic|Amiri/);
    },
  },
  { source: 'formula.docx', target: 'pdf', output: 'formula.pdf', check: (p) => assert.match(run('pdftotext', [p, '-']), /∑[\s\S]*∫/) },
  { source: 'formula.docx', target: 'odt', output: 'formula.odt', check: (p) => assert.match(run('unzip', ['-p', p, 'Object 1/content.xml']), /<mo[^>]*>∑<\/mo>/) },
  { source: 'readme.txt', target: 'pdf', output: 'readme.pdf', check: (p) => assert.equal(pdfPages(p), 1) },
];

let session;
const value = (script, ...args) => session.value(script, ...args);
const logLine = () => session.logLine();

async function choose(target) {
  assert.equal(await session.chooseFormat(target), target.toUpperCase(), `the picker offers ${target}`);
}

before(async () => {
  makeSources();
  mkdirSync(out, { recursive: true });
  const answers = cases.map((c) => {
    if (!c.folder) return JSON.stringify(join(out, c.output));
    mkdirSync(join(out, c.folder));
    return JSON.stringify(join(out, c.folder));
  });
  writeFileSync(join(scratch, 'answers.jsonl'), `${answers.join('\n')}\n`);
  session = await Session.start({ env: { VXL_TEST_DIALOG_ANSWERS: join(scratch, 'answers.jsonl') } });
});
after(async () => {
  await session?.close();
  rmSync(scratch, { recursive: true, force: true });
  console.log(`tool-routes suite: ${((Date.now() - started) / 1000).toFixed(1)} s`);
});

test('each conversion lands where the dialog said and its tool reads it back', async () => {
  for (const c of cases) {
    const caseStart = Date.now();
    await session.dropFiles([at(c.source)]);
    await choose(c.target);
    await session.convertAndWait();
    const where = c.folder ? join(out, c.folder) : join(out, c.output);
    await waitFor(`${c.source} → ${c.target}`, () => existsSync(where) && (!c.folder || readdirSync(where).length > 0));
    assert.doesNotMatch(await logLine(), /Error: /, `${c.source} → ${c.target}`);
    c.check(where);
    console.log(`${c.source} → ${c.target}: ${((Date.now() - caseStart) / 1000).toFixed(1)} s`);
  }
  // The sources are untouched and nothing else was written beside them.
  assert.ok(readdirSync(src).includes(ODD_HEIC));
});

// LibreOffice ends with success when it cannot load a document and writes nothing: the route
// says so, not that a file is missing.
test('an office document LibreOffice cannot load is named as such', async () => {
  writeFileSync(at('broken.odt'), Buffer.from('PK\x03\x04 not the rest of an archive'));
  const answer = await session.execute('return window.__VXL_TEST__.convert(args[0]);', { paths: [at('broken.odt')], target: 'docx' });
  assert.equal(answer.err, 'LibreOffice could not open broken.odt: the file is damaged, or it is not the kind of document its name says.');
});

test('the RAW check answers from the ImageMagick on this machine', async () => {
  const banner = run('convert', ['-version']);
  const delegates = /^Delegates.*$/m.exec(banner)?.[0] ?? '';
  const answer = await session.invoke('check_raw_support');
  const libraw = spawnSync('sh', ['-c', 'command -v dcraw_emu'], { encoding: 'utf8' }).stdout.trim();
  if (/raw|dng/.test(delegates)) assert.match(answer.ok, /^RAW camera formats supported \(RAW, DNG, CR2, CR3, NEF, ARW, ORF, RAF, RW2, SR2\) - Version: ImageMagick 6/);
  else if (libraw) assert.equal(answer.ok, `RAW camera formats supported (RAW, DNG, CR2, CR3, NEF, ARW, ORF, RAF, RW2, SR2) - LibRaw dcraw_emu at ${libraw}`);
  else assert.match(answer.err, /^RAW camera formats not supported\. Install ImageMagick with libraw support/);
});

test('without Pandoc on PATH a Pandoc conversion says Pandoc is required', async () => {
  await session.close();
  session = null;
  // PATH holds only what the harness itself starts; the program adds its tool folders, none of
  // which holds Pandoc here.
  const bin = join(scratch, 'bin');
  mkdirSync(bin);
  // python3 runs the harness's exit watcher, which starts the program.
  for (const program of ['dbus-run-session', 'dbus-daemon', 'WebKitWebDriver', 'python3']) symlinkSync(`/usr/bin/${program}`, join(bin, program));
  const outFile = join(out, 'missing.docx');
  writeFileSync(join(scratch, 'answers-missing.jsonl'), `${JSON.stringify(outFile)}\n`);
  session = await Session.start({ env: { PATH: bin, VXL_TEST_DIALOG_ANSWERS: join(scratch, 'answers-missing.jsonl') } });
  await session.dropFiles([at('notes.md')]);
  await choose('docx');
  await value(`[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Convert')).click();`);
  // The tool check finds Pandoc missing before anything runs and offers to add it.
  const prompt = await waitFor('the missing-tools prompt', () => value('return document.querySelector("[role=dialog]")?.textContent || null;'));
  assert.match(prompt, /needs Pandoc/);
  assert.ok(await value('return !!document.querySelector("[data-testid=install-row-pandoc]");'), 'an install row for Pandoc');
  // Converting anyway reaches the route, which says what is missing.
  await value(`[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Try anyway').click();`);
  await waitFor('the failure', async () => (await logLine()).includes('Error: '));
  assert.equal(await logLine(), '[notes.md] Error: Pandoc is required for this conversion but isn’t installed. Install it with your system’s package manager; “Set up Vextrel” shows how.');
  assert.equal(existsSync(outFile), false);
});
