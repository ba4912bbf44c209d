// The conversion sweep through the real program. VXL_SWEEP=full converts every pair the format
// picker offers for every source of the corpus (`make sweep`); otherwise a fast subset runs: one
// pair per route and one per kind of fault this sweep has found. VXL_SWEEP_CORPUS=real takes the
// second corpus, files other programs made (real-files.mjs), whose pairs always run in full.
// Each run prints the failing pairs with their sentences and, last, how many of the pairs it
// tried came out correct.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Session } from './harness.mjs';
import { makeRealCorpus } from './real-files.mjs';
import { makeCorpus, offeredTargets, sweep } from './sweep.mjs';

const real = process.env.VXL_SWEEP_CORPUS === 'real';
const full = process.env.VXL_SWEEP === 'full' || real;
const scratch = mkdtempSync(join(tmpdir(), 'vxl-sweep-'));
const folder = join(scratch, 'corpus');

// Source, target: the route or the fault each stands for.
const FAST = [
  ['photo.png', 'jpg'], // ImageMagick
  ['clip.mkv', 'mp4'], // FFmpeg
  ['shot.dng', 'png'], // camera RAW through LibRaw
  ['turned.jpg', 'pcx'],
  ['turned.tiff', 'png'], // FFmpeg turns a tagged TIFF upright
  ['turned.jpg', 'svg'], // the tracer's input, upright
  ['drawing.svg', 'png'], // vector rendering
  ['comic.cbz', 'pdf'], // comic route
  ['comic.cbz', 'tiff'], // comic page colours
  ['comic.cbz', 'svg'],
  ['comic-jpg.cbz', 'tiff'], // pages that decode to YUV
  ['comic-webp.cbz', 'ico'],
  ['comic-jpg.cbz', 'svg'],
  ['clip.mp4', 'rm'], // RealMedia size
  ['tone.wav', 'ra'], // RealAudio length
  ['anim.gif', 'tga'],
  ['icon.ico', 'ts'],
  ['anim.gif', 'f4v'],
  ['notes.pdf', 'txt'],
  ['notes.pdf', 'docx'],
  ['notes.pdf', 'png'], // PDF pages
  ['notes.pdf', 'mp4'], // a document's pages into videos, one per page
  ['notes.pdf', 'cbt'], // a document's pages as a comic
  ['notes.md', 'docx'], // Pandoc
  ['notes.docx', 'slidy'], // a slide show that links its scripts
  ['notes.md', 'pdf'], // Pandoc with LaTeX
  ['sheet.xlsx', 'csv'], // LibreOffice
  ['letter.eml', 'pdf'], // e-mail, drawn as pictures
  ['letter.eml', 'opml'], // the mail's page read by Pandoc, its subject a heading inside a div
  ['subs.srt', 'vtt'], // subtitles
  ['photo.png', 'pdf'], // image to PDF
  ['photo.png', 'html'], // image to HTML
  ['turned.jpg', 'docx'], // a picture in a document, upright: through its HTML page
  ['turned.jpg', 'md'], // through a PDF page, whose picture is read as drawn
  ['comic.cbz', 'asciidoc'], // Markdown staged beside its pictures, read by Pandoc
];

// Conversions only the macOS tools make: the picker never offers them here, and the engine
// refuses them with its sentence when asked anyway.
const GATES = [
  ['photo.png', 'icns'],
  ['tone.wav', 'sd2'],
];
const MAC_ONLY = new Set(GATES.map(([, target]) => target));

let session;
let sources;
before(async () => {
  sources = real ? makeRealCorpus(folder) : makeCorpus(folder);
  session = await Session.start();
});
after(async () => {
  await session?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test(real ? 'every offered pair of the real files converts correctly' : full ? 'every offered pair converts correctly' : 'one pair per route and per fault converts correctly', { timeout: full ? 6 * 3600_000 : 1800_000 }, async () => {
  const started = Date.now();
  const pairs = [];
  const offered = new Map();
  const targetsOf = async (name) => {
    if (!offered.has(name)) offered.set(name, await offeredTargets(session, join(folder, name)));
    return offered.get(name);
  };
  if (full) {
    for (const name of Object.keys(sources)) for (const target of await targetsOf(name)) pairs.push({ source: name, target });
    assert.deepEqual(pairs.filter((p) => MAC_ONLY.has(p.target)), [], 'the picker offers no macOS-only format');
  } else {
    for (const [name, target] of FAST) {
      if (!sources[name]) continue;
      assert.ok((await targetsOf(name)).includes(target), `the picker offers ${target} for ${name}`);
      pairs.push({ source: name, target });
    }
  }
  for (const [name, target] of GATES) {
    if (!sources[name]) continue;
    assert.ok(!(await targetsOf(name)).includes(target), `the picker does not offer ${target} for ${name}`);
    pairs.push({ source: name, target });
  }
  // VXL_SWEEP_PAIRS=<regular expression> keeps the pairs whose "source → target" it finds (a
  // run of the failing pairs again); VXL_SWEEP_SHARD=k/n then takes every n-th pair from the
  // k-th on, so that n runs side by side share the sweep.
  const only = process.env.VXL_SWEEP_PAIRS ? new RegExp(process.env.VXL_SWEEP_PAIRS) : null;
  const chosen = only ? pairs.filter((p) => only.test(`${p.source} → ${p.target}`)) : pairs;
  const shard = /^(\d+)\/(\d+)$/.exec(process.env.VXL_SWEEP_SHARD ?? '');
  const share = shard ? chosen.filter((_, i) => i % Number(shard[2]) === Number(shard[1]) - 1) : chosen;
  // The whole sweep goes on past a crashed page with a new program start; the fast one fails.
  // A dropped file is what lets the page read it: the new program gets every source dropped again.
  const restart = async () => {
    await session.close().catch(() => undefined);
    session = await Session.start();
    for (const name of Object.keys(sources)) await offeredTargets(session, join(folder, name));
    return session;
  };
  const { failures, tried } = await sweep(session, folder, sources, share, full ? { restart } : {});
  console.log(`\nFailing pairs (${failures.length}):`);
  for (const f of failures) console.log(`  ${f.pair}: ${f.sentence}`);
  console.log(`Sweep took ${((Date.now() - started) / 1000).toFixed(0)} s`);
  console.log(`${tried - failures.length} of ${tried} offered pairs converted correctly`);
  assert.deepEqual(failures, []);
});
