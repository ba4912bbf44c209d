// Tools from inside the program, against a loopback HTTPS server with a test-signed catalogue
// and a stand-in FFmpeg (a wrapper around the system one), with FFmpeg hidden from PATH: the
// first start's setup screen lists the tools, installs FFmpeg with progress and continues to
// main; and in main a WAV→MP3 conversion shows the missing-tools prompt, whose "Add" installs
// FFmpeg, after which the conversion succeeds; and a copy with no catalogue address and FFmpeg
// missing says so, tells the distribution's package command and still goes on to main.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash, generateKeyPairSync, sign } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Session, sleep, waitFor, startLoopbackServer } from './harness.mjs';

const scratch = mkdtempSync(join(tmpdir(), 'vxl-tools-'));
const root = join(scratch, 'www');
const buildDir = process.env.VXL_BUILD_DIR ?? scratch;
let server;
let port;
let netOverlay;
let bin;

const run = (cmd, args, options = {}) => {
  const r = spawnSync(cmd, args, { encoding: 'utf8', ...options });
  assert.equal(r.status, 0, `${cmd} ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
};

// A PATH folder that holds everything of /usr/bin except FFmpeg.
function pathWithoutFfmpeg() {
  const folder = join(scratch, 'bin');
  mkdirSync(folder);
  for (const name of readdirSync('/usr/bin')) {
    if (name === 'ffmpeg') continue;
    symlinkSync(join('/usr/bin', name), join(folder, name));
  }
  return folder;
}

before(async () => {
  mkdirSync(join(root, 'right-click/tools/tools-e2e'), { recursive: true });
  const cert = join(scratch, 'cert.pem');
  const key = join(scratch, 'key.pem');
  run('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-days', '2', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', cert]);

  // The stand-in FFmpeg archive: one top folder named like the tool.
  const stage = join(scratch, 'stage');
  mkdirSync(join(stage, 'ffmpeg'), { recursive: true });
  writeFileSync(join(stage, 'ffmpeg', 'ffmpeg'), '#!/bin/sh\nexec /usr/bin/ffmpeg "$@"\n', { mode: 0o755 });
  const archive = join(root, 'right-click/tools/tools-e2e/ffmpeg-linux.tar.gz');
  run('tar', ['-czf', archive, '-C', stage, 'ffmpeg']);
  const bytes = readFileSync(archive);

  const signer = generateKeyPairSync('ed25519');
  const publicKey = Buffer.from(signer.publicKey.export({ format: 'jwk' }).x, 'base64url').toString('base64');
  const manifest = JSON.stringify({
    schema: 1,
    bundle: 'tools-e2e',
    releaseUrl: 'https://example.invalid/release',
    sourcesUrl: 'https://example.invalid/sources',
    tools: {
      ffmpeg: {
        name: 'FFmpeg',
        license: 'LGPL',
        homepage: 'https://example.invalid/ffmpeg',
        verifyArgs: ['-version'],
        notes: '',
        severity: '',
        platforms: {
          linux_x86_64: {
            version: '6.1-e2e',
            asset: 'ffmpeg-linux.tar.gz',
            sha256: createHash('sha256').update(bytes).digest('hex'),
            size: bytes.length,
            format: 'tar.gz',
            bin: 'ffmpeg/ffmpeg',
            origin: 'loopback',
          },
        },
      },
    },
  });
  writeFileSync(join(root, 'right-click/tools/manifest.json'), manifest);
  writeFileSync(join(root, 'right-click/tools/manifest.json.sig'), sign(null, Buffer.from(manifest), signer.privateKey).toString('base64'));

  ({ process: server, port } = await startLoopbackServer(['--root', root, '--tls', cert, key]));
  netOverlay = join(scratch, 'net.json');
  writeFileSync(netOverlay, JSON.stringify({
    toolsManifestUrl: `https://127.0.0.1:${port}/right-click/tools/manifest.json`,
    toolsFallbackBaseUrl: `https://127.0.0.1:${port}/status/404`,
    toolsPublicKey: publicKey,
    caBundle: cert,
  }));
  bin = pathWithoutFfmpeg();
});

