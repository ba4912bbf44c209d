// Process entry and start-up, seen from outside the process: the three roles chosen from the
// command line, the private temporary folder, the exit codes and the single instance.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { startXvfb, scaled } from './harness.mjs';

const program = process.env.VXL_PROGRAM;
const root = mkdtempSync(join(tmpdir(), 'vxl-startup-'));
after(() => rmSync(root, { recursive: true, force: true }));

function run(args, env = {}) {
  const childEnv = { ...process.env, HOME: root, XDG_DATA_HOME: join(root, 'data'), TMPDIR: root, ...env };
  delete childEnv.DISPLAY;
  delete childEnv.WAYLAND_DISPLAY;
  for (const [k, v] of Object.entries(env)) if (v === undefined) delete childEnv[k];
  return spawnSync(program, args, { env: childEnv, encoding: 'utf8', timeout: scaled(30000) });
}

test('helper mode answers one result line without a display', () => {
  const cases = [
    [['{"kind":"nope","input":"a"}'], 'Unknown native conversion helper'],
    [[], 'Missing helper request'],
    [['{"kind":"comic"}'], 'Missing input path'],
    [['{"kind":"comic","input":"a","format":"CBZ"}'], 'Unsupported native comic output'],
    [['{"kind":"vector","input":"a"}'], 'Missing output path'],
  ];
  for (const [rest, sentence] of cases) {
    const r = run(['--conversion-helper', ...rest]);
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stdout, `VXL_RESULT:${JSON.stringify({ Err: sentence })}\n`);
  }
});

test('--conversion-helper later in the arguments starts the desktop application', () => {
  const r = run(['--other', '--conversion-helper', '{}']);
  assert.equal(r.status, 101);  // no display here
  assert.equal(r.stdout.includes('VXL_RESULT:'), false);
});

test('--unregister-shell anywhere after the program path ends at once with 0', () => {
  for (const args of [['--unregister-shell'], ['--vxl-open', '--', '/a/b', '--unregister-shell']]) {
    const r = run(args);
    assert.equal(r.status, 0, `${args}: ${r.stderr}`);
  }
});

test('the flag in another letter case or with a value does not match', () => {
  for (const flag of ['--Unregister-Shell', '--unregister-shell=1']) {
    const r = run([flag]);
    assert.equal(r.status, 101, r.stderr);
    assert.match(r.stderr, /error while running the application/);
  }
});

test('a failing context build ends with 101 and leaves a private temporary folder', () => {
  const r = run([], { VXL_TEST_FAIL: 'context' });
  assert.equal(r.status, 101);
  assert.match(r.stderr, /generated application context panicked during creation/);
  const folder = join(root, `vextrel-${process.getuid()}`);
  const st = statSync(folder);
  assert.ok(st.isDirectory());
  assert.equal(st.mode & 0o777, 0o700);
});

test('a failing set-up hook ends with 101 and no window', async () => {
  const xvfb = await startXvfb();
  try {
    const env = { DISPLAY: xvfb.display, VXL_TEST_FAIL: 'setup' };
    if (process.getuid?.() === 0) env.WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS = '1';
    const childEnv = { ...process.env, HOME: root, XDG_DATA_HOME: join(root, 'data'), TMPDIR: root, ...env };
    const r = spawnSync(program, [], { env: childEnv, encoding: 'utf8', timeout: scaled(30000) });
    assert.equal(r.status, 101, r.stderr);
    assert.match(r.stderr, /setup hook/);
  } finally {
    xvfb.process.kill('SIGTERM');
  }
});

// Starts of the desktop application under one display and one user session folder.
function desktopEnv(display, extra = {}) {
  const env = {
    ...process.env,
    HOME: root,
    XDG_DATA_HOME: join(root, 'data'),
    XDG_RUNTIME_DIR: join(root, 'runtime'),
    TMPDIR: root,
    DISPLAY: display,
    GDK_BACKEND: 'x11',
    ...extra,
  };
  if (process.getuid?.() === 0) env.WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS = '1';
  delete env.WAYLAND_DISPLAY;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  return env;
}

function ended(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve({ code: child.exitCode, signal: child.signalCode });
    else child.on('exit', (code, signal) => resolve({ code, signal }));
  });
}

