// The main window's preview and editors and the settings window, in the real program: a dropped
// MP4 shows its preview; a crop and a trim typed into the editor reach the conversion (ffprobe
// reads the cropped size and the trimmed duration); an edit in the settings window comes back
// to it from the converter with a higher revision; screenshots of both windows go into the
// build folder.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { appendFileSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { generateMedia, Session, sleep, waitFor } from './harness.mjs';

const scratch = mkdtempSync(join(tmpdir(), 'vxl-screens-'));
const out = join(scratch, 'out');
const shots = join(process.env.VXL_BUILD_DIR ?? scratch, 'screenshots');
let session;
let video;
let answers;

const value = (script, ...args) => session.value(script, ...args);
const windowHandles = () => session.request('GET', `/session/${session.id}/window/handles`);
const switchTo = (handle) => session.request('POST', `/session/${session.id}/window`, { handle });
const shoot = async (name) => writeFileSync(join(shots, `${name}.png`), await session.screenshot());

function probe(path) {
  const run = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=width,height:format=duration', '-of', 'json', path]);
  assert.equal(run.status, 0, String(run.stderr));
  const json = JSON.parse(run.stdout.toString());
  return { width: json.streams[0].width, height: json.streams[0].height, duration: Number(json.format.duration) };
}

// Sets a number field the way typing does, so React sees the change.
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
const click = (text) => value(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0])?.click(); return true;`, text);

before(async () => {
  mkdirSync(out, { recursive: true });
  mkdirSync(shots, { recursive: true });
  video = generateMedia(scratch, 'clip.mp4', '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25:duration=4', '-pix_fmt', 'yuv420p');
  answers = join(scratch, 'answers.jsonl');
  writeFileSync(answers, `${JSON.stringify(out)}\n`);
  session = await Session.start({ env: { VXL_TEST_DIALOG_ANSWERS: answers } });
});
after(async () => {
  await session?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test('a dropped MP4 shows its preview; crop and trim reach the converted file', async () => {
  await waitFor('the drop zone', () => value('return !!document.querySelector("[data-testid=drop-zone]");'));
  await waitFor('the preview', async () => {
    await session.invoke('test_drop_paths', { label: 'main', paths: [video] });
    await sleep(1100);
    return value('const v = document.querySelector("[data-testid=preview-media]"); return !!v && v.readyState >= 1 && v.videoWidth === 320;');
  }, 20);
  assert.equal(await session.chooseFormat('mp4'), 'MP4');
  await shoot('main-editor');

  // Moving the compression slider converts the file again, in stages that get better; the
  // preview of the chosen format settles first, so none of its stages is counted.
  await waitFor('the first preview', () => value('return document.querySelector("[data-preview-stage]")?.getAttribute("data-preview-stage") === "full";'), 300);
  await value(`window.__stages = [];
    const after = document.querySelector('[data-preview-stage]');
    new MutationObserver(() => window.__stages.push(after.getAttribute('data-preview-stage'))).observe(after, { attributes: true, attributeFilter: ['data-preview-stage'] });
    const range = document.querySelector('[aria-label=Compression]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(range, '60');
    range.dispatchEvent(new Event('input', { bubbles: true }));
    return true;`);
  await waitFor('the whole preview', () => value('return window.__stages.includes("full");'), 300);
  const stages = (await value('return window.__stages;')).filter(Boolean);
  // Playback may move the preview position once the After side stops covering it, which
  // starts the stages again around the new position: each stage shows, and the whole one last.
  assert.deepEqual([...new Set(stages)].sort(), ['clip', 'frames', 'full'], stages.join(' '));
  assert.equal(stages.at(-1), 'full', stages.join(' '));
  await waitFor('the After video', () => value('const v = document.querySelector("[data-testid=after-media]"); return !!v && v.readyState >= 2;'), 100);
  await shoot('main-compress');

  await click('Crop');
  await sleep(300);
  await shoot('main-crop');
  await typeInto('[data-crop=width]', '160');
  await typeInto('[data-crop=height]', '120');
  await typeInto('[data-crop=x]', '16');
  await click('Done cropping');
  await click('Trim');
  await typeInto('[data-trim=start]', '1');
  await typeInto('[data-trim=end]', '3');
  await sleep(300);
  await shoot('main-trim');
  await click('Done trimming');
  // The other presets: the largest and the flattest.
  for (const [width, height] of [[720, 720], [860, 305]]) {
    await session.request('POST', `/session/${session.id}/window/rect`, { width, height });
    await sleep(1500);
    await shoot(`main-editor-${width}x${height}`);
  }
  await session.request('POST', `/session/${session.id}/window/rect`, { width: 500, height: 500 });
  await sleep(500);
  await value(`[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Convert')).click(); return true;`);
  await sleep(500);
  await value(`[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Try anyway')?.click(); return true;`);
  await waitFor('the output', () => readdirSync(out).some((name) => name.endsWith('.mp4')), 300);
  await waitFor('the run to end', () => value(`return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Saved');`), 300);
  const made = probe(join(out, readdirSync(out).find((name) => name.endsWith('.mp4'))));
  assert.deepEqual([made.width, made.height], [160, 120]);
  assert.ok(Math.abs(made.duration - 2) < 0.2, `duration ${made.duration}`);
});

