// What the converter screen tells a person while and after it works: the progress bar moves
// during one FFmpeg run, the status sentence names the file and how the run ended, and a
// preview failure stands whole inside its box. Screenshots of each state land in the build
// folder, at the default size and the largest preset.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { appendFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { generateMedia, Session, sleep, waitFor } from './harness.mjs';

const scratch = mkdtempSync(join(tmpdir(), 'vxl-feedback-'));
const out = join(scratch, 'out');
const answers = join(scratch, 'answers.jsonl');
const hasFfmpeg = spawnSync('ffmpeg', ['-version']).status === 0;
const shots = process.env.VXL_BUILD_DIR ?? scratch;
let session;
let clip;

const value = (script, ...args) => session.value(script, ...args);
const runStatus = () => value('return document.querySelector("[data-testid=run-status]")?.textContent ?? "";');

async function shoot(name) {
  writeFileSync(join(shots, `feedback-${name}.png`), await session.screenshot());
}

async function pick(format) {
  const chosen = await value(`
    const picker = document.querySelector('[data-testid=format-picker]');
    picker.focus();
    await new Promise((r) => setTimeout(r, 100));
    document.querySelector('[role=option][data-value=${format}]').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    await new Promise((r) => setTimeout(r, 300));
    return picker.value;`);
  assert.equal(chosen, format.toUpperCase());
}

before(async () => {
  if (!hasFfmpeg) return;
  mkdirSync(out, { recursive: true });
  // Long enough, and slow enough to encode, that the run is seen half done on any machine.
  clip = generateMedia(scratch, 'long.mp4', '-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=30', '-t', '15', '-c:v', 'libx264', '-preset', 'ultrafast');
  writeFileSync(answers, `${JSON.stringify(join(out, 'long.webm'))}\n`);
  session = await Session.start({ env: { VXL_TEST_DIALOG_ANSWERS: answers } });
  await session.waitForBridge();
});