after(() => {
  server?.kill();
  rmSync(scratch, { recursive: true, force: true });
});

// Switches to the window with this label once it exists; answers whether it does.
async function switchToLabel(session, label) {
  for (const handle of await session.request('GET', `/session/${session.id}/window/handles`)) {
    await session.request('POST', `/session/${session.id}/window`, { handle }).catch(() => undefined);
    const got = await session.execute('return window.__VXL__?.label ?? null;').catch(() => ({}));
    if (got.ok === label) {
      // The window can close between the label and the bridge (setup ending): it is gone then.
      try {
        await session.waitForBridge();
      } catch (error) {
        if (/no such window/.test(String(error))) return false;
        throw error;
      }
      return true;
    }
  }
  return false;
}

const env = () => ({ VXL_TEST_NET: netOverlay, PATH: bin });
const clickButton = (session, text) =>
  session.value(
    `const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim().startsWith(arguments[0]) && !x.disabled);
     if (!b) return false; b.click(); return true;`,
    text,
  );

test('the first start opens the tool setup screen, which installs FFmpeg and continues to main', async () => {
  const session = await Session.start({ seedSettings: null, env: env() });
  try {
    await waitFor('the tool setup window', () => switchToLabel(session, 'tool-setup'));
    await waitFor('the welcome step', () => session.value('return document.querySelector("[data-step]")?.dataset.step === "welcome";'));
    writeFileSync(join(buildDir, 'tool-setup-welcome.png'), await session.screenshot());
    await session.value('document.querySelector("button[aria-label=Next]").click();');

    // Choices: FFmpeg is to download, the system's Pandoc is already available.
    await waitFor('the overview', () =>
      session.value(`return [...document.querySelectorAll('button')].some((b) => b.textContent.startsWith('Install recommended') && !b.disabled);`),
    );
    await session.value('document.querySelector("details").open = true;');
    await sleep(200);
    const rows = await session.value(`return Object.fromEntries([...document.querySelectorAll('[data-testid^=tool-row-]')]
      .map((li) => [li.dataset.testid.slice(9), li.textContent]));`);
    assert.match(rows.ffmpeg, /To download/);
    assert.match(rows.pandoc, /Already available/);
    writeFileSync(join(buildDir, 'tool-setup-choices.png'), await session.screenshot());

    assert.ok(await clickButton(session, 'Install recommended'));
    const seen = new Set();
    await waitFor('the install to end', async () => {
      const step = await session.value('return document.querySelector("[data-step]")?.dataset.step;');
      seen.add(step);
      if (step === 'progress' && !seen.has('shot')) {
        seen.add('shot');
        writeFileSync(join(buildDir, 'tool-setup-progress.png'), await session.screenshot());
      }
      return step === 'complete';
    });
    assert.ok(seen.has('progress'), 'the progress step showed');
    writeFileSync(join(buildDir, 'tool-setup-complete.png'), await session.screenshot());
    const receipt = JSON.parse(readFileSync(join(session.dirs.home, '.vextrel/receipts/ffmpeg.json'), 'utf8'));
    assert.equal(receipt.bundle, 'tools-e2e');
    assert.deepEqual(readdirSync(join(session.dirs.home, '.vextrel/.downloads')), []);

    const installed = await session.invoke('installed_tools', { refresh: false });
    assert.ok(installed.ok.includes('ffmpeg'), JSON.stringify(installed));

    // Done finishes setup: the setup window goes and main comes.
    await session.value(`[...document.querySelectorAll('button')].filter((b) => b.textContent === 'Done').pop().click();`);
    await waitFor('the setup window to go', async () => !(await switchToLabel(session, 'tool-setup')));
    assert.ok(await switchToLabel(session, 'main'));
  } finally {
    await session.close();
  }
});

