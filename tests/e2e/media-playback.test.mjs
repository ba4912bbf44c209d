// Media elements play files straight from vxl-asset:// (the program's GStreamer source element
// asks the program for the file and reads only what the player pulls): a dropped MP4 plays in
// the editor, its time advances, and a seek lands.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { generateMedia, Session, sleep, waitFor } from './harness.mjs';

const scratch = mkdtempSync(join(tmpdir(), 'vxl-media-playback-'));
let session;
let video;

const value = (script, ...args) => session.value(script, ...args);

before(async () => {
  video = generateMedia(scratch, 'clip.mp4', '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25:duration=6', '-pix_fmt', 'yuv420p');
  session = await Session.start();
});
after(async () => {
  await session?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test('a dropped MP4 plays and seeks in the editor through vxl-asset://', async () => {
  await waitFor('the drop zone', () => value('return !!document.querySelector("[data-testid=drop-zone]");'));
  await waitFor('the preview', async () => {
    await session.invoke('test_drop_paths', { label: 'main', paths: [video] });
    await sleep(1100);
    return value('const v = document.querySelector("[data-testid=preview-media]"); return !!v && v.readyState >= 1;');
  }, 20);
  const source = await value('return document.querySelector("[data-testid=preview-media]").currentSrc;');
  assert.match(source, /^vxl-asset:\/\/localhost\//, 'played from the file, not from memory');

  // The editor pairs the file with the first target offered, and playback waits for that
  // side's live preview: a conversion (after the source's header and the encoders' pixel
  // formats are read), which a loaded machine makes slow. It is waited for apart, so that the
  // wait for the time to advance is one for playback alone.
  await waitFor(
    'the After preview',
    async () => {
      const after = await value(`const a = document.querySelector('[data-preview-stage]');
        return a ? [a.getAttribute('data-preview-stage'), a.getAttribute('data-preview-state'),
          document.querySelector('[data-testid=after-failure]')?.textContent ?? ''] : null;`);
      if (after?.[1] === 'error') throw new Error(`the After preview failed: ${after[2]}`);
      return after?.[0] === 'full' && after[1] === 'ready';
    },
    600,
  );

  // The editor's own Play button: the elements follow it, the Before side being the clock.
  // The After side follows through its rate, and the engine turns each rate change into a
  // flushing seek, so the rate must move a few times at most, not with every frame.
  assert.equal(await value('return document.querySelector("[data-testid=preview-play]").getAttribute("aria-label");'), 'Play');
  await value(`window.__rateChanges = 0;
    document.querySelector('[data-testid=after-media]').addEventListener('ratechange', () => { window.__rateChanges += 1; });
    document.querySelector("[data-testid=preview-play]").click();
    return true;`);
  const first = await value('return document.querySelector("[data-testid=preview-media]").currentTime;');
  await waitFor('the time to advance', () => value('return document.querySelector("[data-testid=preview-media]").currentTime;').then((t) => t > first + 0.5), 300);
  const rateChanges = await value('return window.__rateChanges;');
  assert.ok(rateChanges <= 4, `the After rate changed ${rateChanges} times in half a second of playback`);

  assert.equal(await value('return document.querySelector("[data-testid=preview-play]").getAttribute("aria-label");'), 'Pause');
  await value('document.querySelector("[data-testid=preview-play]").click(); return true;');
  await waitFor('the pause', () => value('return document.querySelector("[data-testid=preview-media]").paused;'), 30);
  await value(`const v = document.querySelector("[data-testid=preview-media]");
    window.__seeked = false;
    v.addEventListener('seeked', () => { window.__seeked = true; }, { once: true });
    v.currentTime = 4.5;
    return true;`);
  await waitFor('the seek', () => value('return window.__seeked;'), 60);
  const landed = await value('const v = document.querySelector("[data-testid=preview-media]"); return [v.currentTime, v.readyState, v.error && v.error.code];');
  assert.ok(Math.abs(landed[0] - 4.5) < 0.3, `landed at ${landed[0]}`);
  assert.ok(landed[1] >= 2, `readyState ${landed[1]}`);
  assert.equal(landed[2], null);
});
