// Comics, e-mail messages and subtitles as a user converts them in the main window, all
// inside the web view: subtitles between formats (text compared) and as a drawn PDF
// transcript, an e-mail to PDF, a hostile e-mail that tries scripts, handlers, remote pictures,
// styles and fonts and carries a 10 MB header (nothing runs, nothing is fetched), an Outlook
// message to text, comics to and from PDF, and RAR and compressed TAR comics read by the
// archive worker. Sources that would once take the page down end with a result or a sentence
// and the window goes on: a megabyte Subject, a PDF stream that inflates to 1 GiB, a RAR page
// whose bytes do not match its checksum, a PNG cut inside its image data.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { once } from 'node:events';
import { createDeflate, gzipSync } from 'node:zlib';
import { after, before, test } from 'node:test';
import { Session, waitFor as waitUntil } from './harness.mjs';

const waitFor = (what, probe) => waitUntil(what, probe, 600);
const scratch = mkdtempSync(join(tmpdir(), 'vxl-cms-'));
const src = join(scratch, 'sources');
const out = join(scratch, 'out');
const sourceDir = process.env.VXL_SOURCE_DIR ?? join(import.meta.dirname, '..', '..');
const frontend = createRequire(join(sourceDir, 'frontend', 'package.json'));
const JSZip = frontend('jszip');
const { PDFDocument } = frontend('pdf-lib');
const { buildMsg } = await import(pathToFileURL(join(sourceDir, 'frontend', 'scripts', 'msgFixture.mjs')).href);
const { buildRar5 } = await import(pathToFileURL(join(sourceDir, 'frontend', 'scripts', 'rarFixture.mjs')).href);

