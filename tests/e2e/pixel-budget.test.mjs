// Pictures that declare more pixels than the program decodes, in the real program: a few bytes of
// header claim 16000 × 16000 pixels, alone, inside an SVG, inline in an e-mail, as a comic page
// and as a movie's frame. Each is refused with the sentence that names its size and the limit,
// the Before side of a dropped one says so instead of decoding it, and a panorama within the
// budget still converts.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { deflateRawSync } from 'node:zlib';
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

// A ZIP of one stored entry, as a comic holds its pages.
function zipOf(name, data) {
  const crc = (bytes) => {
    let c = ~0;
    for (const byte of bytes) {
      c ^= byte;
      for (let k = 0; k < 8; k += 1) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
    }
    return ~c >>> 0;
  };
  const packed = deflateRawSync(data);
  const nameBytes = Buffer.from(name);
  const fields = (sig) => {
    const b = Buffer.alloc(sig === 0x04034b50 ? 30 : 46);
    b.writeUInt32LE(sig, 0);
    return b;
  };
  const local = fields(0x04034b50);
  local.writeUInt16LE(20, 4);
  local.writeUInt16LE(8, 8);
  local.writeUInt32LE(crc(data), 14);
  local.writeUInt32LE(packed.length, 18);
  local.writeUInt32LE(data.length, 22);
  local.writeUInt16LE(nameBytes.length, 26);
  const central = fields(0x02014b50);
  central.writeUInt16LE(20, 4);
  central.writeUInt16LE(20, 6);
  central.writeUInt16LE(8, 10);
  central.writeUInt32LE(crc(data), 16);
  central.writeUInt32LE(packed.length, 20);
  central.writeUInt32LE(data.length, 24);
  central.writeUInt16LE(nameBytes.length, 28);
  const head = Buffer.concat([local, nameBytes, packed]);
  const directory = Buffer.concat([central, nameBytes]);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(1, 8);
  end.writeUInt16LE(1, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(head.length, 16);
  return Buffer.concat([head, directory, end]);
}

const sentence = (name, inner = false) =>
  `${inner ? 'A picture in ' : ''}${name} is 16000 × 16000 pixels (256 megapixels); the limit is 100 megapixels.`;

before(async () => {
  const bomb = pngHeader(16000, 16000);
  writeFileSync(at('bomb.png'), bomb);
  writeFileSync(at('frames.mp4'), movie(16000, 16000));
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
  writeFileSync(at('comic.cbz'), zipOf('001.png', bomb));
  // A real panorama of 72 megapixels: within the budget, it converts.
  const made = spawnSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=teal:s=12000x6000', '-frames:v', '1', '-y', at('panorama.png')]);
  assert.equal(made.status, 0, String(made.stderr));
  session = await Session.start({});
  // A drop is how a window is let read the files.
  await session.dropFiles(['bomb.png', 'frames.mp4', 'page.svg', 'letter.eml', 'comic.cbz', 'panorama.png'].map(at));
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

test('a dropped picture over the budget is not shown: its Before side says why', async () => {
  const refusal = 'return document.querySelector("[data-testid=before-refused]")?.textContent ?? null;';
  await session.dropFiles([at('bomb.png')]);
  await waitFor('the refusal on the Before side', async () => (await session.value(refusal)) === sentence('bomb.png'));
  assert.equal(
    await session.value('return document.querySelectorAll("[data-testid=preview-media]").length;'),
    0,
    'no image element was given the file',
  );
});

test('a panorama within the budget converts', async () => {
  const answer = await session.convert({ paths: [at('panorama.png')], target: 'jpg', args: [] });
  const output = answer.outcomes[0].output.tempFilePath;
  const probe = spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=width,height', '-of', 'csv=p=0', output], { encoding: 'utf8' });
  assert.equal(probe.stdout.trim(), '12000,6000');
});
