// The software updater from outside, against the loopback server: the update window's states
// (screenshots go to <build>/screenshots), a signed package downloaded and verified, and each
// tampered package refused with its reason in the log while the running program stays as it is.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { Session, sleep, waitFor, startLoopbackServer } from './harness.mjs';

const source = process.env.VXL_SOURCE_DIR;
const shots = join(process.env.VXL_BUILD_DIR ?? tmpdir(), 'screenshots');
const scratch = mkdtempSync(join(tmpdir(), 'vxl-updater-'));
const served = join(scratch, 'served');
const logFile = join(scratch, 'vextrel.log');
let server;
let port;
let session;
let mainHandle;
let updateHandle;

// A package of this program claiming version 2.1.0, signed by `key` (made with make-package).
function makePackage(key, out) {
  const build = join(scratch, 'package-build');
  mkdirSync(join(build, 'config'), { recursive: true });
  writeFileSync(join(build, 'config', 'app.json'), '{\n  "productName": "Vextrel",\n  "version": "2.1.0",\n}\n');
  copyFileSync(process.env.VXL_PROGRAM, join(build, 'vextrel'));
  copyFileSync(join(dirname(process.env.VXL_PROGRAM), 'vextrel-helper'), join(build, 'vextrel-helper'));
  mkdirSync(join(build, 'gstreamer-1.0'), { recursive: true });
  copyFileSync(join(dirname(process.env.VXL_PROGRAM), 'gstreamer-1.0', 'libgstvxlasset.so'), join(build, 'gstreamer-1.0', 'libgstvxlasset.so'));
  mkdirSync(join(build, 'web-extensions'), { recursive: true });
  copyFileSync(join(dirname(process.env.VXL_PROGRAM), 'web-extensions', 'libvxlpage.so'), join(build, 'web-extensions', 'libvxlpage.so'));
  execFileSync(join(source, 'scripts', 'make-package'), [build, out], { env: { ...process.env, VXL_PACKAGE_KEY: key } });
  return {
    archive: 'vextrel-2.1.0-linux-x86_64.tar.gz',
    signature: readFileSync(join(out, 'vextrel-2.1.0-linux-x86_64.tar.gz.minisig')).toString('base64'),
    publicKey: readFileSync(join(out, 'update-key.b64'), 'utf8'),
  };
}

function newKey(name) {
  const path = join(scratch, name);
  execFileSync('openssl', ['genpkey', '-algorithm', 'ed25519', '-out', path]);
  return path;
}

let release;
let stranger;

function offer(fields = {}) {
  writeFileSync(
    join(served, 'update.json'),
    JSON.stringify({ version: '2.1.0', notes: 'Faster PDF conversions.', url: `http://127.0.0.1:${port}/${release.archive}`, signature: release.signature, ...fields }),
  );
}

const snapshot = async () => (await session.invoke('update_snapshot')).ok;
const screenText = () => session.value("return document.querySelector('[data-screen=UpdateApp]')?.innerText ?? '';");

// The screen renders a new snapshot a moment after the updater has it: `shows`, when given, is
// what the screen of that phase must read before it counts as shown.
async function settle(phase, shows) {
  await waitFor(`phase ${phase}`, async () => (await snapshot())?.phase === phase);
  await waitFor(`the screen for ${phase}`, async () => {
    const text = await screenText();
    if (shows && !shows.test(text)) return null;
    return text.length > 0 && !text.includes('Checking for updates') ? text : phase === 'checking' ? text : null;
  });
  return screenText();
}

async function shoot(name) {
  await sleep(300);
  mkdirSync(shots, { recursive: true });
  writeFileSync(join(shots, `update-${name}.png`), await session.screenshot());
}