test('a conversion without FFmpeg offers "Add", which installs it, and the conversion then succeeds', async () => {
  const sources = join(scratch, 'sources');
  const out = join(scratch, 'out');
  mkdirSync(sources, { recursive: true });
  mkdirSync(out, { recursive: true });
  const wav = join(sources, 'tone.wav');
  run('/usr/bin/ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=1', wav]);
  const answers = join(scratch, 'answers');
  writeFileSync(answers, `${JSON.stringify(out)}\n`);
  const session = await Session.start({ env: { ...env(), VXL_TEST_DIALOG_ANSWERS: answers } });
  try {
    await waitFor('the drop zone', () => session.value('return !!document.querySelector("[data-testid=drop-zone]");'));
    await waitFor('the dropped file', async () => {
      await session.invoke('test_drop_paths', { label: 'main', paths: [wav] });
      return session.value('return document.querySelector("[data-testid=drop-zone]").textContent.includes("tone.wav");');
    }, 10);
    assert.equal(await session.chooseFormat('mp3'), 'MP3');
    await waitFor('the Convert button', () => clickButton(session, 'Convert'));
    await waitFor('the missing-tools prompt', () => session.value('return !!document.querySelector("[data-testid=install-row-ffmpeg]");'));
    const heading = await session.value('return document.querySelector("#missing-tools-heading").textContent;');
    assert.match(heading, /needs FFmpeg/);
    await waitFor('the Add button', () =>
      session.value(`return [...document.querySelectorAll('[role=dialog] button')].some((b) => b.textContent === 'Add FFmpeg');`),
    );
    await sleep(500); // the next frame shows the prompt's loaded state
    writeFileSync(join(buildDir, 'missing-tools-prompt.png'), await session.screenshot());
    assert.ok(await clickButton(session, 'Add FFmpeg'));
    // The install, then the conversion, whose first run asks the new FFmpeg's encoders one by one.
    await waitFor('the converted file', () => readdirSync(out).includes('tone.mp3'), 1200);
    assert.ok(readFileSync(join(out, 'tone.mp3')).length > 1000, 'a real mp3 was written');
    assert.ok(existsSync(join(session.dirs.home, '.vextrel/receipts/ffmpeg.json')));
  } finally {
    await session.close();
  }
});

test('with no catalogue address and FFmpeg missing, setup says so, gives the package command and goes on to main', async () => {
  // No network overlay: the built-in catalogue address is the placeholder of a build without one.
  const session = await Session.start({ seedSettings: null, env: { PATH: bin } });
  try {
    await waitFor('the tool setup window', () => switchToLabel(session, 'tool-setup'));
    await waitFor('the welcome step', () => session.value('return document.querySelector("[data-step]")?.dataset.step === "welcome";'));
    await session.value('document.querySelector("button[aria-label=Next]").click();');
    await waitFor('the no-catalogue sentence', () => session.value('return !!document.querySelector("[data-testid=no-catalogue]");'));
    const text = await session.value('return document.body.textContent;');
    assert.ok(!text.includes("Couldn't download tools"), 'no network failure is claimed');
    writeFileSync(join(buildDir, 'tool-setup-no-catalogue.png'), await session.screenshot());

    // The manual way is the distribution's: one command line for the package manager found.
    assert.ok(await clickButton(session, 'Install manually'));
    const command = await waitFor('the install command', () =>
      session.value('return document.querySelector("[data-testid=install-command]")?.textContent ?? null;'),
    );
    assert.match(command, /^sudo (apt install|dnf install|pacman -S|zypper install) .*ffmpeg/);
    assert.ok(!(await session.value('return document.body.textContent;')).includes('Run the downloaded installers'));
    writeFileSync(join(buildDir, 'tool-setup-linux-manual.png'), await session.screenshot());
    assert.ok(await clickButton(session, 'Check again'));
    assert.ok(await waitFor('Back to choices', () => clickButton(session, 'Back to choices')));

    // The way out: Continue is enabled with the tool still missing, then Done opens main.
    assert.ok(await waitFor('Continue', () => clickButton(session, 'Continue')));
    await waitFor('the complete step', () => session.value('return document.querySelector("[data-step]")?.dataset.step === "complete";'));
    await session.value(`[...document.querySelectorAll('button')].filter((b) => b.textContent === 'Done').pop().click();`);
    await waitFor('the setup window to go', async () => !(await switchToLabel(session, 'tool-setup')));
    assert.ok(await switchToLabel(session, 'main'));
  } finally {
    await session.close();
  }
});
