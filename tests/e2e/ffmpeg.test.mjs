// The FFmpeg route in the real program with the system's FFmpeg: generated sources convert,
// a two-step path runs both steps, a trim shortens the clip, cancelling ends the tool and
// leaves no temporary file, a batch keeps to its chunk size, a GIF cut short ends with a
// sentence rather than an empty MP4, and a missing FFmpeg is named;
// committed results and a closed window leave no staged file, and a start after a kill
// clears what the killed run left, as one after SIGTERM mid-preview does.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { ffmpegsRunningUnder, generateMedia, Session, sleep, waitFor, scaled } from './harness.mjs';

const scratch = mkdtempSync(join(tmpdir(), 'vxl-ffmpeg-'));
const toolsRunning = () => ffmpegsRunningUnder(scratch);
const hasFfmpeg = spawnSync('ffmpeg', ['-version']).status === 0 && spawnSync('ffprobe', ['-version']).status === 0;

const generate = (name, ...args) => generateMedia(scratch, name, ...args);

function probe(path) {
  const run = spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration:stream=codec_name', '-of', 'json', path]);
  assert.equal(run.status, 0, run.stderr?.toString());
  return JSON.parse(run.stdout.toString());
}

// FFmpeg processes whose command line names our scratch folder.

// The program's own process of a session whose TMPDIR is `folder`: the tree guardian is a fork of
// the program with the same command line, and the harness's exit watcher carries it too.
const programUsing = (folder) =>
  readdirSync('/proc').filter((p) => /^\d+$/.test(p)).find((pid) => {
    try {
      if (readFileSync(`/proc/${pid}/comm`, 'utf8').trim() !== 'vextrel') return false;
      return readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`TMPDIR=${folder}`) &&
        readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').includes('--automation');
    } catch {
      return false;
    }
  });

async function convert(session, request) {
  return session.convert(request);
}

const outputOf = (answer) => answer.outcomes[0].output.tempFilePath;

let session;
let wav;
let mp4;
let long;

before(async () => {
  if (!hasFfmpeg) return;
  wav = generate('tone.wav', '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=44100', '-t', '2');
  mp4 = generate('clip.mp4', '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25', '-f', 'lavfi', '-i', 'sine=frequency=330', '-t', '5', '-c:v', 'libx264', '-c:a', 'aac', '-shortest');
  long = generate('long.mp4', '-f', 'lavfi', '-i', 'testsrc2=size=1280x720:rate=30', '-t', '20', '-c:v', 'libx264', '-preset', 'ultrafast');
  session = await Session.start();
  await session.waitForBridge();
});

