// Documents, animations and sound in the main window's editor, in the real program: a Markdown
// file shows its text on both sides once converted to HTML; a GIF plays on a canvas; a WAV gets
// its analysis and, into MP3, the choice of whom to listen to; a CBZ past what documents read
// says so; a Word document whose numbering text adds a rule naming a web picture is shown
// without a request. Screenshots go into the build folder.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { generateMedia, Session, sleep, waitFor } from './harness.mjs';

const JSZip = createRequire(join(process.env.VXL_SOURCE_DIR ?? join(import.meta.dirname, '..', '..'), 'frontend', 'package.json'))('jszip');
// Every request a hostile document could make lands here.
const requests = [];
const server = createServer((request, response) => {
  requests.push(request.url);
  response.writeHead(200, { 'content-type': 'image/png' });
  response.end();
});

const scratch = mkdtempSync(join(tmpdir(), 'vxl-document-previews-'));
const shots = join(process.env.VXL_BUILD_DIR ?? scratch, 'screenshots');
let session;

const value = (script, ...args) => session.value(script, ...args);
const shoot = async (name) => writeFileSync(join(shots, `${name}.png`), await session.screenshot());
const textOf = (selector) => value('return document.querySelector(arguments[0])?.textContent ?? null;', selector);

async function drop(path, ready) {
  await waitFor(
    `the preview of ${path}`,
    async () => {
      await session.invoke('test_drop_paths', { label: 'main', paths: [path] });
      await sleep(1100);
      return ready();
    },
    20,
  );
}

before(async () => {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  mkdirSync(shots, { recursive: true });
  session = await Session.start({});
  await waitFor('the drop zone', () => value('return !!document.querySelector("[data-testid=drop-zone]");'));
});
after(async () => {
  await session?.close();
  server.close();
  rmSync(scratch, { recursive: true, force: true });
});

/** A one-paragraph Word document whose numbering level text closes its CSS string and adds a rule naming `picture`. */
async function numberingDocx(picture) {
  const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
  const REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
  const zip = new JSZip();
  zip.file(
    '[Content_Types].xml',
    '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>' +
      '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
  );
  zip.file('_rels/.rels', `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="${REL}/officeDocument" Target="word/document.xml"/></Relationships>`);
  zip.file('word/_rels/document.xml.rels', `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="${REL}/numbering" Target="numbering.xml"/></Relationships>`);
  const level = `%1&quot;} *{background-image:url(${picture})} p{content:&quot;`;
  zip.file(
    'word/numbering.xml',
    `<?xml version="1.0"?><w:numbering ${W}><w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>` +
      `<w:lvlText w:val="${level}"/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>`,
  );
  zip.file(
    'word/document.xml',
    `<?xml version="1.0"?><w:document ${W}><w:body><w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>Numbered</w:t></w:r></w:p></w:body></w:document>`,
  );
  return zip.generateAsync({ type: 'nodebuffer' });
}

test('a Markdown file shows its text before and, converted to HTML, after', async () => {
  const notes = join(scratch, 'notes.md');
  writeFileSync(notes, '# Title\n\nHello from the preview.\n');
  await drop(notes, async () => ((await textOf('[data-testid=before-document]')) ?? '').includes('Hello from the preview.'));
  assert.match(await textOf('[data-testid=before-document] figcaption'), /^Text preview/);
  assert.equal(await session.chooseFormat('html'), 'HTML');
  await waitFor('the After text', async () => ((await textOf('[data-testid=after-document]')) ?? '').includes('Hello from the preview.'), 100);
  await shoot('main-document');
});

