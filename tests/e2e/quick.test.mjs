// Right-click launches of the real program: background jobs beside the sources, batching of
// launches that come together, the hand-over to the main window, notifications recorded by a
// stand-in server on a private session bus, and the exit once the process has been idle.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { Session, ffmpegsRunningUnder, generateMedia, prepareEnvironment, waitFor, scaled } from './harness.mjs';

const program = process.env.VXL_PROGRAM;
const here = new URL('.', import.meta.url).pathname;

// A private session bus with the stand-in services; answers the environment that reaches it.
async function desktop(world) {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { env: world.env, stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    daemon.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    daemon.on('exit', (code) => reject(new Error(`dbus-daemon ended with ${code}`)));
  });
  const env = { ...world.env, DBUS_SESSION_BUS_ADDRESS: address };
  const record = join(world.dirs.root, 'desktop.jsonl');
  const services = spawn('/usr/bin/python3', [join(here, 'quick_desktop.py'), record], { env, stdio: 'inherit' });
  await waitFor('the stand-in desktop services', () => existsSync(record));
  const calls = () =>
    readFileSync(record, 'utf8')
      .split('\n')
      .filter(Boolean)
      .map((line) => JSON.parse(line))
      .filter((entry) => entry.call !== 'ready');
  const stop = () => {
    services.kill('SIGTERM');
    daemon.kill('SIGTERM');
  };
  return { env, calls, stop };
}

// `cwd`: the folder the start runs in, as a file manager runs it in the folder it shows.
function launch(env, args, cwd = undefined) {
  const child = spawn(program, args, { env, cwd, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (c) => (stderr += c));
  const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, stderr })));
  return { child, ended, stderr: () => stderr };
}

// A wait that gave up says what the programs logged and where the starts stand: a rare hang
// under load is seldom caught twice.
async function waitWithLog(world, runs, what, probe, tries) {
  try {
    return await waitFor(what, probe, tries);
  } catch (error) {
    const starts = runs.map((run) => `start ${run.child.pid}: exit ${run.child.exitCode ?? run.child.signalCode ?? 'none yet'}, stderr ${JSON.stringify(run.stderr())}`);
    error.message += `\n${starts.join('\n')}\n--- the log's last lines ---\n${logOf(world).split('\n').slice(-80).join('\n')}`;
    throw error;
  }
}

// The limit's timer is cleared once the run ends: left pending it would keep the suite's process
// alive for the whole limit after its last case.
async function endsWithin(run, ms) {
  let timer;
  const limit = new Promise((resolve) => (timer = setTimeout(() => resolve('still running'), ms)));
  const outcome = await Promise.race([run.ended, limit]);
  clearTimeout(timer);
  if (outcome === 'still running') run.child.kill('SIGKILL');
  return outcome;
}

function cleanup(world) {
  world.xvfb.process.kill('SIGTERM');
}

const nonEmpty = (path) => existsSync(path) && statSync(path).size > 0;
const logOf = (world) => (existsSync(join(world.dirs.root, 'vextrel.log')) ? readFileSync(join(world.dirs.root, 'vextrel.log'), 'utf8') : '');