test('a codec chosen in the settings window reaches main and comes back with a higher revision', async () => {
  const [main] = await windowHandles();
  await value(`document.querySelector('[aria-label="Open conversion settings"]').click(); return true;`);
  let settings;
  await waitFor('the settings window', async () => {
    const handles = await windowHandles();
    settings = handles.find((h) => h !== main);
    return !!settings;
  });
  await switchTo(settings);
  await waitFor('the mirrored fields', () => value('return !!document.querySelector("[data-settings-group=saving]") && !!document.querySelector("[data-setting]");'), 100);
  const before = await session.invoke('settings_snapshot');
  const codec = await value(`
    const select = document.querySelector('[data-setting="c:v"] select');
    if (!select) return null;
    const option = [...select.options].find((o) => o.value === 'libx265');
    const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
    set.call(select, option.value);
    select.dispatchEvent(new Event('change', { bubbles: true }));
    return option.value;`);
  assert.equal(codec, 'libx265');
  await waitFor('the edit back from main', async () => {
    const now = await session.invoke('settings_snapshot');
    return now.ok.revision > before.ok.revision && now.ok.data.argsString.includes('libx265');
  });
  await shoot('settings-window');
  await value('window.scrollTo(0, document.body.scrollHeight); return true;');
  await sleep(300);
  await shoot('settings-window-end');

  // The right-click menu block: the four actions shown, and the replica's Convert to row
  // opening its list of MP4 targets while the pointer rests on it.
  await waitFor('the menu choices', () => value('return document.querySelectorAll("[data-settings-group=right-click-menu] input:checked:not(:disabled)").length === 4;'));
  const submenu = await value(`
    const block = document.querySelector('[data-settings-group=right-click-menu]');
    block.scrollIntoView();
    const row = [...block.querySelectorAll('[role=menuitem]')].find((item) => item.textContent.startsWith('Convert to'));
    row.dispatchEvent(new MouseEvent('mouseover', { bubbles: true, relatedTarget: document.body }));
    await new Promise((resolve) => setTimeout(resolve, 300));
    return [...block.querySelectorAll('[role=menu] [role=menuitem]')].map((item) => item.textContent);`);
  assert.equal(submenu.at(-1), 'Open in Vextrel…');
  assert.ok(submenu.length >= 2 && submenu.length <= 5, JSON.stringify(submenu));
  await shoot('settings-right-click-menu');
  // "Done" right after one more codec change: closing waits for that edit to reach main. The
  // click waits until the script has answered, or WebDriver may never hear back from a page that
  // went away.
  const revision = (await session.invoke('settings_snapshot')).ok.revision;
  const last = await value(`const select = document.querySelector('[data-setting="c:v"] select');
    const option = [...select.options].find((o) => !['', 'copy', 'libx264', 'libx265'].includes(o.value));
    const done = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Done');
    setTimeout(() => {
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, option.value);
      select.dispatchEvent(new Event('change', { bubbles: true }));
      done?.click();
    }, 50);
    return done ? option.value : null;`);
  assert.ok(last, 'another codec and the Done button');
  await switchTo(main);
  await waitFor('the settings window to close', async () => (await windowHandles()).length === 1);
  // The window opened again shows what main holds now.
  await value(`document.querySelector('[aria-label="Open conversion settings"]').click(); return true;`);
  let again;
  await waitFor('the settings window again', async () => {
    again = (await windowHandles()).find((h) => h !== main);
    return !!again;
  });
  await switchTo(again);
  await waitFor('the edit made just before closing', async () => {
    const now = await session.invoke('settings_snapshot');
    return now.ok && now.ok.revision > revision && now.ok.data.argsString.includes(last);
  });
  await waitFor('its Done button', () => value(`return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Done');`));
  await value(`const done = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Done');
    setTimeout(() => done.click(), 50);
    return true;`);
  await switchTo(main);
  await waitFor('the settings window to close again', async () => (await windowHandles()).length === 1);
});

