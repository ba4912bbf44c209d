// Pictures that declare more pixels than the program decodes, in the real program: a few bytes of
// header claim 16000 × 16000 pixels, alone, inside an SVG, inline in an e-mail, as a comic page,
// drawn on a PDF's page and as the frames of an MP4, a WebM and an AVI movie. Each is refused
// with the sentence that names its size and the limit, the Before side of a dropped one says so
// instead of decoding it, a Word document's or PDF's preview goes without the picture and says
// so, and a panorama within the budget still converts.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Session, waitFor } from './harness.mjs';

const scratch = mkdtempSync(join(tmpdir(), 'vxl-pixel-budget-'));
const at = (name) => join(scratch, name);
let session;

const be32 = (v) => {
  const b = Buffer.alloc(4);
  b.writeUInt32BE(v);
  return b;
};
const be16 = (v) => {
  const b = Buffer.alloc(2);
  b.writeUInt16BE(v);
  return b;
};
const box = (type, ...body) => {
  const inner = Buffer.concat(body);
  return Buffer.concat([be32(8 + inner.length), Buffer.from(type, 'latin1'), inner]);
};
// The header of a PNG, nothing after it: enough to declare its size.
const pngHeader = (w, h) =>
  Buffer.concat([
    Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'),
    be32(13),
    Buffer.from('IHDR'),
    be32(w),
    be32(h),
    Buffer.from([8, 2, 0, 0, 0, 0, 0, 0, 0]),
  ]);
// A movie whose one video track says its frames are w × h.
const movie = (w, h) => {
  const entry = box('avc1', Buffer.alloc(24), be16(w), be16(h), Buffer.alloc(50));
  const trak = box(
    'trak',
    box(
      'mdia',
      box('hdlr', Buffer.alloc(8), Buffer.from('vide'), Buffer.alloc(12)),
      box('minf', box('stbl', box('stsd', Buffer.alloc(4), be32(1), entry))),
    ),
  );
  return Buffer.concat([box('ftyp', Buffer.from('isom'), Buffer.alloc(4)), box('moov', trak)]);
};

const le32 = (v) => {
  const b = Buffer.alloc(4);
  b.writeUInt32LE(v >>> 0);
  return b;
};
// An EBML element with an 8-byte size; a WebM whose video track says its frames are w × h.
const ebml = (id, ...body) => {
  const inner = Buffer.concat(body);
  return Buffer.concat([Buffer.from(id), Buffer.from([1, 0, 0, 0]), be32(inner.length), inner]);
};
const webm = (w, h) =>
  Buffer.concat([
    ebml([0x1a, 0x45, 0xdf, 0xa3], ebml([0x42, 0x82], Buffer.from('webm'))),
    ebml(
      [0x18, 0x53, 0x80, 0x67],
      ebml([0x16, 0x54, 0xae, 0x6b], ebml([0xae], ebml([0x83], Buffer.from([1])), ebml([0xe0], ebml([0xb0], be16(w)), ebml([0xba], be16(h))))),
    ),
  ]);
// An AVI whose one video stream's format says its frames are w × h.
const chunk = (id, ...body) => {
  const inner = Buffer.concat(body);
  return Buffer.concat([Buffer.from(id, 'latin1'), le32(inner.length), inner, Buffer.alloc(inner.length % 2)]);
};
const avi = (w, h) => {
  const strl = chunk(
    'LIST',
    Buffer.from('strl'),
    chunk('strh', Buffer.from('vidsMJPG'), Buffer.alloc(48)),
    chunk('strf', le32(40), le32(w), le32(h), Buffer.alloc(28)),
  );
  const body = Buffer.concat([Buffer.from('AVI '), chunk('LIST', Buffer.from('hdrl'), chunk('avih', Buffer.alloc(56)), strl)]);
  return Buffer.concat([Buffer.from('RIFF'), le32(body.length), body]);
};

// A PDF whose one page draws a picture that declares w × h pixels over 16 bytes of data.
const pdfWithPicture = (w, h) => {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>',
    `<< /Type /XObject /Subtype /Image /Width ${w} /Height ${h} /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 16 >>\nstream\n${'\0'.repeat(16)}\nendstream`,
    '<< /Length 33 >>\nstream\nq 100 0 0 100 50 50 cm /Im0 Do Q\nendstream',
  ];
  let text = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const offset = text.length;
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return offset;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(text, 'latin1');
};