before(async () => {
  mkdirSync(served, { recursive: true });
  ({ process: server, port } = await startLoopbackServer(['--root', served]));
  const key = newKey('release.pem');
  release = makePackage(key, join(scratch, 'release'));
  copyFileSync(join(scratch, 'release', release.archive), join(served, release.archive));
  stranger = makePackage(newKey('stranger.pem'), join(scratch, 'stranger'));
  writeFileSync(join(served, 'update.json'), '{}');
  const net = join(scratch, 'net.json');
  writeFileSync(net, JSON.stringify({ updateEndpoint: `http://127.0.0.1:${port}/update.json?target={{target}}&current={{current_version}}`, updatePublicKey: release.publicKey }));
  // At 1000 times the throttle's day lasts 86.4 s and its hour 3.6 s.
  session = await Session.start({ env: { VXL_TEST_NET: net, VXL_LOG: `debug:${logFile}`, VXL_TEST_CLOCK_SCALE: '1000' } });
  mainHandle = await session.request('GET', `/session/${session.id}/window`);
});

after(async () => {
  await session?.close();
  server?.kill();
  rmSync(scratch, { recursive: true, force: true });
});

test('the update window opens with a check and shows that the program is current', async () => {
  assert.deepEqual(await session.invoke('open_update_window', { manual: true }), { ok: null });
  updateHandle = await session.windowHandle('update');
  await session.switchTo(updateHandle);
  const text = await settle('current');
  assert.match(text, /You’re up to date/);
  assert.match(text, /Vextrel 2\.0\.0/);
  await shoot('current');
});

test('a newer release is offered with its notes', async () => {
  offer();
  assert.equal((await session.invoke('check_for_updates', { force: true })).ok.phase, 'available');
  const text = await settle('available');
  assert.match(text, /An update is ready/);
  assert.match(text, /Version 2\.1\.0/);
  assert.match(text, /Faster PDF conversions\./);
  assert.match(text, /Update & restart/);
  await shoot('available');
});

test('each tampered package is refused with its reason and nothing changes', async () => {
  const cases = [
    ['one flipped byte', `/corrupt/${release.archive}`, release.signature, 'does not match the package'],
    ['truncated', `/truncate/${release.archive}`, release.signature, 'Signed update download failed'],
    ['missing', `/status/404/${release.archive}`, release.signature, 'answered 404'],
    ['signed by another key', `/${release.archive}`, stranger.signature, 'does not match the update key'],
  ];
  for (const [name, path, signature, reason] of cases) {
    offer({ url: `http://127.0.0.1:${port}${path}`, signature });
    assert.equal((await session.invoke('check_for_updates', { force: true })).ok.phase, 'available', name);
    await settle('available');
    const before = readFileSync(logFile, 'utf8').length;
    assert.deepEqual(await session.invoke('install_update'), { ok: null }, name);
    const state = await snapshot();
    assert.equal(state.phase, 'available', name);
    assert.equal(state.error, 'The update couldn’t be downloaded or verified. Your app hasn’t changed. Try again.', name);
    const logged = readFileSync(logFile, 'utf8').slice(before);
    assert.match(logged, /Signed update download failed: /, name);
    assert.ok(logged.includes(reason), `${name}: ${logged}`);
  }
  await settle('available');
  await shoot('download-failed');
  // The running program is the old one and answers as before.
  assert.equal((await snapshot()).currentVersion, '2.0.0');
});

test('a verified package is refused by a development copy, which does not update itself', async () => {
  offer();
  await session.invoke('check_for_updates', { force: true });
  await settle('available');
  await session.execute("document.querySelector('[data-screen=UpdateApp] .btn-primary').click();");
  await waitFor('the install to end', async () => {
    const state = await snapshot();
    return state.phase === 'available' && state.error ? state : null;
  });
  const state = await snapshot();
  assert.equal(state.error, 'Couldn’t install the update. Close any other copies of Vextrel and try again.');
  assert.equal(state.downloaded, state.total);
  assert.match(readFileSync(logFile, 'utf8'), /Update installation failed: This copy of Vextrel .* is not an installed copy/);
  await settle('available');
  await shoot('install-failed');
});

test('an unreachable endpoint shows the check failure and a way to try again', async () => {
  rmSync(join(served, 'update.json'));
  await session.invoke('check_for_updates', { force: true });
  const text = await settle('error', /Couldn’t check for updates/);
  assert.match(text, /Try again/);
  await shoot('error');
});