test('a cut and a deleted middle section on the trim timeline leave only the kept length', async () => {
  const cut = generateMedia(scratch, 'cut.mp4', '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25:duration=4', '-pix_fmt', 'yuv420p');
  const out2 = join(scratch, 'out2');
  mkdirSync(out2, { recursive: true });
  appendFileSync(answers, `${JSON.stringify(out2)}\n`);
  await session.invoke('test_drop_paths', { label: 'main', paths: [cut] });
  // The previous file's preview goes away first.
  await sleep(1500);
  await waitFor('the new preview', () => value('const v = document.querySelector("[data-testid=preview-media]"); return !!v && v.readyState >= 1 && v.duration > 3;'), 200);
  await click('Trim');
  await waitFor('the timeline', () => value('return !!document.querySelector("[data-trim-timeline]");'));
  await typeInto('[data-trim=start]', '1');
  await typeInto('[data-trim=end]', '3');
  // Cuts at 1.5 s (the button) and 2.5 s (the S key); then the middle segment is pressed and D deletes it.
  for (const [at, how] of [[1.5, 'button'], [2.5, 'key']]) {
    await value(
      `const v = document.querySelector('[data-testid=preview-media]');
      v.currentTime = arguments[0];
      await new Promise((resolve) => (v.seeking ? v.addEventListener('seeked', resolve, { once: true }) : resolve()));
      if (arguments[1] === 'button') document.querySelector('[aria-label="Cut (S / C)"]').click();
      else window.dispatchEvent(new KeyboardEvent('keydown', { key: 's', bubbles: true }));
      return true;`,
      at,
      how,
    );
  }
  assert.equal(await value('return document.querySelectorAll("[data-segment]").length;'), 3);
  const middle = await session.request('POST', `/session/${session.id}/element`, { using: 'css selector', value: '[data-segment="1"]' });
  const press = [{ type: 'pointerMove', origin: middle, x: 0, y: 0 }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
  await session.request('POST', `/session/${session.id}/actions`, { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: press }] });
  await value(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'd', bubbles: true })); return true;`);
  await waitFor('the deleted section', () => value(`return document.querySelector('[data-segment="1"]')?.dataset.deleted === 'true';`), 30);
  await sleep(300);
  await shoot('main-trim-timeline');
  await click('Done trimming');
  await value(`[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Convert')).click(); return true;`);
  await sleep(500);
  await value(`[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Try anyway')?.click(); return true;`);
  const made = () => [out, out2].flatMap((folder) => readdirSync(folder).filter((name) => name.startsWith('cut')).map((name) => join(folder, name)));
  await waitFor('the output', () => made().length > 0, 600);
  await waitFor('the run to end', () => value(`return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Saved');`), 600);
  const { duration } = probe(made()[0]);
  assert.ok(Math.abs(duration - 1) < 0.2, `duration ${duration}`);
});

