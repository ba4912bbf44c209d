// Process entry and start-up, seen from outside the process: the three roles chosen from the
// command line, the private temporary folder and the exit codes.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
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