test('only the update window installs, and only the app opens updates', async () => {
  await session.switchTo(mainHandle);
  assert.deepEqual(await session.invoke('install_update'), { err: 'Install from the update window' });
  assert.deepEqual(await session.invoke('publish_update_activity', { busy: true }), { ok: null });
  await session.switchTo(updateHandle);
  offer();
  await session.invoke('check_for_updates', { force: true });
  assert.deepEqual(await session.invoke('install_update'), { err: 'Finish converting and save your result before updating.' });
  assert.deepEqual(await session.invoke('publish_update_activity', { busy: false }), { err: 'Only the converter can report its activity' });
  await session.switchTo(mainHandle);
  assert.deepEqual(await session.invoke('publish_update_activity', { busy: false }), { ok: null });
  await session.switchTo(updateHandle);
});

// The throttle's stamps, in seconds before now, written where the updater keeps them.
async function stamps(success, attempt) {
  const now = Math.floor(Date.now() / 1000);
  const answer = await session.execute(`
    const rid = await window.__VXL__.invoke('plugin:store|load', { path: 'store.json' });
    for (const [key, value] of Object.entries(args[0])) await window.__VXL__.invoke('plugin:store|set', { rid, key, value });
    await window.__VXL__.invoke('plugin:store|save', { rid });
    return true;
  `, { desktop_update_last_success: now - success, desktop_update_last_attempt: now - attempt });
  assert.equal(answer.err, undefined);
}

test('an unforced check stays off the network within the throttle, which the test clock shortens', async () => {
  rmSync(join(served, 'update.json'), { force: true });
  await session.invoke('check_for_updates', { force: true });
  await settle('error', /Couldn’t check for updates/);
  offer();
  // Within the (shortened) hour after an attempt: the failed state stays, nothing is fetched.
  await stamps(30, 0);
  assert.equal((await session.invoke('check_for_updates', { force: false })).ok.phase, 'error');
  // 90 s after an answer and 5 s after an attempt is past both shortened windows: the offer is found.
  await stamps(90, 5);
  assert.equal((await session.invoke('check_for_updates', { force: false })).ok.phase, 'available');
  // 80 s after an answer is within the shortened day: the endpoint is gone, the offer stays.
  rmSync(join(served, 'update.json'));
  await stamps(80, 80);
  assert.equal((await session.invoke('check_for_updates', { force: false })).ok.phase, 'available');
  await settle('available');
});

// Last: the stalled download holds the update lock until the session ends.
test('while a download runs the screen shows its progress and the window cannot be closed', async () => {
  offer({ url: `http://127.0.0.1:${port}/stall/${release.archive}` });
  await session.invoke('check_for_updates', { force: true });
  await settle('available');
  await session.execute("document.querySelector('[data-screen=UpdateApp] .btn-primary').click();");
  const text = await settle('downloading');
  assert.match(text, /Downloading update/);
  assert.match(text, / MB/);
  assert.equal(await session.value("return document.querySelectorAll('[data-screen=UpdateApp] button').length;"), 0);
  await shoot('downloading');
  await session.request('DELETE', `/session/${session.id}/window`).catch(() => null);
  await sleep(500);
  const handles = await session.request('GET', `/session/${session.id}/window/handles`);
  assert.ok(handles.includes(updateHandle), 'the update window stayed open');
});

// A copy built without an update key cannot check: the window says so, not that the connection
// failed, and still names the copy's version. (After the stalled download: a session of its own.)
test('a copy without an update key says updates are not set up and shows its version', async () => {
  await session.close();
  const unset = join(scratch, 'net-unset.json');
  writeFileSync(unset, JSON.stringify({ updateEndpoint: `http://127.0.0.1:${port}/update.json`, updatePublicKey: '' }));
  session = await Session.start({ env: { VXL_TEST_NET: unset } });
  assert.deepEqual(await session.invoke('open_update_window', { manual: true }), { ok: null });
  updateHandle = await session.windowHandle('update');
  await session.switchTo(updateHandle);
  const text = await settle('error', /Updates aren’t set up for this copy of Vextrel\./);
  assert.doesNotMatch(text, /Check your connection/);
  assert.match(text, /Vextrel 2\.0\.0/);
  await shoot('not-set-up');
});