function run(program, args) {
  const r = spawnSync(program, args, { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
  assert.equal(r.status, 0, `${program} ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

// Every request the hostile message could make lands here.
const requests = [];
const server = createServer((req, res) => {
  requests.push(req.url);
  res.writeHead(200, { 'content-type': 'image/png' });
  res.end();
});

const srt = '1\n00:00:01,000 --> 00:00:02,500\nQ&A <i>in italics</i>\n\n2\n00:00:02,000 --> 00:00:04,000\nSecond line\nwraps\n';
const vtt = 'WEBVTT\n\nNOTE a comment\n\n00:01.000 --> 00:02.000\n<b>Bold</b> start\n\nx\n00:03.000 --> 00:04.500 align:start\nplain &amp; simple\n';
const ass = [
  '[Script Info]',
  'ScriptType: v4.00+',
  '',
  '[Events]',
  'Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text',
  'Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hello, {\\i1}world{\\i0}',
  'Dialogue: 0,0:00:03.50,0:00:05.00,Default,,0,0,0,,Two\\Nlines',
  '',
].join('\n');

function hostileEml(port) {
  const remote = `http://127.0.0.1:${port}`;
  const html = [
    `<html><head><link rel="stylesheet" href="${remote}/link.css"><style>@import url(${remote}/import.css);`,
    `body{background:url(${remote}/bg.png)}@font-face{font-family:F;src:url(${remote}/font.woff)}</style>`,
    `<script>top.__hostile = 'script'</script></head><body onload="top.__hostile = 'onload'">`,
    `<h1>Hostile</h1><img src="x" onerror="top.__hostile = 'onerror'"><img src="${remote}/remote.png">`,
    `<a href="javascript:top.__hostile = 'link'">click</a><svg onload="top.__hostile = 'svg'"><image href="${remote}/svg.png"/></svg>`,
    `<iframe src="${remote}/frame"></iframe><div style="background-image:url(${remote}/div.png)">styled</div></body></html>`,
  ].join('');
  return [
    'From: Mallory <mallory@example.org>',
    'To: You <you@example.org>',
    'Subject: Totally harmless',
    `X-Filler: ${'a'.repeat(10 * 1024 * 1024)}`,
    'MIME-Version: 1.0',
    'Content-Type: text/html; charset=utf-8',
    '',
    html,
    '',
  ].join('\r\n');
}

// A message whose styles name web pictures in every spelling the style parser reads as one:
// names written with escapes, in a style element, a style attribute, a custom property, a list
// marker, a font, a picture set, an import and an SVG filter, each asking for its own path.
function escapedEml(port) {
  const remote = `http://127.0.0.1:${port}`;
  const html = [
    `<html><head><style>@\\69mport url(${remote}/import.css);b{background:\\75rl(${remote}/style-u.png)}i{background:u\\72l(${remote}/style-r.png)}`,
    `:root{--pic:\\75rl(${remote}/custom.png)}.custom{background-image:var(--pic)}`,
    `@font-face{font-family:F;src:\\75rl(${remote}/font.woff)}.font{font-family:F}</style></head><body>`,
    `<b style="display:block;height:20px">style element</b><i style="display:block;height:20px">second letter</i>`,
    `<div style="height:20px;background-image:\\75rl(${remote}/attr.png)">attribute</div>`,
    `<div class="custom" style="height:20px">custom property</div>`,
    `<ul style="list-style-image:u\\72l(${remote}/list.png)"><li>list</li></ul><p class="font">font</p>`,
    `<div style="height:20px;background-image:image-set('${remote}/set.png' 1x)">set</div>`,
    `<svg width="20" height="20"><rect width="20" height="20" filter="u\\72l(${remote}/filter.svg#f)"/></svg>`,
    '</body></html>',
  ].join('');
  return ['From: Mallory <mallory@example.org>', 'Subject: Escaped', 'MIME-Version: 1.0', 'Content-Type: text/html; charset=utf-8', '', html, ''].join('\r\n');
}

const plainEml = [
  'From: =?UTF-8?B?w4lsaXNl?= <elise@example.org>',
  'To: Bob <bob@example.org>',
  'Subject: Meeting notes',
  'Date: Tue, 1 Dec 2026 10:00:00 +0000',
  'MIME-Version: 1.0',
  'Content-Type: text/plain; charset=utf-8',
  '',
  'We meet at ten.',
  '',
].join('\r\n');

async function makeSources(port) {
  mkdirSync(src, { recursive: true });
  writeFileSync(join(src, 'talk.srt'), srt);
  writeFileSync(join(src, 'clip.vtt'), vtt);
  writeFileSync(join(src, 'anime.ass'), ass);
  writeFileSync(join(src, 'notes.eml'), plainEml);
  writeFileSync(join(src, 'hostile.eml'), hostileEml(port));
  writeFileSync(join(src, 'escaped.eml'), escapedEml(port));
  writeFileSync(
    join(src, 'memo.msg'),
    buildMsg({
      subject: 'Budget',
      senderName: 'Ann',
      senderEmail: 'ann@example.org',
      body: 'The budget is approved.',
      recipients: [
        { name: 'Bob', email: 'bob@example.org', type: 'to' },
        { name: 'Cy', email: 'cy@example.org', type: 'cc' },
      ],
    }),
  );
  const zip = new JSZip();
  for (const [name, colour] of [
    ['page10.png', 'red'],
    ['page2.jpg', 'green'],
    ['page1.png', 'blue'],
  ]) {
    const file = join(scratch, name);
    run('convert', ['-size', '40x30', `xc:${colour}`, file]);
    zip.file(name, readFileSync(file));
  }
  zip.file('__MACOSX/._page1.png', 'not a page');
  writeFileSync(join(src, 'story.cbz'), await zip.generateAsync({ type: 'nodebuffer' }));
  const doc = await PDFDocument.create();
  for (let i = 0; i < 2; i += 1) doc.addPage([300, 200]).drawRectangle({ x: 20, y: 20, width: 100, height: 100 });
  writeFileSync(join(src, 'pages.pdf'), await doc.save());
  // Pages of four sizes, so their order shows in the PDF; a name that climbs out is only data.
  const rarPages = [];
  for (const [name, size] of [
    ['ch/page10.png', '50x40'],
    ['../../escape.png', '20x10'],
    ['ch/page2.png', '40x30'],
    ['ch/page1.png', '30x20'],
  ]) {
    const file = join(scratch, `rar-${size}.png`);
    run('convert', ['-size', size, 'xc:orange', file]);
    rarPages.push({ name, data: readFileSync(file) });
  }
  writeFileSync(join(src, 'rarstory.cbr'), buildRar5(rarPages));
  const tarred = spawnSync('tar', ['--format=ustar', '-cf', '-', '-C', scratch, 'rar-40x30.png', 'rar-30x20.png']).stdout;
  writeFileSync(join(src, 'packed.cbt'), gzipSync(tarred));
  writeFileSync(
    join(src, 'headline.eml'),
    ['From: Ann <ann@example.org>', `Subject: ${'headline '.repeat(120_000)}`, 'Content-Type: text/plain; charset=utf-8', '', 'Short body.', ''].join('\r\n'),
  );
  writeFileSync(join(src, 'bomb.pdf'), await inflatingPdf(1024 * 1024 * 1024));
  // A PNG cut inside its image data: the PDF library's decoder never returned from it.
  run('convert', ['-size', '64x48', 'gradient:red-blue', join(scratch, 'whole.png')]);
  const whole = readFileSync(join(scratch, 'whole.png'));
  const data = whole.indexOf('IDAT');
  writeFileSync(join(src, 'scan.png'), whole.subarray(0, data + 4 + (whole.readUInt32BE(data - 4) >> 1)));
  const damaged = buildRar5(rarPages.slice(2));
  damaged[damaged.length - 40] ^= 0xff;
  writeFileSync(join(src, 'damaged.cbr'), damaged);
}

/** A one-page PDF whose content stream is `size` zero bytes under Deflate, made in slices. */
async function inflatingPdf(size) {
  const deflate = createDeflate({ level: 1 });
  const packed = [];
  deflate.on('data', (chunk) => packed.push(chunk));
  const slice = Buffer.alloc(16 * 1024 * 1024);
  for (let left = size; left > 0; left -= slice.length) if (!deflate.write(slice.subarray(0, Math.min(left, slice.length)))) await once(deflate, 'drain');
  deflate.end();
  await once(deflate, 'end');
  const data = Buffer.concat(packed);
  const head =
    '%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n' +
    '3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>\nendobj\n' +
    `4 0 obj\n<< /Length ${data.length} /Filter /FlateDecode >>\nstream\n`;
  return Buffer.concat([Buffer.from(head), data, Buffer.from('\nendstream\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n')]);
}

// The outputs in the order the tests save them: each save dialog takes the next answer, and so
// does the alert a failed conversion raises.
const ALERT = 0;
const outputs = [
  'talk.vtt',
  'clip.srt',
  'anime.srt',
  'notes.pdf',
  'hostile.pdf',
  'escaped.pdf',
  'escaped.png',
  'memo.txt',
  'story.pdf',
  'pages.cbz',
  'rarstory.pdf',
  'packed.cbz',
  'talk.pdf',
  'headline.pdf',
  'bomb.txt',
  ALERT,
  'damaged.pdf',
  ALERT,
  'notes.txt',
  'blocked/notes.txt',
  ALERT,
  'scan.pdf',
  ALERT,
  'clip.ass',
];

let session;
const value = (script, ...args) => session.value(script, ...args);
const logLine = () => session.logLine();

async function convert(source, target) {
  await session.dropFiles([join(src, source)]);
  assert.equal(await session.chooseFormat(target), target.toUpperCase(), `the picker offers ${target}`);
  const output = join(out, `${source.slice(0, source.lastIndexOf('.'))}.${target}`);
  await waitFor('the idle Convert button', () => value(`return [...document.querySelectorAll('button')].some((b) => b.textContent.startsWith('Convert') && !b.disabled);`));
  await value(`[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Convert')).click();`);
  await waitFor('the output', async () => existsSync(output) || /Error: /.test(await logLine())).catch(async (error) => {
    throw new Error(`${error.message}; the log reads: ${await logLine()}`);
  });
  assert.doesNotMatch(await logLine(), /Error: /);
  // The file is complete once the program reports the job done.
  await waitFor('the finished job', () => value(`return [...document.querySelectorAll('button')].some((b) => b.textContent.startsWith('Convert') && !b.disabled);`));
  return output;
}

/** A conversion that must fail: answers the log line once the run has ended, no output written. */
async function convertFails(source, target, output = join(out, `${source.slice(0, source.lastIndexOf('.'))}.${target}`)) {
  await session.dropFiles([join(src, source)]);
  assert.equal(await session.chooseFormat(target), target.toUpperCase(), `the picker offers ${target}`);
  await waitFor('the idle Convert button', () => value(`return [...document.querySelectorAll('button')].some((b) => b.textContent.startsWith('Convert') && !b.disabled);`));
  await value(`[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Convert')).click();`);
  // The failure raises an alert, answered from the queue: a look at the page while it is open
  // ends without an answer and is taken again.
  const look = (script) => value(script).catch(() => null);
  await waitFor('the failure', async () => /Error: /.test((await look('return document.querySelector("[data-testid=log-line]")?.textContent;')) ?? ''));
  await waitFor('the ended run', () => look(`return [...document.querySelectorAll('button')].some((b) => b.textContent.startsWith('Convert') && !b.disabled);`));
  assert.equal(existsSync(output), false);
  return waitFor('the log line', () => look('return document.querySelector("[data-testid=log-line]")?.textContent;'));
}

before(async () => {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  await makeSources(server.address().port);
  mkdirSync(out, { recursive: true });
  // A file where the output's folder should be: the folder refuses the result whoever runs the test.
  writeFileSync(join(out, 'blocked'), 'not a folder');
  writeFileSync(join(scratch, 'answers.jsonl'), outputs.map((name) => `${name === ALERT ? ALERT : JSON.stringify(join(out, name))}\n`).join(''));
  session = await Session.start({ env: { VXL_TEST_DIALOG_ANSWERS: join(scratch, 'answers.jsonl') } });
});
after(async () => {
  await session?.close();
  server.close();
  rmSync(scratch, { recursive: true, force: true });
});

test('subtitles convert between SRT, WebVTT and ASS keeping every cue', async () => {
  assert.equal(
    readFileSync(await convert('talk.srt', 'vtt'), 'utf8'),
    'WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nQ&amp;A <i>in italics</i>\n\n00:00:02.000 --> 00:00:04.000\nSecond line\nwraps\n',
  );
  assert.equal(readFileSync(await convert('clip.vtt', 'srt'), 'utf8'), '1\n00:00:01,000 --> 00:00:02,000\n<b>Bold</b> start\n\n2\n00:00:03,000 --> 00:00:04,500\nplain & simple\n');
  assert.equal(readFileSync(await convert('anime.ass', 'srt'), 'utf8'), '1\n00:00:01,000 --> 00:00:02,000\nHello, <i>world</i>\n\n2\n00:00:03,500 --> 00:00:05,000\nTwo\nlines\n');
});

test('an e-mail becomes a PDF', async () => {
  const pdf = await convert('notes.eml', 'pdf');
  assert.match(run('pdfinfo', [pdf]), /Pages:\s+1\n/);
  // The message is drawn at 800 CSS pixels and scale 2, so its page picture is 1600 wide.
  assert.match(run('pdfimages', ['-list', pdf]), /\n\s+1\s+0\s+image\s+1600\s/);
});

test('a hostile e-mail renders without running anything or fetching anything', async () => {
  const pdf = await convert('hostile.eml', 'pdf');
  assert.match(run('pdfinfo', [pdf]), /Pages:\s+[1-9]/);
  assert.equal(await value('return window.__hostile ?? null;'), null);
  assert.deepEqual(requests, []);
});

test('an e-mail whose styles spell web addresses with escapes is drawn into PDF and PNG without a request', async () => {
  requests.length = 0;
  assert.match(run('pdfinfo', [await convert('escaped.eml', 'pdf')]), /Pages:\s+1\n/);
  assert.deepEqual(requests, [], 'the PDF drawing asked the network');
  assert.match(run('identify', ['-format', '%m', await convert('escaped.eml', 'png')]), /^PNG/);
  assert.deepEqual(requests, [], 'the PNG drawing asked the network');
});

test('an Outlook message becomes text', async () => {
  assert.equal(
    readFileSync(await convert('memo.msg', 'txt'), 'utf8'),
    'Subject: Budget\nFrom: Ann <ann@example.org>\nTo: Bob <bob@example.org>\nCc: Cy <cy@example.org>\n\n---\n\nThe budget is approved.',
  );
});

test('a ZIP comic becomes a PDF of its pages in reading order, and a PDF a ZIP comic', async () => {
  const pdf = await convert('story.cbz', 'pdf');
  const info = run('pdfinfo', ['-f', '1', '-l', '3', pdf]);
  assert.match(info, /Pages:\s+3\n/);
  assert.match(info, /Page\s+1 size:\s+40 x 30 pts/);
  const cbz = await convert('pages.pdf', 'cbz');
  assert.deepEqual(run('unzip', ['-Z1', cbz]).trim().split('\n'), ['0001.jpg', '0002.jpg']);
  run('unzip', ['-tq', cbz]);
  // Pages are drawn at twice the PDF page size in points.
  const page = join(scratch, 'first.jpg');
  writeFileSync(page, spawnSync('unzip', ['-p', cbz, '0001.jpg']).stdout);
  assert.equal(run('identify', ['-format', '%m %wx%h', page]), 'JPEG 600x400');
});

test('a RAR comic and a compressed TAR comic are read by the archive worker', async () => {
  const pdf = await convert('rarstory.cbr', 'pdf');
  const info = run('pdfinfo', ['-f', '1', '-l', '4', pdf]);
  assert.match(info, /Pages:\s+4\n/);
  const sizes = [...info.matchAll(/Page\s+\d+ size:\s+(\d+) x (\d+) pts/g)].map((m) => `${m[1]}x${m[2]}`);
  assert.deepEqual(sizes, ['20x10', '30x20', '40x30', '50x40']);
  assert.equal(existsSync(join(out, '..', '..', 'escape.png')), false);
  const cbz = await convert('packed.cbt', 'cbz');
  run('unzip', ['-tq', cbz]);
  assert.deepEqual(run('unzip', ['-Z1', cbz]).trim().split('\n'), ['0001.png', '0002.png']);
  const first = join(scratch, 'packed-first.png');
  writeFileSync(first, spawnSync('unzip', ['-p', cbz, '0001.png']).stdout);
  // Natural order: rar-30x20 before rar-40x30.
  assert.equal(run('identify', ['-format', '%wx%h', first]), '30x20');
});

test('subtitles become a drawn PDF transcript on A4 pages', async () => {
  const pdf = await convert('talk.srt', 'pdf');
  const info = run('pdfinfo', [pdf]);
  assert.match(info, /Pages:\s+1\n/);
  assert.match(info, /Title:\s+talk\n/);
  assert.match(info, /Creator:\s+Vextrel\n/);
  assert.match(info, /Page size:\s+595\.28 x 841\.89 pts/);
  // One page picture at twice the page's CSS pixels.
  assert.match(run('pdfimages', ['-list', pdf]), /\n\s+1\s+0\s+image\s+1588\s+2246\s/);
});

test('an e-mail with a megabyte Subject becomes a one-page PDF, its heading cut and its title whole', async () => {
  const pdf = await convert('headline.eml', 'pdf');
  const info = run('pdfinfo', [pdf]);
  assert.match(info, /Pages:\s+1\n/);
  assert.equal(/^Title:\s+(.*)$/m.exec(info)?.[1], 'headline '.repeat(120_000).trim(), 'the PDF title keeps the whole Subject');
});

test('a PDF stream that inflates to 1 GiB and a RAR page with a wrong checksum end with a sentence, and the window goes on', async () => {
  assert.match(await convertFails('bomb.pdf', 'txt'), /A stream in this PDF expands beyond the 256 MiB limit/);
  assert.match(await convertFails('damaged.cbr', 'pdf'), /Comic page page1\.png is damaged: its data does not match the archive/);
  assert.match(readFileSync(await convert('notes.eml', 'txt'), 'utf8'), /We meet at ten\./);
});

test('an output folder that refuses the result ends with a sentence and keeps no staged result', async () => {
  const staged = () => new Set(readdirSync(session.env.TMPDIR, { recursive: true }).filter((n) => String(n).includes('stage-temp-')));
  const before = staged();
  assert.match(await convertFails('notes.eml', 'txt', join(out, 'blocked', 'notes.txt')), /Error: /);
  await waitFor('the staged result removed', () => [...staged()].every((n) => before.has(n)));
});

test('a damaged PNG into PDF ends with a sentence, and the window goes on', async () => {
  assert.match(await convertFails('scan.png', 'pdf'), /scan\.png is damaged\./);
  assert.match(readFileSync(await convert('clip.vtt', 'ass'), 'utf8'), /Dialogue: .*Bold/);
});
