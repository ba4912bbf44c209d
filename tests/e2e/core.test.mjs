// The application core from outside: a later start hands its exact arguments to the running
// program, the log and settings windows mirror the main window, windows share local storage,
// and the main window's size preset is saved a quarter second after a resize and restored at
// the next start.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Session, waitFor, scaled } from './harness.mjs';

const value = (script, ...args) => session.value(script, ...args);

const scratch = mkdtempSync(join(tmpdir(), 'vxl-core-'));
const logFile = join(scratch, 'vextrel.log');
let session;
let mainHandle;

before(async () => {
  session = await Session.start({ env: { VXL_LOG: `debug:${logFile}` } });
  mainHandle = await session.request('GET', `/session/${session.id}/window`);
});
after(async () => {
  await session?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test('the first start builds main at the default preset, small-square', async () => {
  assert.deepEqual(await value('return [window.innerWidth, window.innerHeight];'), [500, 500]);
});

test('a later start hands over exactly its arguments and ends with 0', () => {
  const args = ['--vxl-open', '--', '/tmp/a|b.wav', '/tmp/Ünïcødé 名前.mp3', 'x|y|z'];
  const r = spawnSync(process.env.VXL_PROGRAM, args, { env: session.env, encoding: 'utf8', timeout: scaled(30000) });
  assert.equal(r.status, 0, r.stderr);
  const line = readFileSync(logFile, 'utf8')
    .split('\n')
    .find((l) => l.includes('Launch handed over: args='));
  assert.ok(line, 'the running program logged the hand-over');
  const received = JSON.parse(line.slice(line.indexOf('args=') + 5, line.indexOf(' cwd=')));
  assert.deepEqual(received.slice(1), args);
});

// While the running program holds the lock, a later start never runs beside it, also when its
// arguments (here 5 MB, raised stack limit and all) are more than a hand-over carries.
test('a later start too large to hand over ends with a sentence and 1', () => {
  // The sentence is shown in a message dialog too; the test's answer queue presses its button.
  const answers = join(scratch, 'refusal-answers.txt');
  writeFileSync(answers, '0\n');
  const script = 'ulimit -s 65536 && a=$(head -c 130000 /dev/zero | tr "\\0" a) && set -- && i=0 && ' +
    'while [ $i -lt 40 ]; do set -- "$@" "$a"; i=$((i + 1)); done && exec "$0" --vxl-open -- "$@"';
  const env = { ...session.env, VXL_TEST_DIALOG_ANSWERS: answers };
  const r = spawnSync('sh', ['-c', script, process.env.VXL_PROGRAM], { env, encoding: 'utf8', timeout: scaled(30000) });
  assert.equal(r.status, 1, r.stderr);
  assert.match(r.stderr, /^the arguments are too long to hand over to the running Vextrel \(\d+ bytes; at most 4194304\)\n$/);
});

// A right-click action typed with its files but without "--" is told the form instead of
// opening an empty window.
test('files typed without "--" are refused with the form to use', () => {
  const answers = join(scratch, 'separator-answers.txt');
  writeFileSync(answers, '0\n');
  const env = { ...session.env, VXL_TEST_DIALOG_ANSWERS: answers };
  const r = spawnSync(process.env.VXL_PROGRAM, ['--vxl-convert', 'JPG', '/tmp/photo.png'], { env, encoding: 'utf8', timeout: scaled(30000) });
  assert.equal(r.status, 2, r.stderr);
  assert.equal(r.stderr, 'Put “--” before the files, for example: vextrel --vxl-convert jpg -- /path/to/file\n');
  assert.ok(!readFileSync(logFile, 'utf8').includes('photo.png'), 'nothing was handed over');
});

test('main publishes its log and an open log window follows it', async () => {
  const shown = () => value('return document.querySelector("[data-screen=LogApp] pre")?.textContent ?? null;');
  // The converter page publishes its own log too (its start-up lines); a text published here
  // may be replaced by that, so publish again until the log window shows this one.
  const publishAndSee = async (what, text) => {
    for (let attempt = 0; attempt < 5; attempt += 1) {
      await session.switchTo(mainHandle);
      assert.deepEqual(await session.invoke('publish_log_snapshot', { text }), { ok: null });
      await session.switchTo(await session.windowHandle('log'));
      const seen = await waitFor(what, async () => (await shown()) === text, 20).catch(() => false);
      if (seen) return;
    }
    assert.fail(`the log window never showed ${JSON.stringify(text)}`);
  };
  assert.deepEqual(await session.invoke('open_log_window', { title: 'Log' }), { ok: null });
  await publishAndSee('the stored log', 'first line\nsecond | line');
  await publishAndSee('the pushed log', 'third line');
  await session.switchTo(mainHandle);
});

test('a theme change in main shows in the log window', async () => {
  const log = await session.windowHandle('log');
  await session.switchTo(log);
  const before = await value('return document.documentElement.getAttribute("data-theme");');
  const next = before === 'dark' ? 'light' : 'dark';
  await session.switchTo(mainHandle);
  await value('localStorage.setItem("theme", args[0]); return true;', next);
  await session.switchTo(log);
  await waitFor('the shared theme', async () => (await value('return document.documentElement.getAttribute("data-theme");')) === next);
  await session.switchTo(mainHandle);
});

test('an edit in the settings window reaches main as settings://action', async () => {
  await value(`
    window.__actions = [];
    window.__stopActions = window.__VXL__.listen('settings://action', (payload) => window.__actions.push(payload));
    return true;`);
  assert.deepEqual(await session.invoke('open_settings_window'), { ok: null });
  await session.switchTo(await session.windowHandle('settings'));
  const action = { context: 'video', kind: 'setting', key: 'c:v', value: 'libx264', ignored: 1 };
  assert.deepEqual(await session.invoke('send_settings_action', { action }), { ok: null });
  await session.switchTo(mainHandle);
  // Serialised in the page: WebDriver's own answer does not keep the field order.
  const got = await waitFor('the action', async () => value('return window.__actions.length ? JSON.stringify(window.__actions[0]) : null;'));
  assert.equal(got, '{"context":"video","kind":"setting","key":"c:v","value":"libx264"}');
});

test('a resize of main is stored as its preset a quarter second later', async () => {
  const stateFile = join(session.appData, 'window-state.json');
  assert.equal(existsSync(stateFile), false);
  const started = Date.now();
  await session.request('POST', `/session/${session.id}/window/rect`, { width: 800, height: 620 });
  await waitFor('window-state.json', async () => existsSync(stateFile), 50);
  // The file's own time tells when it was written, however long the resize request took to
  // answer on a loaded machine (the file system's clock has a coarse grain, hence the margin).
  assert.ok(statSync(stateFile).mtimeMs - started >= 240, 'not written before the delay');
  assert.deepEqual(JSON.parse(readFileSync(stateFile, 'utf8')), { preset: 'square-wide' });
});

test('without main, a settings action answers "The converter is closed"', async () => {
  assert.deepEqual(await session.invoke('test_open_window', { label: 'update' }), { ok: null });
  const update = await session.windowHandle('update');
  await session.request('DELETE', `/session/${session.id}/window`);  // closes main
  await session.switchTo(update);
  await waitFor('main to go', async () => !(await session.request('GET', `/session/${session.id}/window/handles`)).includes(mainHandle));
  assert.deepEqual(await session.invoke('test_open_window', { label: 'settings' }), { ok: null });
  await session.switchTo(await session.windowHandle('settings'));
  const answer = await session.invoke('send_settings_action', { action: { context: 'c', kind: 'clear' } });
  assert.deepEqual(answer, { err: 'The converter is closed' });
});

test('the next start restores the stored preset', async () => {
  const next = await Session.start({ seedFiles: { 'window-state.json': '{"preset":"square-wide"}' } });
  try {
    const size = await next.execute('return [window.innerWidth, window.innerHeight];');
    assert.deepEqual(size, { ok: [800, 640] });
  } finally {
    await next.close();
  }
});

// A store file nested 100,000 deep used to end every start within a second.
test('a store file nested too deep is kept aside and main starts from the defaults', async () => {
  const deep = '{"preset":' + '['.repeat(100000) + ']'.repeat(100000) + '}';
  const next = await Session.start({ seedFiles: { 'window-state.json': deep } });
  try {
    const size = await next.execute('return [window.innerWidth, window.innerHeight];');
    assert.deepEqual(size, { ok: [500, 500] });
    assert.equal(readFileSync(join(next.appData, 'window-state.json.corrupt'), 'utf8'), deep);
  } finally {
    await next.close();
  }
});