test('a Word result shows its pages whole and a PDF result its first page', async () => {
  const notes = join(scratch, 'report.md');
  writeFileSync(notes, '# Introduction\n\nThe lanterns were lit at dusk along the granite pier.\n');
  await drop(notes, async () => ((await textOf('[data-testid=before-document]')) ?? '').includes('lanterns'));
  assert.equal(await session.chooseFormat('docx'), 'DOCX');
  // The pages are scaled into the view from their left edge: none of a page lies outside it.
  const pageInView = `const host = document.querySelector('[data-testid=after-document] [data-testid=word-pages]');
    const page = host?.shadowRoot?.querySelector('section');
    if (!page) return null;
    const [outer, inner] = [host.getBoundingClientRect(), page.getBoundingClientRect()];
    return inner.width > 0 && inner.left >= outer.left - 1 && inner.right <= outer.right + 1;`;
  assert.equal(await waitFor('the Word pages', () => value(pageInView), 100), true);
  await shoot('main-document-docx');
  assert.equal(await session.chooseFormat('pdf'), 'PDF');
  const drawn = `const figure = document.querySelector('[data-testid=after-document][data-document-kind=pdf]');
    const img = figure?.querySelector('img');
    return !!img && img.complete && img.naturalWidth > 0 && figure.getAttribute('aria-label') === 'After PDF preview';`;
  await waitFor('the first PDF page', () => value(drawn), 200);
  assert.equal(await value('return document.querySelectorAll("iframe").length;'), 0);
  await shoot('main-document-pdf');
});

test('a video into sound shows the sound beside the frame, not over it', async () => {
  const clip = generateMedia(scratch, 'clip.mp4', '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25', '-f', 'lavfi', '-i', 'sine=frequency=440', '-t', '2', '-pix_fmt', 'yuv420p', '-shortest');
  await drop(clip, () => value('const v = document.querySelector("video[data-testid=preview-media]"); return !!v && v.readyState >= 1;'));
  assert.equal(await session.chooseFormat('mp3'), 'MP3');
  await waitFor('the After analysis', async () => /^Stereo · Analysis|^Mono · Analysis/.test((await textOf('[data-testid=after-audio-view] figcaption')) ?? ''), 100);
  assert.equal(await value('return document.querySelector("[data-layout]").getAttribute("data-layout");'), 'side-by-side');
  // The caption is whole: nothing of the After side is clipped away.
  const clipped = await value(`return [...document.querySelectorAll('[data-preview-state]')].some((e) => e.style.clipPath);`);
  assert.equal(clipped, false);
  await shoot('main-video-to-audio');
});

test('a GIF plays on a canvas of its own size', async () => {
  const gif = generateMedia(scratch, 'anim.gif', '-f', 'lavfi', '-i', 'testsrc2=size=160x120:rate=10:duration=1');
  await drop(gif, () =>
    value('const c = document.querySelector("canvas[data-testid=preview-media]"); return !!c && c.width === 160 && c.height === 120;'),
  );
});

test('a WAV gets its analysis, and into MP3 the choice of whom to listen to', async () => {
  const wav = generateMedia(scratch, 'tone.wav', '-f', 'lavfi', '-i', 'sine=frequency=1000:duration=1');
  await drop(wav, async () => /^Mono · Analysis/.test((await textOf('[data-testid=before-audio-view] figcaption')) ?? ''));
  assert.equal(await session.chooseFormat('mp3'), 'MP3');
  await waitFor('the listen choice', () => value('return !!document.querySelector("select[data-audio-choice=listen]");'), 50);
  await waitFor('the After analysis', async () => /^Mono · Analysis/.test((await textOf('[data-testid=after-audio-view] figcaption')) ?? ''), 100);
  await shoot('main-audio');
});

test('a CBZ of 20 MB under the default 100 MB limit is past what documents read', async () => {
  const pages = join(scratch, 'pages');
  mkdirSync(pages);
  writeFileSync(join(pages, '001.png'), randomBytes(20_000_000));
  const cbz = join(scratch, 'big.cbz');
  const zip = spawnSync('zip', ['-0', '-q', '-r', cbz, '.'], { cwd: pages });
  assert.equal(zip.status, 0, String(zip.stderr));
  await drop(cbz, async () => ((await textOf('[data-testid=before-document]')) ?? '').includes('Document preview exceeds the memory limit.'));
});

test('a Word document whose numbering text adds a rule with a web picture is shown without a request', async () => {
  const docx = join(scratch, 'numbered.docx');
  writeFileSync(docx, await numberingDocx(`http://127.0.0.1:${server.address().port}/level.png`));
  requests.length = 0;
  const shown = `const host = document.querySelector('[data-testid=before-document] [data-testid=word-pages]');
    return (host?.shadowRoot?.textContent ?? '').includes('Numbered');`;
  await drop(docx, () => value(shown));
  // Long enough for the page to have asked for any picture its styles name.
  await sleep(2000);
  assert.deepEqual(requests, []);
});
