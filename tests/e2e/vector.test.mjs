// Vector conversions as a user runs them in the main window: an SVG dropped and saved as PNG,
// an SVGZ saved as JPEG, a PNG traced into SVG; each output read back by Debian's own tools.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { after, before, test } from 'node:test';
import { Session, waitFor as waitUntil } from './harness.mjs';

const waitFor = (what, probe) => waitUntil(what, probe, 120);
const scratch = mkdtempSync(join(tmpdir(), 'vxl-vector-'));
const src = join(scratch, 'sources');
const out = join(scratch, 'out');

function run(program, args) {
  const r = spawnSync(program, args, { encoding: 'utf8' });
  assert.equal(r.status, 0, `${program} ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}
const identify = (path) => run('identify', ['-format', '%m %w %h\n', path]).trim().split('\n')[0];

const drawing = `<svg xmlns="http://www.w3.org/2000/svg" width="90" height="60">
  <rect width="90" height="60" fill="#ffffff"/><circle cx="30" cy="30" r="22" fill="#b02020"/>
  <rect x="55" y="10" width="25" height="40" fill="#2040b0"/></svg>`;

const cases = [
  { source: 'drawing.svg', target: 'png', output: 'drawing.png', check: (p) => assert.equal(identify(p), 'PNG 90 60') },
  { source: 'packed.svgz', target: 'jpg', output: 'packed.jpg', check: (p) => assert.equal(identify(p), 'JPEG 90 60') },
  {
    source: 'shapes.png',
    target: 'svg',
    output: 'shapes.svg',
    check: (p) => {
      const svg = readFileSync(p, 'utf8');
      assert.match(svg, /<svg width="90" height="60"/);
      assert.match(svg, /fill="#b[0-9a-f]2[0-9a-f]2[0-9a-f]"/);
      // The traced drawing renders again at the source's size.
      run('rsvg-convert', ['-o', join(scratch, 'back.png'), p]);
      assert.equal(identify(join(scratch, 'back.png')), 'PNG 90 60');
    },
  },
];

let session;
const value = (script, ...args) => session.value(script, ...args);
const logLine = () => session.logLine();

async function choose(target) {
  assert.equal(await session.chooseFormat(target), target.toUpperCase(), `the picker offers ${target}`);
}

before(async () => {
  mkdirSync(src, { recursive: true });
  mkdirSync(out, { recursive: true });
  writeFileSync(join(src, 'drawing.svg'), drawing);
  writeFileSync(join(src, 'packed.svgz'), gzipSync(drawing));
  run('rsvg-convert', ['-o', join(src, 'shapes.png'), join(src, 'drawing.svg')]);
  writeFileSync(join(scratch, 'answers.jsonl'), `${cases.map((c) => JSON.stringify(join(out, c.output))).join('\n')}\n`);
  session = await Session.start({ env: { VXL_TEST_DIALOG_ANSWERS: join(scratch, 'answers.jsonl') } });
});
after(async () => {
  await session?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test('svg, svgz and png convert natively and land where the dialog said', async () => {
  for (const c of cases) {
    await session.dropFiles([join(src, c.source)]);
    await choose(c.target);
    await session.convertAndWait();
    const where = join(out, c.output);
    await waitFor(`${c.source} → ${c.target}`, () => existsSync(where));
    assert.doesNotMatch(await logLine(), /Error: /, `${c.source} → ${c.target}`);
    c.check(where);
  }
});
