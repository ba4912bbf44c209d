// The software updater on an installed copy: this program, packaged by scripts/make-package and
// unpacked into ~/.local/opt/vextrel/versions/<version> with `current` linking to it, is
// offered a real newer build of itself (the same program with a newer built-in version) by the
// loopback server, signed with a key made here. A tampered package leaves the copy as it was;
// the genuine one is installed, `current` is switched and the program restarts as the new one.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, renameSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { promisify } from 'node:util';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Session, waitFor, startLoopbackServer } from './harness.mjs';

const source = process.env.VXL_SOURCE_DIR;
const installedVersion = process.env.VXL_VERSION;
const nextVersion = process.env.VXL_NEXT_VERSION;
const scratch = mkdtempSync(join(tmpdir(), 'vxl-installed-'));
const served = join(scratch, 'served');
const home = join(scratch, 'home');
const root = join(home, '.local', 'opt', 'vextrel');
const installed = join(root, 'current', 'bin', 'vextrel');
const logFile = join(scratch, 'vextrel.log');
const net = join(scratch, 'net.json');
let server;
let port;
let next;
let session;
const run = promisify(execFile);

// scripts/make-package over a build folder (<folder>/vextrel and <folder>/config/app.json).
async function makePackage(build, key, out) {
  const made = await run(join(source, 'scripts', 'make-package'), [build, out], { env: { ...process.env, VXL_PACKAGE_KEY: key } });
  const archive = made.stdout.trim();
  return {
    archive,
    name: archive.slice(archive.lastIndexOf('/') + 1),
    signature: readFileSync(`${archive}.minisig`).toString('base64'),
    publicKey: readFileSync(join(out, 'update-key.b64'), 'utf8'),
  };
}

// The programs running from below the install root: after a restart, the new one. A child the
// program forks (a tool run before its exec) shows the same program and is not counted.
function programsUnderRoot() {
  const found = new Map();
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const exe = readlinkSync(`/proc/${pid}/exe`);
      const parent = Number(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
      if (exe.startsWith(`${root}/`)) found.set(Number(pid), { pid: Number(pid), exe, parent });
    } catch {
      /* gone meanwhile, or not ours to read */
    }
  }
  return [...found.values()].filter(({ parent }) => !found.has(parent)).map(({ pid, exe }) => ({ pid, exe }));
}

const offer = (fields = {}) =>
  writeFileSync(
    join(served, 'update.json'),
    JSON.stringify({ version: nextVersion, notes: 'Faster PDF conversions.', url: `http://127.0.0.1:${port}/${next.name}`, signature: next.signature, ...fields }),
  );
const snapshot = async () => (await session.invoke('update_snapshot')).ok;
const installLayout = () => ({ current: readlinkSync(join(root, 'current')), root: readdirSync(root).sort(), versions: readdirSync(join(root, 'versions')).sort() });

// Starts the installed copy (through `current`, as a desktop launcher does) and opens its
// update window; nothing is offered until the test says so.
async function startInstalled() {
  rmSync(join(served, 'update.json'), { force: true });
  session = await Session.start({ binary: installed, env: { HOME: home, VXL_TEST_NET: net, VXL_LOG: `debug:${logFile}` } });
  assert.deepEqual(await session.invoke('open_update_window', { manual: true }), { ok: null });
  await session.switchTo(await session.windowHandle('update'));
}

// The update window's text once it names `version`.
const screenNaming = (version) =>
  waitFor(`the screen naming ${version}`, async () => {
    const text = await session.value("return document.querySelector('[data-screen=UpdateApp]')?.innerText ?? '';");
    return text.includes(version) ? text : null;
  });

async function checkFinds(phase) {
  const checked = await session.invoke('check_for_updates', { force: true });
  assert.equal(checked.ok?.phase, phase, JSON.stringify(checked));
  await waitFor(`the ${phase} screen`, async () => (await snapshot())?.phase === phase);
}