test('a crop of the first of four PNGs, applied to the batch, crops every output within its own frame', async () => {
  const pngs = [
    ['a.png', '320x240'],
    ['b.png', '320x240'],
    ['c.png', '400x300'],
    // Smaller than the box: the box is cut to its frame instead of failing in FFmpeg.
    ['d.png', '120x90'],
  ].map(([name, size]) => generateMedia(scratch, name, '-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=1`, '-frames:v', '1'));
  const batchOut = join(scratch, 'batch-out');
  mkdirSync(batchOut);
  appendFileSync(answers, `${JSON.stringify(batchOut)}\n`);
  await waitFor('four listed files', async () => {
    await session.invoke('test_drop_paths', { label: 'main', paths: pngs });
    await sleep(1100);
    return value('return document.querySelectorAll("[data-testid=drop-zone] li").length === 4;');
  }, 20);
  assert.equal(await session.chooseFormat('jpg'), 'JPG');
  // A batch shows no editor until asked; Crop opens it on the first file in crop mode.
  assert.equal(await value('return !!document.querySelector("[data-portable-preview=true]");'), false);
  // A tall, narrow window puts the Compare and Crop buttons under the log.
  const actionsBelowLog = `const log = document.querySelector('[data-testid=log-line]');
    const actions = document.querySelector('.converter-edit-actions');
    return !!(log.compareDocumentPosition(actions) & Node.DOCUMENT_POSITION_FOLLOWING);`;
  assert.equal(await value(actionsBelowLog), false);
  await session.request('POST', `/session/${session.id}/window/rect`, { width: 360, height: 600 });
  await waitFor('the buttons under the log', () => value(actionsBelowLog), 20);
  await shoot('main-batch-360x600');
  await session.request('POST', `/session/${session.id}/window/rect`, { width: 500, height: 500 });
  await waitFor('the buttons beside the drop area', async () => !(await value(actionsBelowLog)), 20);
  await click('Crop');
  await waitFor('the crop box', () => value('return document.querySelector("[data-crop-box]")?.getAttribute("data-crop-box") === "0,0,320,240";'), 50);

  // Dragging the south-east handle up and left shrinks the box from its fixed top-left corner.
  const dragged = await value(`
    const handle = document.querySelector('[data-handle=se]');
    const at = handle.getBoundingClientRect();
    const x = at.left + at.width / 2, y = at.top + at.height / 2;
    const send = (type, dx, dy) => handle.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId: 7, button: 0, clientX: x + dx, clientY: y + dy }));
    send('pointerdown', 0, 0);
    send('pointermove', -60, -40);
    send('pointerup', -60, -40);
    await new Promise((resolve) => setTimeout(resolve, 100));
    return document.querySelector('[data-crop-box]').getAttribute('data-crop-box');`);
  const [bx, by, bw, bh] = dragged.split(',').map(Number);
  assert.deepEqual([bx, by], [0, 0], dragged);
  assert.ok(bw < 320 && bh < 240 && bw > 100 && bh > 100, dragged);
  await typeInto('[data-crop=width]', '160');
  await typeInto('[data-crop=height]', '120');
  await typeInto('[data-crop=x]', '16');
  await sleep(300);
  assert.equal(await value('return document.querySelector("[data-crop-box]").getAttribute("data-crop-box");'), '16,0,160,120');
  await shoot('main-crop-box');

  // Convert asks first; Escape keeps editing and nothing runs.
  const convertClick = `[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Convert')).click(); return true;`;
  const question = 'return document.querySelector("[data-testid=crop-scope-question]")?.textContent ?? null;';
  await value(convertClick);
  await waitFor('the crop question', async () => (await value(question))?.includes('Apply crop to which files?'), 20);
  assert.match(await value(question), /Keep this crop on a\.png/);
  await shoot('main-crop-question');
  await value(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })); return true;`);
  await sleep(300);
  assert.equal(await value(question), null);
  assert.deepEqual(readdirSync(batchOut), []);

  await value(convertClick);
  await waitFor('the crop question again', async () => (await value(question)) !== null, 20);
  await click('Apply to batch');
  await sleep(500);
  await value(`[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Try anyway')?.click(); return true;`);
  await waitFor('four outputs', () => readdirSync(batchOut).filter((name) => name.endsWith('.jpg')).length === 4, 300);
  await waitFor('the run to end', () => value(`return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Saved');`), 300);
  const sizes = readdirSync(batchOut)
    .filter((name) => name.endsWith('.jpg'))
    .sort()
    .map((name) => {
      const made = probe(join(batchOut, name));
      return `${name} ${made.width}x${made.height}`;
    });
  assert.deepEqual(sizes, ['a.jpg 160x120', 'b.jpg 160x120', 'c.jpg 160x120', 'd.jpg 120x90']);

  // Another crop after the run: its results no longer match, so Save and Open folder go.
  assert.equal(await value(`return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Open folder');`), true);
  await typeInto('[data-crop=width]', '150');
  await waitFor('the results to go', () =>
    value(`return ![...document.querySelectorAll('button')].some((b) => ['Saved', 'Save', 'Open folder'].includes(b.textContent));`),
  20);
});