// A ZIP of deflated entries, as a comic holds its pages and a Word document its parts, written by
// Python's zipfile as the other suites write theirs.
function zipOf(entries) {
  const listed = Object.entries(entries).map(([name, content]) => [name, Buffer.from(content).toString('base64')]);
  const script = `import base64, io, json, sys, zipfile
out = io.BytesIO()
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    for name, data in json.load(sys.stdin):
        z.writestr(name, base64.b64decode(data))
sys.stdout.buffer.write(out.getvalue())`;
  const made = spawnSync('python3', ['-c', script], { input: JSON.stringify(listed), maxBuffer: 64 << 20 });
  assert.equal(made.status, 0, String(made.stderr));
  return made.stdout;
}

// A Word document whose one paragraph shows `picture` two inches wide.
const wordWith = (picture) => {
  const ns = (prefix, path) => `xmlns:${prefix}="http://schemas.openxmlformats.org/${path}"`;
  const drawing = `<w:drawing><wp:inline><wp:extent cx="1828800" cy="1828800"/><wp:docPr id="1" name="Map"/><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic><pic:nvPicPr><pic:cNvPr id="1" name="map.png"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed="rId1"/></pic:blipFill><pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1828800" cy="1828800"/></a:xfrm><a:prstGeom prst="rect"/></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>`;
  const relationships = (...items) =>
    `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${items.join('')}</Relationships>`;
  const kind = (type) => `http://schemas.openxmlformats.org/officeDocument/2006/relationships/${type}`;
  return zipOf({
    '[Content_Types].xml':
      '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
    '_rels/.rels': relationships(`<Relationship Id="rId1" Type="${kind('officeDocument')}" Target="word/document.xml"/>`),
    'word/document.xml': `<?xml version="1.0" encoding="UTF-8"?><w:document ${ns('w', 'wordprocessingml/2006/main')} ${ns('wp', 'drawingml/2006/wordprocessingDrawing')} ${ns('a', 'drawingml/2006/main')} ${ns('pic', 'drawingml/2006/picture')} ${ns('r', 'officeDocument/2006/relationships')}><w:body><w:p><w:r><w:t>The map:</w:t></w:r><w:r>${drawing}</w:r></w:p></w:body></w:document>`,
    'word/_rels/document.xml.rels': relationships(`<Relationship Id="rId1" Type="${kind('image')}" Target="media/image1.png"/>`),
    'word/media/image1.png': picture,
  });
};

const sentence = (name, inner = false) =>
  `${inner ? 'A picture in ' : ''}${name} is 16000 × 16000 pixels (256 megapixels); the limit is 100 megapixels.`;