before(async () => {
  assert.ok(installedVersion && nextVersion && installedVersion !== nextVersion, 'two versions to update between');
  mkdirSync(served, { recursive: true });
  ({ process: server, port } = await startLoopbackServer(['--root', served]));
  const key = join(scratch, 'release.pem');
  execFileSync('openssl', ['genpkey', '-algorithm', 'ed25519', '-out', key]);

  // Compressing the two programs takes most of the suite's time: both at once.
  let current;
  [current, next] = await Promise.all([
    makePackage(process.env.VXL_BUILD_DIR, key, join(scratch, 'installed-package')),
    makePackage(process.env.VXL_NEXT_BUILD_DIR, key, join(scratch, 'next-package')),
  ]);
  // The installed copy: this build's package, unpacked the way a per-user install lays it out.
  mkdirSync(join(root, 'versions'), { recursive: true });
  execFileSync('tar', ['-xzf', current.archive, '-C', join(root, 'versions')]);
  renameSync(join(root, 'versions', `vextrel-${installedVersion}`), join(root, 'versions', installedVersion));
  symlinkSync(join('versions', installedVersion), join(root, 'current'));

  assert.equal(next.name, `vextrel-${nextVersion}-linux-x86_64.tar.gz`);
  copyFileSync(next.archive, join(served, next.name));
  writeFileSync(net, JSON.stringify({ updateEndpoint: `http://127.0.0.1:${port}/update.json?current={{current_version}}`, updatePublicKey: current.publicKey }));
});

after(async () => {
  // A restarted program left running by a failed step.
  for (const { pid } of programsUnderRoot()) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      /* already ended */
    }
  }
  await session?.close();
  server?.kill();
  rmSync(scratch, { recursive: true, force: true });
});

test('a tampered package of the newer version leaves the installed copy as it was, and it still starts', async () => {
  await startInstalled();
  assert.equal((await snapshot()).currentVersion, installedVersion);
  offer({ url: `http://127.0.0.1:${port}/corrupt/${next.name}` });
  await checkFinds('available');
  assert.equal((await snapshot()).latestVersion, nextVersion);
  assert.deepEqual(await session.invoke('install_update'), { ok: null });
  const state = await snapshot();
  assert.equal(state.error, 'The update couldn’t be downloaded or verified. Your app hasn’t changed. Try again.');
  assert.match(readFileSync(logFile, 'utf8'), /Signed update download failed: .*does not match the package/);
  // Nothing unpacked, no staging folder left, `current` where it was.
  assert.deepEqual(installLayout(), { current: join('versions', installedVersion), root: ['current', 'versions'], versions: [installedVersion] });
  await session.close();
  session = null;

  await startInstalled();
  assert.equal((await snapshot()).currentVersion, installedVersion);
  assert.deepEqual(programsUnderRoot().map(({ exe }) => exe), [join(root, 'versions', installedVersion, 'bin', 'vextrel')]);
});

test('the genuine newer package is installed from the update window and the program restarts as that version', async () => {
  offer();
  await checkFinds('available');
  assert.match(await screenNaming(nextVersion), /An update is ready/);
  const before = programsUnderRoot();
  assert.equal(before.length, 1, JSON.stringify(before));
  await session.execute("document.querySelector('[data-screen=UpdateApp] .btn-primary').click();");

  // The old process ends and the new program, started from the switched link, takes its place.
  // Until the restart has run the new program, what is seen may be the old program's own child
  // between its fork and its exec, still the old executable, once the old process has gone.
  const expected = join(root, 'versions', nextVersion, 'bin', 'vextrel');
  let running = [];
  const restarted = await waitFor(
    'the restarted program',
    async () => {
      running = programsUnderRoot();
      return running.length === 1 && running[0].pid !== before[0].pid && running[0].exe === expected ? running[0] : null;
    },
    300,
  ).catch((error) => assert.fail(`${error.message}\nrunning: ${JSON.stringify(running)}\n${readFileSync(logFile, 'utf8').slice(-3000)}`));
  assert.equal(restarted.exe, expected);
  assert.deepEqual(installLayout(), { current: join('versions', nextVersion), root: ['current', 'versions'], versions: [installedVersion, nextVersion].sort() });
  // The conversion helper came with the program and sits beside it, where the program looks.
  assert.deepEqual(readdirSync(join(root, 'versions', nextVersion, 'bin')).sort(), ['vextrel', 'vextrel-helper']);
  // The restarted program is not under WebDriver: it ends here, and the installed copy is
  // started again under it to ask its version.
  process.kill(restarted.pid, 'SIGTERM');
  await waitFor('the restarted program to end', async () => programsUnderRoot().length === 0);
  await session.close();
  session = null;

  await startInstalled();
  assert.equal((await snapshot()).currentVersion, nextVersion);
  offer();
  await checkFinds('current');
  assert.match(await screenNaming(`Vextrel ${nextVersion}`), /You’re up to date/);
});
