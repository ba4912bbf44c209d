// Comic archives and animated images as a user converts them in the main window: a RAR comic
// dropped and saved as CBZ keeps every page, numbered in reading order; an animated WebP saved
// as GIF keeps every frame and its timing.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { Session, waitFor as waitUntil } from './harness.mjs';

const waitFor = (what, probe) => waitUntil(what, probe, 600);
const scratch = mkdtempSync(join(tmpdir(), 'vxl-comics-'));
const src = join(scratch, 'sources');
const out = join(scratch, 'out');
const sourceDir = process.env.VXL_SOURCE_DIR ?? join(import.meta.dirname, '..', '..');
const { buildRar5 } = await import(pathToFileURL(join(sourceDir, 'frontend', 'scripts', 'rarFixture.mjs')).href);

function run(program, args) {
  const r = spawnSync(program, args, { encoding: 'utf8' });
  assert.equal(r.status, 0, `${program} ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

function makeSources() {
  mkdirSync(src, { recursive: true });
  const pages = [];
  for (const [name, colour] of [['10.png', 'red'], ['notes.txt', null], ['2.png', 'green'], ['cover.JPG', 'blue'], ['ch1/1.png', 'white']]) {
    if (!colour) {
      pages.push({ name, data: Buffer.from('not a page') });
      continue;
    }
    const file = join(scratch, `page.${name.slice(name.lastIndexOf('.') + 1).toLowerCase()}`);
    run('convert', ['-size', '30x20', `xc:${colour}`, file]);
    pages.push({ name, data: spawnSync('cat', [file]).stdout });
  }
  writeFileSync(join(src, 'story.cbr'), buildRar5(pages));
  for (const colour of ['red', 'green', 'blue']) run('convert', ['-size', '40x30', `xc:${colour}`, join(scratch, `${colour}.png`)]);
  run('img2webp', ['-loop', '0', '-d', '100', join(scratch, 'red.png'), '-d', '40', join(scratch, 'green.png'), '-d', '250', join(scratch, 'blue.png'), '-o', join(src, 'moving.webp')]);
}

let session;
const value = (script, ...args) => session.value(script, ...args);
const logLine = () => session.logLine();

async function choose(target) {
  assert.equal(await session.chooseFormat(target), target.toUpperCase(), `the picker offers ${target}`);
}

async function convert(output) {
  await session.convertAndWait();
  assert.doesNotMatch(await logLine(), /Error: /);
  await waitFor('the output', () => existsSync(output));
}

before(async () => {
  makeSources();
  mkdirSync(out, { recursive: true });
  writeFileSync(join(scratch, 'answers.jsonl'), `${JSON.stringify(join(out, 'story.cbz'))}\n${JSON.stringify(join(out, 'moving.gif'))}\n`);
  session = await Session.start({ env: { VXL_TEST_DIALOG_ANSWERS: join(scratch, 'answers.jsonl') } });
});
after(async () => {
  await session?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test('a RAR comic saved as CBZ keeps every page, numbered in reading order', async () => {
  await session.dropFiles([join(src, 'story.cbr')]);
  await choose('cbz');
  const cbz = join(out, 'story.cbz');
  await convert(cbz);
  run('unzip', ['-tq', cbz]);
  // Written in archive order, named in reading order: 2 < 10 < ch1/1 < cover.
  assert.deepEqual(run('unzip', ['-Z1', cbz]).trim().split('\n'), ['0002.png', '0001.png', '0004.jpg', '0003.png']);
  const listed = run('python3', ['-c', 'import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); print(z.testzip(), [i.compress_type for i in z.infolist()])', cbz]);
  assert.equal(listed.trim(), 'None [0, 0, 0, 0]');
});

test('an animated WebP saved as GIF keeps every frame and its timing', async () => {
  await session.dropFiles([join(src, 'moving.webp')]);
  await choose('gif');
  const gif = join(out, 'moving.gif');
  await convert(gif);
  const frames = run('identify', ['-format', '%T\n', gif]).trim().split('\n');
  // GIF delays count hundredths of a second.
  assert.deepEqual(frames, ['10', '4', '25']);
});

test('prepare_animated_image answers an animated PNG with the same frames, null for other files', async () => {
  const answer = await session.invoke('prepare_animated_image', { inputPath: join(src, 'moving.webp') });
  assert.ok(answer.ok, JSON.stringify(answer));
  const durations = run('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'frame=pkt_duration_time', '-of', 'csv=p=0', answer.ok]);
  assert.equal(durations, '0.100000\n0.040000\n0.250000\n');
  assert.deepEqual(await session.invoke('prepare_animated_image', { inputPath: join(src, 'story.cbr') }), { ok: null });
  // A file the window was never handed is refused as gone.
  assert.deepEqual(await session.invoke('prepare_animated_image', { inputPath: join(scratch, 'red.png') }), {
    err: 'The selected image is no longer available',
  });
});