after(async () => {
  await session?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test('the progress bar moves during one FFmpeg run, and the status names how it ended', { skip: !hasFfmpeg && 'no ffmpeg on this machine' }, async () => {
  await session.dropFiles([clip]);
  await pick('webm');
  // A slow encoder: the run lasts, and its statistics lines come in.
  await value(`[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Convert')).click();`);
  await sleep(500);
  await value(`[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Try anyway')?.click();`);
  let seen = null;
  await waitFor(
    'the progress bar between 0 and 100',
    async () => {
      const now = await value('const bar = document.querySelector("progress"); return bar ? Number(bar.value) : null;');
      if (now !== null && now > 0 && now < 100) seen = now;
      return seen !== null;
    },
    1200,
  );
  assert.ok(seen > 0 && seen < 100, `progress ${seen}`);
  assert.equal(await runStatus(), 'Converting long.mp4 to WEBM…');
  await shoot('progress-500');
  await waitFor('the run to end', async () => (await runStatus()) === 'long.mp4 converted to WEBM.', 3000);
  assert.ok(readFileSync(join(out, 'long.webm')).length > 1000);
  await shoot('done-500');
  await session.request('POST', `/session/${session.id}/window/rect`, { width: 720, height: 720 });
  await sleep(1500);
  await shoot('done-720');
  await session.request('POST', `/session/${session.id}/window/rect`, { width: 500, height: 500 });
  await sleep(500);
});

test('a preview failure stands whole inside its box', { skip: !hasFfmpeg && 'no ffmpeg on this machine' }, async () => {
  // A PNG cut short after its header: the Before side may show part of it, converting it fails.
  const whole = generateMedia(scratch, 'whole.png', '-f', 'lavfi', '-i', 'testsrc2=size=640x360', '-frames:v', '1');
  const cut = join(scratch, 'cut.png');
  const bytes = readFileSync(whole);
  writeFileSync(cut, bytes.subarray(0, Math.floor(bytes.length / 3)));
  await sleep(1100);
  await session.dropFiles([cut]);
  await pick('webp');
  const failure = await waitFor(
    'the preview failure',
    () =>
      value(`const failure = document.querySelector('[data-testid=after-failure]');
      if (!failure) return null;
      const box = failure.parentElement.getBoundingClientRect();
      const own = failure.getBoundingClientRect();
      let clipped = false;
      for (let node = failure.parentElement; node; node = node.parentElement) if (node.style?.clipPath) clipped = true;
      return {
        text: failure.textContent,
        inside: own.left >= box.left - 1 && own.right <= box.right + 1 && own.top >= box.top - 1 && own.bottom <= box.bottom + 1,
        overflows: failure.scrollWidth > failure.clientWidth + 1,
        clipped,
      };`),
    600,
  );
  await shoot('preview-failure-500');
  assert.match(failure.text, /^Preview update failed/);
  assert.doesNotMatch(failure.text, /Copyright|version \d/);
  assert.deepEqual({ inside: failure.inside, overflows: failure.overflows, clipped: failure.clipped }, { inside: true, overflows: false, clipped: false });
  await session.request('POST', `/session/${session.id}/window/rect`, { width: 720, height: 720 });
  await sleep(1500);
  await shoot('preview-failure-720');
});

// A failed file is said in one sentence about the file, in the status line and the failure
// alert alike; the tool's own lines stay in the log.
async function convertAndAlerts(file, format, output) {
  appendFileSync(answers, `${JSON.stringify(output)}\n`);
  await session.dropFiles([file]);
  await pick(format);
  // The alert is recorded instead of shown: the page's text is what is checked here.
  await value('window.__alerts = []; window.alert = (text) => window.__alerts.push(String(text));');
  return async () => {
    await value(`[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Convert')).click();`);
    await sleep(500);
    await value(`[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Try anyway')?.click();`);
    await waitFor('the ended run', () =>
      value(`return [...document.querySelectorAll('button')].some((b) => b.textContent.startsWith('Convert') && !b.disabled) && !/…$/.test(document.querySelector('[data-testid=run-status]')?.textContent ?? '…');`),
    );
    return { status: await runStatus(), alerts: await value('return window.__alerts;') };
  };
}

test('a damaged video and a file gone since the drop are each told in one sentence', { skip: !hasFfmpeg && 'no ffmpeg on this machine' }, async () => {
  const broken = join(scratch, 'broken.mp4');
  writeFileSync(broken, Buffer.concat([Buffer.from('\0\0\0\x18ftypisom\0\0\0\0isomiso2'), Buffer.alloc(3000, 7)]));
  const damaged = await (await convertAndAlerts(broken, 'webm', join(out, 'broken.webm')))();
  assert.equal(damaged.status, 'broken.mp4 is damaged, or it is not a video.');
  assert.deepEqual(damaged.alerts, ['Conversion failed:\n\nbroken.mp4 is damaged, or it is not a video.\n\nCheck the log for full details.']);
  // The tool's own words are the log's.
  assert.match(await session.logLine(), /broken\.mp4: Invalid data found when processing input$/);

  const vanishing = generateMedia(scratch, 'vanishing.jpg', '-f', 'lavfi', '-i', 'testsrc2=size=64x64', '-frames:v', '1');
  const run = await convertAndAlerts(vanishing, 'png', join(out, 'vanishing.png'));
  rmSync(vanishing);
  const gone = await run();
  assert.equal(gone.status, 'vanishing.jpg is no longer there. It may have been moved or deleted.');
  assert.deepEqual(gone.alerts, ['Conversion failed:\n\nvanishing.jpg is no longer there. It may have been moved or deleted.\n\nCheck the log for full details.']);
  // No tool was started for it: the log's failure is the sentence itself.
  assert.equal(await session.logLine(), '[vanishing.jpg] Error: vanishing.jpg is no longer there. It may have been moved or deleted.');
});