test('starts at the same moment leave one running instance; the others hand over and end with 0', async () => {
  const xvfb = await startXvfb();
  try {
    for (let round = 0; round < 3; round += 1) {
      const env = desktopEnv(xvfb.display);
      const starts = Array.from({ length: 5 }, () => spawn(program, [], { env, stdio: ['ignore', 'ignore', 'pipe'] }));
      const stderr = starts.map((child) => {
        let text = '';
        child.stderr.on('data', (chunk) => (text += chunk));
        return () => text;
      });
      const results = starts.map(ended);
      // The later starts end on their own; the instance runs until it is told to end.
      const handedOver = [];
      let timer;
      const waited = await Promise.race([
        new Promise((resolve) => {
          let count = 0;
          results.forEach((result, i) =>
            result.then((r) => {
              handedOver.push({ i, ...r, stderr: stderr[i]() });
              if ((count += 1) === starts.length - 1) resolve(true);
            }),
          );
        }),
        new Promise((resolve) => (timer = setTimeout(() => resolve(false), scaled(180000)))),
      ]);
      clearTimeout(timer);
      if (!waited) for (const child of starts) child.kill('SIGKILL');
      assert.ok(waited, `round ${round}: only ${handedOver.length} starts ended: ${JSON.stringify(starts.map((_, i) => stderr[i]()))}`);
      const running = starts.filter((child) => child.exitCode === null && child.signalCode === null);
      assert.equal(running.length, 1, `round ${round}: ${JSON.stringify(handedOver)}`);
      for (const r of handedOver) assert.deepEqual([r.code, r.signal], [0, null], `round ${round}: ${JSON.stringify(r)}`);
      running[0].kill('SIGTERM');
      assert.deepEqual(await ended(running[0]), { code: 0, signal: null }, stderr[starts.indexOf(running[0])]());
    }
  } finally {
    xvfb.process.kill('SIGTERM');
  }
});

// A holder of the instance lock that never answers: a hung instance, as far as a later start
// can tell (`listen`: whether it takes connections at all).
function hungInstance(folder, listen) {
  const script = `
import fcntl, os, socket, sys, time
folder = sys.argv[1]
lock = open(os.path.join(folder, 'instance.lock'), 'a')
fcntl.flock(lock, fcntl.LOCK_EX)
if sys.argv[2] == '1':
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    path = os.path.join(folder, 'instance.sock')
    if os.path.exists(path): os.unlink(path)
    s.bind(path)
    s.listen(8)
    # Listening for an hour already: a start still reaching its loop would be waited for.
    os.utime(path, (time.time() - 3600, time.time() - 3600))
print('ready', flush=True)
time.sleep(600)
`;
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  const child = spawn('python3', ['-c', script, folder, listen ? '1' : '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve) => child.stdout.once('data', () => resolve(child)));
}

test('a later start facing an instance that does not answer says so on standard error and in a dialog', async () => {
  const xvfb = await startXvfb();
  try {
    for (const [listen, sentence] of [
      [false, /^the running Vextrel does not answer on .*instance\.sock$/m],
      [true, /^the running Vextrel did not confirm the launch$/m],
    ]) {
      const answers = join(root, `answers-${listen}.jsonl`);
      const log = join(root, `later-${listen}.log`);
      writeFileSync(answers, '0\n');
      const env = desktopEnv(xvfb.display, { VXL_TEST_DIALOG_ANSWERS: answers, VXL_LOG: `debug:${log}` });
      const holder = await hungInstance(join(env.XDG_RUNTIME_DIR, 'co.vextrel.converter'), listen);
      try {
        const later = spawn(program, ['/tmp/some file.wav'], { env, stdio: ['ignore', 'ignore', 'pipe'] });
        let stderr = '';
        later.stderr.on('data', (chunk) => (stderr += chunk));
        assert.deepEqual(await ended(later), { code: 1, signal: null }, stderr);
        assert.match(stderr, sentence);
        const shown = readFileSync(log, 'utf8');
        assert.match(shown, /Message dialog before the start: the running Vextrel/);
      } finally {
        holder.kill('SIGKILL');
      }
    }
  } finally {
    xvfb.process.kill('SIGTERM');
  }
});
