// The right-click crop, trim and GIF editors in the real program: a launch handed to the running
// program opens the worker's window as the editor, the crop, trim or GIF settings chosen there
// are applied, and the file written beside the source has the cropped size, the trimmed
// duration or the chosen width and frame rate (ffprobe).
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { generateMedia, Session, sleep, waitFor, scaled } from './harness.mjs';

const program = process.env.VXL_PROGRAM;
let session;
let folder;
let shots;
let clip;

const value = (script, ...args) => session.value(script, ...args);
const typeInto = (selector, text) =>
  value(
    `const input = document.querySelector(arguments[0]);
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    set.call(input, arguments[1]);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    return input.value;`,
    selector,
    text,
  );
const click = (text) =>
  value(`const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0] && !b.disabled); b?.click(); return !!b;`, text);

function probe(path) {
  const run = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=width,height:format=duration', '-of', 'json', path]);
  assert.equal(run.status, 0, String(run.stderr));
  const json = JSON.parse(run.stdout.toString());
  return { width: json.streams[0].width, height: json.streams[0].height, duration: Number(json.format.duration) };
}

// A right-click launch as the file manager starts it: handed to the running program, which
// gives it to a worker window.
async function launch(...args) {
  const run = spawn(program, args, { env: session.env, stdio: 'ignore' });
  const code = await new Promise((resolve) => run.on('exit', resolve));
  assert.equal(code, 0, 'the launch was handed over');
}

const newOutputs = (known) => readdirSync(folder).filter((name) => name.endsWith('.mp4') && !known.includes(name) && statSync(join(folder, name)).size > 0);

// Switches to the worker window once its editor shows, and answers the main window's handle.
async function openEditor(ready) {
  const main = await session.request('GET', `/session/${session.id}/window`);
  const worker = await session.windowHandle('quick');
  await session.switchTo(worker);
  await waitFor('the editor', () => value(`return !!document.querySelector('main.portable-quick-window') && (${ready});`), 200);
  return main;
}

before(async () => {
  session = await Session.start();
  folder = join(session.dirs.root, 'my clips');
  mkdirSync(folder);
  shots = join(process.env.VXL_BUILD_DIR ?? session.dirs.root, 'screenshots');
  mkdirSync(shots, { recursive: true });
  clip = generateMedia(folder, 'clip.mp4', '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25:duration=4', '-pix_fmt', 'yuv420p');
});
after(async () => session?.close());

test('a right-click crop opens the editor window; the applied crop gives the cropped file beside the source', { timeout: scaled(300000) }, async () => {
  await launch('--vxl-crop', '--', clip);
  const main = await openEditor(`!!document.querySelector('[data-crop=width]')`);
  assert.equal((await session.invoke('plugin:window|title')).ok, 'Crop');
  assert.equal((await session.invoke('plugin:window|is_visible')).ok, true);
  assert.equal(await value(`return document.querySelector('[data-crop=width]').value;`), '320');
  await typeInto('[data-crop=width]', '160');
  await typeInto('[data-crop=height]', '120');
  await typeInto('[data-crop=x]', '16');
  await sleep(500);
  writeFileSync(join(shots, 'quick-crop.png'), await session.screenshot());
  assert.equal(await click('Done cropping'), true);
  // The window hides once the preview has stopped; the preview's first FFmpeg run asks the
  // encoders' pixel formats one after the other, which takes a while on a busy machine.
  await waitFor('the window to hide', async () => (await session.invoke('plugin:window|is_visible')).ok === false, 900);

  await waitFor('the cropped file', () => newOutputs(['clip.mp4']).length === 1, 600);
  const [made] = newOutputs(['clip.mp4']);
  // Written through a reserved name: wait until the conversion has committed into it.
  await waitFor('a readable result', () => spawnSync('ffprobe', ['-v', 'error', join(folder, made)]).status === 0, 300);
  const size = probe(join(folder, made));
  assert.deepEqual([size.width, size.height], [160, 120]);
  await session.switchTo(main);
});

test('a right-click trim applied in the editor gives the trimmed duration', { timeout: scaled(300000) }, async () => {
  const known = readdirSync(folder);
  await launch('--vxl-trim', '--', clip);
  const main = await openEditor(`!!document.querySelector('[data-trim=start]')`);
  assert.equal((await session.invoke('plugin:window|title')).ok, 'Trim');
  await typeInto('[data-trim=start]', '1');
  await typeInto('[data-trim=end]', '3');
  await sleep(500);
  writeFileSync(join(shots, 'quick-trim.png'), await session.screenshot());
  assert.equal(await click('Done trimming'), true);

  await waitFor('the trimmed file', () => newOutputs(known).length === 1, 600);
  const [made] = newOutputs(known);
  await waitFor('a readable result', () => spawnSync('ffprobe', ['-v', 'error', join(folder, made)]).status === 0, 300);
  const { duration } = probe(join(folder, made));
  assert.ok(Math.abs(duration - 2) < 0.2, `duration ${duration}`);
  await session.switchTo(main);
});

test('a right-click convert to GIF opens its set-up; the chosen width and frame rate shape the GIF', { timeout: scaled(300000) }, async () => {
  await launch('--vxl-convert', 'gif', '--', clip);
  const main = await openEditor(`!!document.querySelector('[data-testid=gif-settings] select')`);
  assert.equal((await session.invoke('plugin:window|title')).ok, 'Trim');
  await typeInto('[data-testid=gif-settings] input', '10');
  // The set-up opens at 640 pixels wide; 320 is the source's own width.
  await value(`const select = document.querySelector('[data-testid=gif-settings] select');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, '320');
    select.dispatchEvent(new Event('change', { bubbles: true }));
    return select.value;`);
  await sleep(500);
  writeFileSync(join(shots, 'quick-gif.png'), await session.screenshot());
  assert.equal(await click('Create GIF'), true);

  const gif = join(folder, 'clip.gif');
  await waitFor('the GIF', () => spawnSync('ffprobe', ['-v', 'error', gif]).status === 0, 600);
  const run = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=width,height,r_frame_rate', '-of', 'json', gif]);
  const stream = JSON.parse(run.stdout.toString()).streams[0];
  assert.deepEqual([stream.width, stream.height, stream.r_frame_rate], [320, 240, '10/1']);
  await session.switchTo(main);
});