before(async () => {
  const bomb = pngHeader(16000, 16000);
  writeFileSync(at('bomb.png'), bomb);
  writeFileSync(at('frames.mp4'), movie(16000, 16000));
  writeFileSync(at('frames.webm'), webm(16000, 16000));
  writeFileSync(at('frames.avi'), avi(16000, 16000));
  writeFileSync(at('bomb.pdf'), pdfWithPicture(16000, 16000));
  writeFileSync(
    at('page.svg'),
    `<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><image width="64" height="64" href="data:image/png;base64,${bomb.toString('base64')}"/></svg>`,
  );
  writeFileSync(
    at('letter.eml'),
    [
      'From: a@example.com',
      'To: b@example.com',
      'Subject: A picture',
      'MIME-Version: 1.0',
      'Content-Type: multipart/related; boundary="b"',
      '',
      '--b',
      'Content-Type: text/html; charset=utf-8',
      '',
      '<p>Look:</p><img src="cid:pic@x">',
      '--b',
      'Content-Type: image/png',
      'Content-Transfer-Encoding: base64',
      'Content-ID: <pic@x>',
      '',
      bomb.toString('base64'),
      '--b--',
      '',
    ].join('\r\n'),
  );
  writeFileSync(at('comic.cbz'), zipOf({ '001.png': bomb }));
  writeFileSync(at('report.docx'), wordWith(bomb));
  // A real panorama of 72 megapixels: within the budget, it converts.
  const made = spawnSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=teal:s=12000x6000', '-frames:v', '1', '-y', at('panorama.png')]);
  assert.equal(made.status, 0, String(made.stderr));
  session = await Session.start({});
  // A drop is how a window is let read the files.
  await session.dropFiles(
    ['bomb.png', 'frames.mp4', 'frames.webm', 'frames.avi', 'bomb.pdf', 'page.svg', 'letter.eml', 'comic.cbz', 'panorama.png'].map(at),
  );
});
after(async () => {
  await session?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test('each picture over the budget is refused at once with its size and the limit', async () => {
  const cases = [
    ['bomb.png', 'jpg', sentence('bomb.png')],
    ['bomb.png', 'pdf', sentence('bomb.png')],
    ['frames.mp4', 'gif', sentence('frames.mp4')],
    ['frames.webm', 'mp4', sentence('frames.webm')],
    ['frames.avi', 'gif', sentence('frames.avi')],
    ['page.svg', 'png', sentence('page.svg', true)],
    ['letter.eml', 'pdf', sentence('letter.eml', true)],
    ['comic.cbz', 'pdf', sentence('comic.cbz', true)],
  ];
  for (const [name, target, expected] of cases) {
    const started = Date.now();
    await assert.rejects(session.convert({ paths: [at(name)], target, args: [] }), (error) => {
      assert.equal(error.message, expected, `${name} → ${target}`);
      return true;
    });
    assert.ok(Date.now() - started < 15000, `${name} → ${target} answered in ${Date.now() - started} ms`);
  }
});

test('a PDF holding a picture over the budget is refused with the sentence rather than drawn without it', async () => {
  for (const target of ['png', 'md', 'docx']) {
    await assert.rejects(session.convert({ paths: [at('bomb.pdf')], target, args: [] }), (error) => {
      assert.ok(error.message.endsWith(sentence('bomb.pdf', true)), `bomb.pdf → ${target}: ${error.message}`);
      return true;
    });
  }
});

test('a dropped picture or movie over the budget is not shown: its Before side says why', async () => {
  const refusal = 'return document.querySelector("[data-testid=before-refused]")?.textContent ?? null;';
  for (const name of ['bomb.png', 'frames.webm']) {
    await session.dropFiles([at(name)]);
    await waitFor(`the refusal on the Before side of ${name}`, async () => (await session.value(refusal)) === sentence(name));
    assert.equal(
      await session.value('return document.querySelectorAll("[data-testid=preview-media]").length;'),
      0,
      `no image or video element was given ${name}`,
    );
  }
});

test('a Word document or PDF holding a picture over the budget is previewed without it, and says why', async () => {
  const refusal = 'return document.querySelector("[data-testid=before-document] [data-testid=preview-picture-refused]")?.textContent ?? null;';
  await session.dropFiles([at('bomb.pdf')]);
  await waitFor('the sentence above the PDF preview', async () => (await session.value(refusal)) === sentence('bomb.pdf', true));
  await session.dropFiles([at('report.docx')]);
  await waitFor('the sentence above the Word preview', async () => (await session.value(refusal)) === sentence('report.docx', true));
  // The page is drawn, its picture the one-pixel placeholder.
  const picture = `const img = document.querySelector('[data-testid=before-document] [data-testid=word-pages]')?.shadowRoot?.querySelector('img');
    return img && img.complete ? [img.naturalWidth, img.naturalHeight] : null;`;
  assert.deepEqual(await waitFor('the placeholder on the page', () => session.value(picture)), [1, 1]);
});

test('a panorama within the budget converts', async () => {
  const answer = await session.convert({
    paths: [at('panorama.png')],
    target: 'jpg',
    args: [],
  });
  const output = answer.outcomes[0].output.tempFilePath;
  const probe = spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=width,height', '-of', 'csv=p=0', output], { encoding: 'utf8' });
  assert.equal(probe.stdout.trim(), '12000,6000');
});