after(async () => {
  await session?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test('a WAV converts to MP3', { skip: !hasFfmpeg && 'no ffmpeg on this machine' }, async () => {
  const answer = await convert(session, { paths: [wav], target: 'mp3' });
  const info = probe(outputOf(answer));
  assert.equal(info.streams[0].codec_name, 'mp3');
  assert.ok(answer.log.some((line) => line.startsWith('Local FFmpeg command: ffmpeg')));
});

test('an MP4 to TGA runs two FFmpeg steps', { skip: !hasFfmpeg && 'no ffmpeg on this machine' }, async () => {
  const answer = await convert(session, { paths: [mp4], target: 'tga' });
  assert.ok(answer.log.includes('Found multi-step conversion path for mp4 → tga'));
  assert.equal(answer.log.filter((line) => /^\[Step [12]\] Local FFmpeg: converting /.test(line)).length, 2, answer.log.join('\n'));
  assert.equal(probe(outputOf(answer)).streams[0].codec_name, 'targa');
});

test('a trim shortens the clip', { skip: !hasFfmpeg && 'no ffmpeg on this machine' }, async () => {
  const answer = await convert(session, { paths: [mp4], target: 'mkv', args: ['-ss', '1', '-t', '2'] });
  const duration = Number(probe(outputOf(answer)).format.duration);
  assert.ok(Math.abs(duration - 2) < 0.15, `duration ${duration}`);
});

test('cancel ends the tool and leaves no temporary file', { skip: !hasFfmpeg && 'no ffmpeg on this machine' }, async () => {
  const privateTemp = readdirSync(session.dirs.tmp).map((d) => join(session.dirs.tmp, d)).find((d) => d.includes('vextrel-'));
  // Earlier tests leave their uncommitted outputs; only files made by this run count.
  const before = new Set(privateTemp ? readdirSync(privateTemp) : []);
  const running = session.execute('return window.__VXL_TEST__.convert(args[0]);', { paths: [long], target: 'mkv', args: ['-c:v', 'libx265', '-preset', 'slow'] });
  for (let i = 0; i < scaled(100) && toolsRunning() === 0; i += 1) await sleep(100);
  assert.equal(toolsRunning(), 1);
  await session.execute('return window.__VXL_TEST__.cancelConversion();');
  const answer = await running;
  assert.equal(answer.err, 'Conversion cancelled');
  for (let i = 0; i < scaled(50) && toolsRunning() > 0; i += 1) await sleep(100);
  assert.equal(toolsRunning(), 0);
  const left = privateTemp && existsSync(privateTemp) ? readdirSync(privateTemp).filter((n) => n.startsWith('stage-temp-') && !before.has(n)) : [];
  assert.deepEqual(left, []);
});

test('a batch never runs more tools than its chunk size', { skip: !hasFfmpeg && 'no ffmpeg on this machine' }, async () => {
  const paths = [1, 2, 3, 4, 5].map((n) => generate(`batch-${n}.mp4`, '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25', '-t', '2', '-c:v', 'libx264', '-preset', 'ultrafast'));
  const running = convert(session, { paths, target: 'webm', concurrency: 2 });
  let most = 0;
  let finished = false;
  running.finally(() => (finished = true)).catch(() => {});
  while (!finished) {
    most = Math.max(most, toolsRunning());
    await sleep(20);
  }
  const answer = await running;
  assert.equal(answer.outcomes.length, 5);
  assert.ok(most >= 1 && most <= 2, `at most ${most} at once`);
});

test('a GIF cut short into MP4 ends with a sentence, not with an MP4 that holds nothing', { skip: !hasFfmpeg && 'no ffmpeg on this machine' }, async () => {
  const whole = generate('tiny.gif', '-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=10', '-t', '0.3');
  const cut = join(scratch, 'cut.gif');
  writeFileSync(cut, readFileSync(whole).subarray(0, 60));
  const answer = await session.execute('return window.__VXL_TEST__.convert(args[0]);', { paths: [cut], target: 'mp4' });
  assert.equal(answer.err, 'FFmpeg could not read any picture or sound from cut.gif; it may be damaged.');
  assert.equal(probe(outputOf(await convert(session, { paths: [whole], target: 'mp4' }))).streams[0].codec_name, 'h264');
});

test('a missing FFmpeg is named', { skip: !hasFfmpeg && 'no ffmpeg on this machine' }, async () => {
  const missing = await Session.start({ seedSettings: { tool_setup_seen: { value: true }, ffmpeg_install_location: { value: join(scratch, 'no-such-ffmpeg') } } });
  try {
    await missing.waitForBridge();
    const answer = await missing.execute('return window.__VXL_TEST__.convert(args[0]);', { paths: [wav], target: 'mp3' });
    assert.equal(answer.err, 'FFmpeg is required for this conversion but isn’t installed. Install it with your system’s package manager; “Set up Vextrel” shows how.');
  } finally {
    await missing.close();
  }
});

// The staged copy of each result goes once it is committed, and a window closed during a run
// takes its partial output with it: 20 conversions and a closed window leave nothing staged.
test('committed results and a closed window leave no staged file', { skip: !hasFfmpeg && 'no ffmpeg on this machine' }, async () => {
  const own = await Session.start();
  try {
    const privateTemp = join(own.dirs.tmp, `vextrel-${process.getuid()}`);
    const staged = () => readdirSync(privateTemp).filter((n) => n.startsWith('stage-temp-'));
    // Its own tools write into its own folder; an earlier test's may still be ending.
    const ownTools = () => ffmpegsRunningUnder(privateTemp);
    // A folder in the private temporary folder: committing there asks no grant.
    const out = join(privateTemp, 'out');
    mkdirSync(out);
    for (let run = 0; run < 4; run += 1) {
      const answer = await convert(own, { paths: [wav, wav, wav, wav, wav], target: 'mp3', outputPath: out });
      assert.equal(answer.outcomes.filter((o) => o.output).length, 5, JSON.stringify(answer.outcomes));
    }
    assert.equal(readdirSync(out).length, 20);
    assert.deepEqual(staged(), []);

    // Another window keeps the program running while main goes mid-run.
    assert.deepEqual(await own.invoke('test_open_window', { label: 'update' }), { ok: null });
    const running = own.execute('return window.__VXL_TEST__.convert(args[0]);', { paths: [long], target: 'mkv', args: ['-c:v', 'libx265', '-preset', 'slow'] });
    running.catch(() => {});
    for (let i = 0; i < scaled(100) && ownTools() === 0; i += 1) await sleep(100);
    assert.equal(ownTools(), 1);
    assert.ok(staged().length > 0, 'the run has its staged output');
    const main = await own.request('GET', `/session/${own.id}/window`);
    const handles = () => own.request('GET', `/session/${own.id}/window/handles`);
    const other = await waitFor('the other window', async () => (await handles()).find((h) => h !== main));
    await own.request('DELETE', `/session/${own.id}/window`);
    await own.request('POST', `/session/${own.id}/window`, { handle: other });
    await waitFor('main to go', async () => !(await handles()).includes(main));
    await waitFor('the tool to end', async () => ownTools() === 0);
    assert.deepEqual(staged(), []);
  } finally {
    await own.close();
  }
});

// SIGKILL during a conversion runs no clean-up; the next start, holding the instance lock,
// removes what the killed run left in the private temporary folder and nothing else.
test('a start after a kill clears the leftovers of the killed run', { skip: !hasFfmpeg && 'no ffmpeg on this machine' }, async () => {
  // Both starts share one temporary folder, which outlives the first session's folders.
  const sharedTmp = mkdtempSync(join(scratch, 'tmp-'));
  const first = await Session.start({ env: { TMPDIR: sharedTmp } });
  const privateTemp = join(sharedTmp, `vextrel-${process.getuid()}`);
  const ownTools = () => ffmpegsRunningUnder(privateTemp);
  const program = () => programUsing(sharedTmp);
  try {
    const running = first.execute('return window.__VXL_TEST__.convert(args[0]);', { paths: [long], target: 'mkv', args: ['-c:v', 'libx265', '-preset', 'slow'] });
    running.catch(() => {});
    for (let i = 0; i < scaled(100) && ownTools() === 0; i += 1) await sleep(100);
    const left = readdirSync(privateTemp).filter((n) => n.startsWith('stage-temp-'));
    assert.ok(left.length > 0, 'the run has its staged output');
    const pid = program();
    assert.ok(pid, 'the program is found');
    process.kill(Number(pid), 'SIGKILL');
    // The tool dies with the program, which ran no exit path.
    await waitFor('the tool to end', async () => ownTools() === 0);
    assert.deepEqual(readdirSync(privateTemp).filter((n) => left.includes(n)), left, 'nothing cleaned at the kill');
    writeFileSync(join(privateTemp, 'keep-me.txt'), 'not ours to remove');
  } finally {
    await first.close();
  }
  // The next start in the same folders.
  const next = await Session.start({ env: { TMPDIR: sharedTmp } });
  try {
    const names = readdirSync(privateTemp);
    assert.deepEqual(names.filter((n) => n.startsWith('stage-temp-') || n.startsWith('.vextrel-') || n.startsWith('vxl-helper-')), []);
    assert.ok(names.includes('keep-me.txt'));
  } finally {
    await next.close();
  }
});

// SIGTERM while the main window previews a video: the program ends through its exit path, and
// whatever preview files it leaves are gone after the next start.
test('a start after SIGTERM mid-preview leaves no preview file', { skip: !hasFfmpeg && 'no ffmpeg on this machine' }, async (t) => {
  const sharedTmp = mkdtempSync(join(scratch, 'tmp-'));
  const privateTemp = join(sharedTmp, `vextrel-${process.getuid()}`);
  const staged = () => readdirSync(privateTemp).filter((n) => n.startsWith('stage-temp-'));
  const first = await Session.start({ env: { TMPDIR: sharedTmp } });
  let pid = 0;
  try {
    await waitFor('the drop zone', () => first.value('return !!document.querySelector("[data-testid=drop-zone]");'));
    await first.invoke('test_drop_paths', { label: 'main', paths: [long] });
    // WebM has to be encoded: the preview stages write files of their own.
    await waitFor('the format picker', async () => (await first.chooseFormat('webm').catch(() => null)) === 'WEBM');
    await waitFor('a preview file', async () => staged().length > 0);
    pid = Number(programUsing(sharedTmp));
    assert.ok(pid, 'the program is found');
    process.kill(pid, 'SIGTERM');
    await waitFor('the program to end', async () => !programUsing(sharedTmp));
    await waitFor('its tools to end', async () => ffmpegsRunningUnder(privateTemp) === 0);
    t.diagnostic(`left at SIGTERM: ${readdirSync(privateTemp).join(', ') || 'nothing'}`);
  } finally {
    await first.close().catch(() => {});
  }
  const next = await Session.start({ env: { TMPDIR: sharedTmp } });
  try {
    // The new program previews nothing: every preview file is the ended one's.
    assert.deepEqual(staged(), []);
    assert.ok(!existsSync(join(privateTemp, `media-${pid}.sock`)), 'the media socket of the ended program is gone');
  } finally {
    await next.close();
  }
});
