// The main window as a user meets it: two generated WAV files dropped on it, "mp3" chosen,
// converted into a chosen folder; the outputs keep the source stems, a second run into the same
// folder takes new names and leaves the first outputs and the sources as they were, and the log
// window shows the run's log.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Session, sleep, waitFor as waitUntil } from './harness.mjs';

const waitFor = (what, probe) => waitUntil(what, probe, 300);
const value = (script, ...args) => session.value(script, ...args);

const scratch = mkdtempSync(join(tmpdir(), 'vxl-main-window-'));
const sources = join(scratch, 'sources');
const out = join(scratch, 'out');
const answers = join(scratch, 'answers.jsonl');
const wavs = [join(sources, 'tone low.wav'), join(sources, 'tone-high.wav')];
let session;

const logText = () => value('return document.querySelector("[data-testid=log-line]")?.textContent ?? "";');
const bytesOf = (paths) => paths.map((p) => readFileSync(p).toString('base64'));

// The Convert button's click; with the tools prompt shown, its "Try anyway" continues.
async function convert() {
  // Right after a run the button shows its success mark for a second.
  await waitFor('the idle Convert button', () =>
    value(`return [...document.querySelectorAll('button')].some((b) => b.textContent.startsWith('Convert'));`));
  await value(`[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Convert')).click();`);
  await sleep(500);
  await value(`[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Try anyway')?.click();`);
}

// Done when the results row shows, the Convert button is idle again and the log says so.
async function waitForRun(count) {
  await waitFor('the run to end', async () => {
    // The tools prompt may come later than the click's half second on a busy machine.
    await value(`[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Try anyway')?.click();`);
    const state = await value(`return {
      saved: [...document.querySelectorAll('button')].some((b) => b.textContent === 'Saved'),
      idle: [...document.querySelectorAll('button')].some((b) => b.textContent.startsWith('Convert') || b.textContent === '✓'),
    };`);
    return state.saved && state.idle && readdirSync(out).length >= count;
  });
}

before(async () => {
  mkdirSync(sources, { recursive: true });
  mkdirSync(out, { recursive: true });
  for (const [i, wav] of wavs.entries()) {
    const r = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', `sine=frequency=${440 * (i + 1)}:duration=1`, wav]);
    assert.equal(r.status, 0, String(r.stderr));
  }
  // Both runs pick the same folder.
  writeFileSync(answers, `${JSON.stringify(out)}\n${JSON.stringify(out)}\n`);
  session = await Session.start({ env: { VXL_TEST_DIALOG_ANSWERS: answers } });
});
after(async () => {
  await session?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test('two dropped WAV files convert to mp3 into the chosen folder, twice, without overwriting', async () => {
  const before = bytesOf(wavs);
  // The screen follows drops once it has mounted; a drop before that is not seen, so the drop
  // is repeated (past the one-second window for repeats) until the files are listed.
  await waitFor('the drop zone', () => value('return !!document.querySelector("[data-testid=drop-zone]");'));
  await waitFor('the listed files', async () => {
    assert.deepEqual(await session.invoke('test_drop_paths', { label: 'main', paths: wavs }), { ok: null });
    await sleep(1100);
    return (await value('return document.querySelectorAll("[data-testid=drop-zone] li").length;')) === 2;
  }, 10);

  const chosen = await value(`
    const picker = document.querySelector('[data-testid=format-picker]');
    picker.focus();
    await new Promise((r) => setTimeout(r, 100));
    const option = document.querySelector('[role=option][data-value=mp3]');
    option.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    await new Promise((r) => setTimeout(r, 300));
    return [picker.value, !!document.querySelector('[role=listbox]')];`);
  assert.deepEqual(chosen, ['MP3', false]);

  const shot = await session.screenshot();
  const buildDir = process.env.VXL_BUILD_DIR ?? scratch;
  writeFileSync(join(buildDir, 'main-window.png'), shot);
  assert.deepEqual(await value('return [window.innerWidth, window.innerHeight];'), [500, 500]);

  await convert();
  await waitForRun(2);
  assert.deepEqual(readdirSync(out).sort(), ['tone low.mp3', 'tone-high.mp3']);
  const first = bytesOf([join(out, 'tone low.mp3'), join(out, 'tone-high.mp3')]);
  assert.ok(readFileSync(join(out, 'tone low.mp3')).length > 1000, 'a real mp3 was written');

  await convert();
  await waitFor('the second outputs', async () => readdirSync(out).length === 4);
  await waitForRun(4);
  assert.deepEqual(readdirSync(out).sort(), ['tone low (1).mp3', 'tone low.mp3', 'tone-high (1).mp3', 'tone-high.mp3']);
  assert.deepEqual(bytesOf([join(out, 'tone low.mp3'), join(out, 'tone-high.mp3')]), first);
  assert.deepEqual(bytesOf(wavs), before);
  assert.deepEqual(readdirSync(sources).sort(), ['tone low.wav', 'tone-high.wav']);
  assert.match(await logText(), /\S/);
});

test('the log window shows the run’s log', async () => {
  const mainHandle = await session.request('GET', `/session/${session.id}/window`);
  await value(`document.querySelector('[data-testid=log-line]').click();`);
  let logHandle = null;
  await waitFor('the log window', async () => {
    const handles = await session.request('GET', `/session/${session.id}/window/handles`);
    for (const handle of handles) {
      if (handle === mainHandle) continue;
      await session.request('POST', `/session/${session.id}/window`, { handle });
      const got = await session.execute('return window.__VXL__?.label ?? null;').catch(() => ({}));
      if (got.ok === 'log') logHandle = handle;
    }
    return logHandle;
  });
  await session.request('POST', `/session/${session.id}/window`, { handle: logHandle });
  await session.waitForBridge();
  const shown = await waitFor('the run in the log', async () => {
    const text = await value('return document.querySelector("[data-screen=LogApp] pre")?.textContent ?? "";');
    return text.includes('[tone low.wav] Conversion completed successfully') ? text : null;
  });
  assert.match(shown, /\[tone-high\.wav\] Conversion completed successfully/);
  assert.match(shown, /Original file paths: /);
  await session.request('POST', `/session/${session.id}/window`, { handle: mainHandle });
});

test('a button turning disabled changes at once; turning enabled again still fades', async () => {
  // Flipped by hand on one of the window's own buttons, the computed style read after each flip:
  // the transitions it starts are then listed whatever the machine's speed.
  const started = await value(`
    const button = [...document.querySelectorAll('button.btn')].find((b) => !b.disabled && b.offsetParent !== null);
    if (!button) return null;
    const fading = () => button.getAnimations().filter((a) => 'transitionProperty' in a).map((a) => a.transitionProperty);
    const flip = (disabled) => {
      button.disabled = disabled;
      getComputedStyle(button).backgroundColor;
      return fading();
    };
    button.getAnimations().forEach((a) => a.finish());
    const disabled = flip(true);
    const enabled = flip(false);
    return { disabled, enabled: enabled.length > 0 };`);
  assert.deepEqual(started, { disabled: [], enabled: true });
});