test('two launches together convert beside their sources in one job, notify, and the idle process ends by itself', { timeout: scaled(240000) }, async () => {
  const world = await prepareEnvironment();
  const bus = await desktop(world);
  try {
    const folder = join(world.dirs.root, 'in put|x');
    mkdirSync(folder);
    const a = generateMedia(folder, 'a.wav', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=1');
    const b = generateMedia(folder, 'b é.wav', '-f', 'lavfi', '-i', 'sine=frequency=660:duration=1');
    writeFileSync(join(folder, 'a.mp3'), 'taken');  // an existing name is never written over
    // Nobody answers a dialog here: one would otherwise wait unseen; cancelled, its question is
    // in the log.
    const answers = join(world.dirs.root, 'no-answers.txt');
    writeFileSync(answers, '');
    const env = { ...bus.env, VXL_TEST_DIALOG_ANSWERS: answers, VXL_LOG: `info:${join(world.dirs.root, 'vextrel.log')}` };
    // Started together: the later one waits for the instance and hands its launch over while
    // the first launch's batch is still open.
    const first = launch(env, ['--vxl-convert', 'mp3', '--', a]);
    const second = launch(env, ['--vxl-convert', ' MP3 ', '--', b]);

    await waitWithLog(world, [first, second], 'both results', () => nonEmpty(join(folder, 'a 2.mp3')) && nonEmpty(join(folder, 'b é.mp3')), 900);
    assert.equal(readFileSync(join(folder, 'a.mp3'), 'utf8'), 'taken');
    const done = await waitFor('the final notification', () => bus.calls().find((c) => c.call === 'Notify' && c.title === 'Converted to MP3'), 300);
    assert.equal(done.body, 'Saved 2 files next to the originals');
    assert.equal(done.app, 'Vextrel');
    assert.ok(bus.calls().some((c) => c.call === 'ShowItems' && c.uris.some((u) => u.endsWith('a%202.mp3'))));
    assert.equal(logOf(world).match(/Starting right-click worker/g)?.length, 1, 'one job for both launches');
    const notified = Date.now();

    // Whichever start took the instance works in the background; the other handed over.
    const [one, two] = await Promise.all([endsWithin(first, scaled(100000)), endsWithin(second, scaled(100000))]);
    assert.notEqual(one, 'still running', 'the background process ends by itself');
    assert.notEqual(two, 'still running', 'the background process ends by itself');
    assert.equal(one.code, 0, one.stderr);
    assert.equal(two.code, 0, two.stderr);
    const idle = (Date.now() - notified) / 1000;
    assert.ok(idle >= 55, `ended ${idle} s after the job, before the idle minute`);
  } finally {
    bus.stop();
    cleanup(world);
  }
});

test('compress and convert launches: the compressed name, skipped and missing files, and no bus', { timeout: scaled(240000) }, async () => {
  const world = await prepareEnvironment();
  const bus = await desktop(world);
  try {
    const folder = join(world.dirs.root, 'media');
    mkdirSync(folder);
    const loud = generateMedia(folder, 'c.mp3', '-f', 'lavfi', '-i', 'sine=frequency=300:duration=3', '-b:a', '320k');
    const d = generateMedia(folder, 'd.wav', '-f', 'lavfi', '-i', 'sine=frequency=500:duration=1');
    const odd = join(folder, 'e.nothing');
    writeFileSync(odd, 'not media');
    const env = { ...bus.env, VXL_TEST_CLOCK_SCALE: '20', VXL_LOG: `info:${join(world.dirs.root, 'vextrel.log')}` };
    const run = launch(env, ['--vxl-compress', 'smallest', '--', loud]);
    await waitFor('the compressed file', () => nonEmpty(join(folder, 'c (compressed).mp3')), 900);
    assert.ok(statSync(join(folder, 'c (compressed).mp3')).size < statSync(loud).size);
    await waitFor('the compress notification', () => bus.calls().some((c) => c.title === 'Compressed'), 300);

    const second = launch(env, ['--vxl-convert', 'mp3', '--', join(folder, 'missing.wav'), odd, d]);
    assert.equal((await second.ended).code, 0);
    await waitFor('the converted file', () => nonEmpty(join(folder, 'd.mp3')), 900);
    const told = await waitFor('the convert notification', () => bus.calls().find((c) => c.title === 'Converted to MP3'), 300);
    // The stand-in server reads markup, so the body arrives escaped.
    assert.equal(told.body, 'Saved d.mp3 next to the original\nThis file can&apos;t be converted to this format');
    const end = await endsWithin(run, scaled(60000));
    assert.equal(end.code, 0, String(end.stderr));
  } finally {
    bus.stop();
    cleanup(world);
  }

  // Without a session bus the job still completes; the failed notification is only logged.
  const bare = await prepareEnvironment();
  try {
    const folder = join(bare.dirs.root, 'media');
    mkdirSync(folder);
    const f = generateMedia(folder, 'f.wav', '-f', 'lavfi', '-i', 'sine=frequency=500:duration=1');
    const env = { ...bare.env, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus', VXL_TEST_CLOCK_SCALE: '20', VXL_LOG: `info:${join(bare.dirs.root, 'vextrel.log')}` };
    const run = launch(env, ['--vxl-convert', 'mp3', '--', f]);
    await waitFor('the converted file', () => nonEmpty(join(folder, 'f.mp3')), 900);
    await waitFor('the logged notification failure', () => logOf(bare).includes("Couldn't show a notification"), 300);
    const end = await endsWithin(run, scaled(60000));
    assert.equal(end.code, 0, String(end.stderr));
  } finally {
    cleanup(bare);
  }
});

// The name a job reserves beside its source is an empty file until the result lands in it: a
// run ended by a signal it handles removes it on the way out, and one killed outright leaves it
// to the next start.
test('a run ended during a long encode leaves no empty name beside its source', { timeout: scaled(300000) }, async () => {
  const world = await prepareEnvironment();
  const bus = await desktop(world);
  try {
    const folder = join(world.dirs.root, 'media');
    mkdirSync(folder);
    const clip = generateMedia(folder, 'clip.mp4', '-f', 'lavfi', '-i', 'testsrc=size=1280x720:rate=30:duration=60', '-c:v', 'libx264', '-preset', 'ultrafast');
    const reserved = join(folder, 'clip.webm');
    const env = { ...bus.env, VXL_TEST_CLOCK_SCALE: '20', VXL_LOG: `info:${join(world.dirs.root, 'vextrel.log')}` };
    const encoding = async () => {
      const run = launch(env, ['--vxl-convert', 'webm', '--', clip]);
      await waitFor('the encode beside its reserved name', () => existsSync(reserved) && ffmpegsRunningUnder(folder) > 0, 900);
      assert.equal(statSync(reserved).size, 0);
      return run;
    };
    // SIGTERM and SIGHUP take the exit path; SIGALRM ends the program at once, as a crash does.
    for (const signal of ['SIGTERM', 'SIGHUP', 'SIGALRM']) {
      const run = await encoding();
      run.child.kill(signal);
      const end = await endsWithin(run, scaled(30000));
      assert.notEqual(end, 'still running', `the program ended on ${signal}`);
      assert.equal(existsSync(reserved), false, `the empty name stayed after ${signal}`);
      await waitFor('FFmpeg to end', () => ffmpegsRunningUnder(folder) === 0);
    }

    const killed = await encoding();
    killed.child.kill('SIGKILL');
    await killed.ended;
    await waitFor('FFmpeg to end', () => ffmpegsRunningUnder(folder) === 0);
    assert.equal(statSync(reserved).size, 0, 'nothing of a killed program cleans up');
    // What the killed program and an office it ran left in the private folder goes as well.
    const temp = join(world.dirs.tmp, `vextrel-${process.getuid()}`);
    const leftovers = [`media-${killed.child.pid}.sock`, `lu${killed.child.pid}x1y2.tmp`];
    mkdirSync(join(temp, leftovers[1]));
    assert.ok(existsSync(join(temp, leftovers[0])), 'the killed program left its media socket');
    const tone = generateMedia(folder, 'tone.wav', '-f', 'lavfi', '-i', 'sine=frequency=500:duration=1');
    const next = launch(env, ['--vxl-convert', 'mp3', '--', tone]);
    await waitFor('the next start\'s result', () => nonEmpty(join(folder, 'tone.mp3')), 900);
    assert.equal(existsSync(reserved), false, 'the next start removes the name the killed run left empty');
    for (const name of leftovers) assert.equal(existsSync(join(temp, name)), false, `${name} stayed`);
    const end = await endsWithin(next, scaled(60000));
    assert.equal(end.code, 0, String(end.stderr));
  } finally {
    bus.stop();
    cleanup(world);
  }
});

// The web processes of a started program (not its network process).
function webProcessesOf(pid) {
  const found = [];
  for (const entry of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const parent = Number(readFileSync(`/proc/${entry}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ')[1]);
      const command = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0')[0];
      if (parent === pid && command.endsWith('WebKitWebProcess')) found.push(Number(entry));
    } catch {
      /* gone meanwhile */
    }
  }
  return found;
}

// A worker's web process can end mid-job (a crash, the memory limit): its job goes on in a new
// worker, into the name the ended run held, instead of being dropped without a word.
test('a job whose worker page ended mid-conversion is converted by a new worker', { timeout: scaled(300000) }, async () => {
  const world = await prepareEnvironment();
  const bus = await desktop(world);
  try {
    const folder = join(world.dirs.root, 'media');
    mkdirSync(folder);
    const clip = generateMedia(folder, 'clip.mp4', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=30:duration=20', '-c:v', 'libx264', '-preset', 'ultrafast');
    const env = { ...bus.env, VXL_TEST_CLOCK_SCALE: '20', VXL_LOG: `info:${join(world.dirs.root, 'vextrel.log')}` };
    const run = launch(env, ['--vxl-convert', 'webm', '--', clip]);
    await waitWithLog(world, [run], 'the encode', () => existsSync(join(folder, 'clip.webm')) && ffmpegsRunningUnder(folder) > 0, 900);
    // Only the worker has a page in the background (a spare process the engine keeps goes too).
    const pages = webProcessesOf(run.child.pid);
    assert.ok(pages.length > 0, 'the worker\'s web process');
    for (const pid of pages) process.kill(pid, 'SIGKILL');
    await waitWithLog(world, [run], 'the new worker', () => logOf(world).includes('ended mid-job; its 1 file(s) go to a new worker'), 600);
    await waitWithLog(world, [run], 'the result', () => nonEmpty(join(folder, 'clip.webm')), 1200);
    assert.equal(existsSync(join(folder, 'clip 2.webm')), false, 'the new run took the name the ended one held');
    const end = await endsWithin(run, scaled(60000));
    assert.notEqual(end, 'still running', 'the background process ends by itself');
    assert.equal(end.code, 0, String(end.stderr));
  } finally {
    bus.stop();
    cleanup(world);
  }
});

// Nautilus runs the program in the folder it shows and passes the selected names relative to
// it: they are that folder's files, for a first start and for a later one handed to the running
// program; a name that is not there gets the job's sentence instead of an empty window that
// stays. The prompts answer from the queue, and each prompt is in the log.
const promptOf = (log, path) => new RegExp(`needs input: [^\n]*: Couldn't access “${path.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}”`).test(log);

test('bare names from the folder of a first start convert, compress, crop and trim its files', { timeout: scaled(300000) }, async () => {
  const world = await prepareEnvironment();
  const bus = await desktop(world);
  try {
    const music = join(world.dirs.root, 'my music');
    mkdirSync(music);
    generateMedia(music, 'a.wav', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=1');
    const loud = generateMedia(music, 'c.mp3', '-f', 'lavfi', '-i', 'sine=frequency=300:duration=3', '-b:a', '320k');
    const answers = join(world.dirs.root, 'answers.txt');
    writeFileSync(answers, '0\n0\n0\n');
    const env = { ...bus.env, VXL_TEST_CLOCK_SCALE: '20', VXL_TEST_DIALOG_ANSWERS: answers, VXL_LOG: `info:${join(world.dirs.root, 'vextrel.log')}` };
    const alone = async (args, done) => {
      const run = launch(env, args, music);
      await waitFor(`the result of ${args.join(' ')}`, done, 900);
      // It worked in the background and ends by itself, no window left open.
      const end = await endsWithin(run, scaled(60000));
      assert.notEqual(end, 'still running', `${args.join(' ')} ended by itself`);
      assert.equal(end.code, 0, String(end.stderr));
    };
    await alone(['--vxl-convert', 'mp3', '--', 'a.wav'], () => nonEmpty(join(music, 'a.mp3')));
    await alone(['--vxl-compress', 'smallest', '--', './c.mp3'], () => nonEmpty(join(music, 'c (compressed).mp3')));
    assert.ok(statSync(join(music, 'c (compressed).mp3')).size < statSync(loud).size);
    for (const [flag, name] of [['--vxl-crop', 'gone.png'], ['--vxl-trim', 'gone.mp4']])
      await alone([flag, '--', name], () => promptOf(logOf(world), join(music, name)));
  } finally {
    bus.stop();
    cleanup(world);
  }
});

test('bare names handed to the running program are the files of the later start\'s folder', { timeout: scaled(300000) }, async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'vxl-bare-'));
  const answers = join(scratch, 'answers.txt');
  writeFileSync(answers, '0\n0\n0\n');
  const log = join(scratch, 'vextrel.log');
  const session = await Session.start({ env: { VXL_TEST_DIALOG_ANSWERS: answers, VXL_LOG: `info:${log}` } });
  try {
    const music = join(session.dirs.root, 'my music');
    const pictures = join(session.dirs.root, 'Pictures');
    mkdirSync(music);
    mkdirSync(pictures);
    generateMedia(music, 'b.wav', '-f', 'lavfi', '-i', 'sine=frequency=660:duration=1');
    generateMedia(music, 'c.mp3', '-f', 'lavfi', '-i', 'sine=frequency=300:duration=3', '-b:a', '320k');
    generateMedia(pictures, 'photo2.png', '-f', 'lavfi', '-i', 'testsrc=size=64x48', '-frames:v', '1');
    const later = (args, cwd) => {
      const r = spawnSync(program, args, { env: session.env, cwd, timeout: scaled(30000) });
      assert.equal(r.status, 0, `${args.join(' ')} was handed over: ${r.stderr}`);
    };
    later(['--vxl-convert', 'mp3', '--', 'b.wav'], music);
    await waitFor('b.mp3', () => nonEmpty(join(music, 'b.mp3')), 900);
    later(['--vxl-compress', 'balanced', '--', 'c.mp3'], music);
    await waitFor('the compressed c.mp3', () => nonEmpty(join(music, 'c (compressed).mp3')), 900);
    later(['--vxl-trim', '--', 'gone.wav'], music);
    await waitFor('the sentence for the missing file', () => existsSync(log) && promptOf(readFileSync(log, 'utf8'), join(music, 'gone.wav')), 600);
    // Its worker is free again before the crop comes, so that the crop gets that window.
    await waitFor('three finished jobs', () => readFileSync(log, 'utf8').match(/Finished right-click worker quick\b/g)?.length === 3, 300);
    // The crop editor opens on the picture of the later start's folder: it read its size.
    later(['--vxl-crop', '--', 'photo2.png'], pictures);
    const main = await session.request('GET', `/session/${session.id}/window`);
    await session.switchTo(await session.windowHandle('quick'));
    const width = () => session.value(`return document.querySelector('[data-crop=width]')?.value ?? null;`);
    assert.equal(await waitFor('the crop editor', width, 300), '64');
    await session.switchTo(main);
  } finally {
    await session.close();
  }
});

test('an open launch hands its file to the main window, which lists it', { timeout: scaled(120000) }, async () => {
  const session = await Session.start();
  try {
    const folder = join(session.dirs.root, 'media');
    mkdirSync(folder);
    const a = generateMedia(folder, 'handed over.wav', '-f', 'lavfi', '-i', 'sine=duration=1');
    const later = spawnSync(program, ['--vxl-open', '--', a], { env: session.env, timeout: scaled(30000) });
    assert.equal(later.status, 0, String(later.stderr));
    await waitFor('the file in the list', () => session.value('return document.body.innerText.includes("handed over.wav");'), 300);
  } finally {
    await session.close();
  }
});

// A right-click conversion takes the LibreOffice profile an earlier run warmed, also one of an
// earlier start of the program, instead of building a new one each time.
const hasOffice = spawnSync('sh', ['-c', 'command -v soffice && command -v pandoc']).status === 0;
test('right-click LibreOffice runs of two program starts share one warm profile', { skip: !hasOffice && 'no LibreOffice or Pandoc', timeout: scaled(300000) }, async () => {
  const world = await prepareEnvironment();
  const bus = await desktop(world);
  try {
    const folder = join(world.dirs.root, 'docs');
    mkdirSync(folder);
    writeFileSync(join(folder, 'notes.md'), '# Notes\n\nPlain words here.\n');
    spawnSync('pandoc', ['notes.md', '-o', 'a.odt'], { cwd: folder });
    spawnSync('pandoc', ['notes.md', '-o', 'b.odt'], { cwd: folder });
    const env = { ...bus.env, VXL_TEST_CLOCK_SCALE: '20', VXL_LOG: `debug:${join(world.dirs.root, 'vextrel.log')}` };
    const profiles = () => [...logOf(world).matchAll(/"-env:UserInstallation=file:\/\/([^"]+)"/g)].map((m) => decodeURIComponent(m[1]));
    for (const name of ['a', 'b']) {
      const run = launch(env, ['--vxl-convert', 'pdf', '--', join(folder, `${name}.odt`)]);
      const made = join(folder, `${name}.pdf`);
      await waitFor(`${name}.pdf`, () => nonEmpty(made) && readFileSync(made).subarray(0, 4).toString() === '%PDF', 1200);
      const end = await endsWithin(run, scaled(60000));
      assert.equal(end.code, 0, String(end.stderr));
    }
    const [first, second] = profiles();
    assert.ok(first && second, `two LibreOffice runs logged: ${profiles()}`);
    assert.equal(second, first, 'the second start reused the profile');
    assert.match(logOf(world), new RegExp(`Reusing isolated LibreOffice profile: ${first.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
    // The safety settings are in the profile the second run used.
    assert.match(readFileSync(join(first, 'user', 'registrymodifications.xcu'), 'utf8'), /BlockUntrustedRefererLinks/);
  } finally {
    bus.stop();
    cleanup(world);
  }
});

// What the failure dialog says (the worker logs each question it asks): one sentence about the
// file, never the tool's lines; a launch whose only file is a folder gets the file check's sentence
// instead of an empty main window.
test('a damaged video and a folder named like a picture are each told in the failure dialog in one sentence', { timeout: scaled(240000) }, async () => {
  const world = await prepareEnvironment();
  const bus = await desktop(world);
  try {
    const folder = join(world.dirs.root, 'media');
    mkdirSync(folder);
    const broken = join(folder, 'broken.mp4');
    writeFileSync(broken, Buffer.concat([Buffer.from('\0\0\0\x18ftypisom\0\0\0\0isomiso2'), Buffer.alloc(3000, 7)]));
    const pictures = join(folder, 'pictures.png');
    mkdirSync(pictures);
    // Both dialogs are closed with their Close button.
    const answers = join(world.dirs.root, 'answers.jsonl');
    writeFileSync(answers, '1\n1\n');
    const env = { ...bus.env, VXL_TEST_CLOCK_SCALE: '20', VXL_TEST_DIALOG_ANSWERS: answers, VXL_LOG: `info:${join(world.dirs.root, 'vextrel.log')}` };
    const asked = () => logOf(world).split('\n').filter((line) => line.includes('Background conversion needs input: '));
    const run = launch(env, ['--vxl-convert', 'webm', '--', broken]);
    await waitFor('the first question', () => asked().length === 1, 900);
    assert.match(asked()[0], /Background conversion needs input: Couldn't convert this file: broken\.mp4 is damaged, or it is not a video\.$/);
    const second = launch(env, ['--vxl-convert', 'jpg', '--', pictures]);
    assert.equal((await second.ended).code, 0);
    await waitFor('the second question', () => asked().length === 2, 900);
    assert.ok(asked()[1].endsWith(`Background conversion needs input: Couldn't convert this file: Couldn't access \u201c${pictures}\u201d: This is not a regular file`), asked()[1]);
    const end = await endsWithin(run, scaled(60000));
    assert.equal(end.code, 0, String(end.stderr));
  } finally {
    bus.stop();
    cleanup(world);
  }
});
