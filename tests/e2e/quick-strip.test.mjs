// The quick settings strip under the main window's format picker, in the real program: two WAVs
// bound for MP3 (no editor, so no compression slider of its own) show the bitrate slider, and
// the rate set there is the converted files'; an
// MP4 bound for PNG, whose editor already shows the compression slider, shows only the frame
// time. Screenshots of both go into the build folder.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { generateMedia, Session, sleep, waitFor } from './harness.mjs';

const scratch = mkdtempSync(join(tmpdir(), 'vxl-quick-strip-'));
const out = join(scratch, 'out');
const shots = join(process.env.VXL_BUILD_DIR ?? scratch, 'screenshots');
let session;

const value = (script, ...args) => session.value(script, ...args);
const shoot = async (name) => writeFileSync(join(shots, `${name}.png`), await session.screenshot());
const rows = () =>
  value('return [...document.querySelectorAll("[data-testid=quick-settings] [data-quick-setting]")].map((r) => r.getAttribute("data-quick-setting"));');

before(async () => {
  mkdirSync(out, { recursive: true });
  mkdirSync(shots, { recursive: true });
  const answers = join(scratch, 'answers.jsonl');
  writeFileSync(answers, `${JSON.stringify(out)}\n`);
  session = await Session.start({ env: { VXL_TEST_DIALOG_ANSWERS: answers } });
  await session.request('POST', `/session/${session.id}/window/rect`, { width: 500, height: 500 });
});
after(async () => {
  await session?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test('the bitrate set in the strip is the MP3s’', async () => {
  const tone = (name) => generateMedia(scratch, name, '-f', 'lavfi', '-i', 'sine=frequency=440:duration=3', '-ac', '2', '-ar', '44100');
  await session.dropFiles([tone('a.wav'), tone('b.wav')]);
  assert.equal(await session.chooseFormat('mp3'), 'MP3');
  await waitFor('the strip', async () => (await rows()).includes('b:a'));
  const moved = await value(`const range = document.querySelector('[data-quick-setting="b:a"] input[type=range]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(range, '256');
    range.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise((r) => setTimeout(r, 200));
    return document.querySelector('[data-quick-setting="b:a"] input[type=range]').value;`);
  assert.equal(moved, '256');
  // The strip stays within the layout's limit and is not clipped by the window.
  const box = await value(`const s = document.querySelector('[data-testid=quick-settings]').getBoundingClientRect();
    return { height: s.height, bottom: s.bottom, right: s.right, width: window.innerWidth, inner: window.innerHeight };`);
  assert.ok(box.height > 0 && box.height <= 88, JSON.stringify(box));
  assert.ok(box.right <= box.width && box.bottom <= box.inner, JSON.stringify(box));
  await shoot('quick-strip-audio');
  await session.convertAndWait();
  const made = () => readdirSync(out).filter((name) => name.endsWith('.mp3'));
  await waitFor('the MP3s', () => made().length === 2, 300);
  for (const name of made()) {
    const run = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'a:0', '-show_entries', 'stream=bit_rate', '-of', 'csv=p=0', join(out, name)]);
    assert.equal(run.status, 0, String(run.stderr));
    assert.equal(Math.round(Number(run.stdout.toString().trim()) / 1000), 256, name);
  }
});

test('beside the editor’s compression slider an MP4 to PNG shows only the frame time', async () => {
  const clip = generateMedia(scratch, 'clip.mp4', '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25:duration=4', '-pix_fmt', 'yuv420p');
  await session.dropFiles([clip]);
  await waitFor('the preview', () => value('const v = document.querySelector("[data-testid=preview-media]"); return !!v && v.readyState >= 1;'), 100);
  assert.equal(await session.chooseFormat('png'), 'PNG');
  await waitFor('the compression slider', () => value('return !!document.querySelector("[aria-label=Compression]");'), 100);
  await waitFor('the frame-time row', async () => JSON.stringify(await rows()) === '["ss"]', 50);
  assert.ok((await value('return document.querySelector("[data-testid=quick-settings]").textContent;')).includes('Frame time (seconds)'));
  await sleep(300);
  await shoot('quick-strip-frame-time');
  // The largest preset lays the strip out the same way, inside the window.
  await session.request('POST', `/session/${session.id}/window/rect`, { width: 720, height: 720 });
  await sleep(1500);
  const box = await value(`const s = document.querySelector('[data-testid=quick-settings]').getBoundingClientRect();
    return { height: s.height, bottom: s.bottom, right: s.right, width: window.innerWidth, inner: window.innerHeight };`);
  assert.ok(box.height > 0 && box.right <= box.width && box.bottom <= box.inner, JSON.stringify(box));
  await shoot('quick-strip-frame-time-720x720');
});
