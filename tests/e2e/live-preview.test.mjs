// The main window's After side in the real program: a trim that starts late and deletes a
// section still previews every stage (each window falls inside what is kept), and a PDF turned
// into PNG shows a preview of its first pages; audio into audio plays both sides together.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { generateMedia, Session, sleep, waitFor } from './harness.mjs';

const scratch = mkdtempSync(join(tmpdir(), 'vxl-live-preview-'));
const shots = join(process.env.VXL_BUILD_DIR ?? scratch, 'screenshots');
let session;

const value = (script, ...args) => session.value(script, ...args);
const shoot = async (name) => writeFileSync(join(shots, `${name}.png`), await session.screenshot());
// A press the web view counts as the user's own: sound starts only from one, not from a
// scripted click.
async function pressAt(point) {
  await session.request('POST', `/session/${session.id}/actions`, {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', x: point.x, y: point.y, origin: 'viewport' },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
        ],
      },
    ],
  });
  await session.request('DELETE', `/session/${session.id}/actions`);
}
const press = async (selector) =>
  pressAt(
    await value(
      `const box = document.querySelector(arguments[0]).getBoundingClientRect();
      return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`,
      selector,
    ),
  );
const click = (text) => value(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0])?.click(); return true;`, text);
const afterState = () =>
  value(`const a = document.querySelector('[data-preview-stage]');
    return a ? { stage: a.getAttribute('data-preview-stage'), state: a.getAttribute('data-preview-state'),
      error: document.querySelector('[data-testid=after-error]')?.textContent ?? null } : null;`);

async function drop(path, ready) {
  await waitFor(
    `the preview of ${path}`,
    async () => {
      await session.invoke('test_drop_paths', { label: 'main', paths: [path] });
      await sleep(1100);
      return ready();
    },
    20,
  );
}

// Waits for the After side to settle on `stage`; an error there fails at once with its text.
async function settlesOn(stage, tries = 300) {
  await waitFor(`the ${stage} preview`, async () => {
    const now = await afterState();
    if (now?.state === 'error') throw new Error(`the After side failed: ${now.error}`);
    return now?.stage === stage && now.state === 'ready';
  }, tries);
}

// A PDF of `pages` pages, each with one line of text.
function pdf(pages) {
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>', ''];
  const kids = [];
  for (let i = 0; i < pages; i += 1) {
    const page = objects.length + 1;
    const text = `BT /F1 24 Tf 72 720 Td (Page ${i + 1}) Tj ET`;
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents ${page + 1} 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>`);
    objects.push(`<< /Length ${text.length} >>\nstream\n${text}\nendstream`);
    kids.push(`${page} 0 R`);
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${pages} >>`;
  let body = '%PDF-1.4\n';
  const offsets = objects.map((object, i) => {
    const at = body.length;
    body += `${i + 1} 0 obj\n${object}\nendobj\n`;
    return at;
  });
  const xref = body.length;
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`;
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return body;
}

before(async () => {
  mkdirSync(shots, { recursive: true });
  session = await Session.start({});
  await waitFor('the drop zone', () => value('return !!document.querySelector("[data-testid=drop-zone]");'));
});
after(async () => {
  await session?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test('a trim that starts late and deletes a section previews every stage', async () => {
  const video = generateMedia(scratch, 'clip.mp4', '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25:duration=6', '-pix_fmt', 'yuv420p');
  await drop(video, () => value('const v = document.querySelector("[data-testid=preview-media]"); return !!v && v.readyState >= 1 && v.videoWidth === 320;'));
  assert.equal(await session.chooseFormat('mp4'), 'MP4');
  await settlesOn('full');

  await click('Trim');
  await waitFor('the timeline', () => value('return !!document.querySelector("[data-trim=start]");'));
  await value(`const input = document.querySelector('[data-trim=start]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '1');
    input.dispatchEvent(new Event('input', { bubbles: true }));
    return true;`);
  // Cuts at 2.5 s and 4 s, where the playhead stands.
  for (const at of [2.5, 4]) {
    await value(`document.querySelector('[data-testid=preview-media]').currentTime = arguments[0];
      await new Promise((r) => setTimeout(r, 200));
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 's', bubbles: true }));
      return true;`, at);
    await sleep(300);
  }
  // A press on the timeline at 3.25 s selects the middle segment; D deletes it.
  const point = await value(`const track = document.querySelector('[data-segment]').parentElement;
    const box = track.getBoundingClientRect();
    const duration = document.querySelector('[data-testid=preview-media]').duration;
    return { x: Math.round(box.left + (box.width * 3.25) / duration), y: Math.round(box.top + box.height / 2) };`);
  await pressAt(point);
  await value(`document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'd', bubbles: true })); return true;`);
  await waitFor('the deleted section', () => value('return document.querySelectorAll("[data-segment][data-deleted=true]").length === 1;'), 20);
  await click('Done trimming');
  await settlesOn('full');
  await shoot('main-trim-deleted');

  // A new target previews around where playback stands, here inside the deleted section.
  await value(`document.querySelector('[data-testid=preview-media]').currentTime = 3; return true;`);
  assert.equal(await session.chooseFormat('mkv'), 'MKV');
  await settlesOn('full');
});

test('a PDF into PNG previews its first pages', async () => {
  const pdfPath = join(scratch, 'pages.pdf');
  writeFileSync(pdfPath, pdf(5));
  await drop(pdfPath, () => value('return !!document.querySelector("[data-testid=before-document]");'));
  await value(`window.__stages = [];
    new MutationObserver(() => {
      const a = document.querySelector('[data-preview-stage]');
      if (a && window.__stages.at(-1) !== a.getAttribute('data-preview-stage')) window.__stages.push(a.getAttribute('data-preview-stage'));
    }).observe(document.body, { subtree: true, attributes: true, childList: true });
    return true;`);
  assert.equal(await session.chooseFormat('png'), 'PNG');
  await settlesOn('sample');
  await waitFor('the After image', () => value('const img = document.querySelector("img[data-testid=after-media]"); return !!img && img.complete && img.naturalWidth > 0;'), 100);
  const stages = (await value('return window.__stages;')).filter(Boolean);
  assert.ok(stages.includes('pages'), stages.join(' '));
  assert.equal(stages.at(-1), 'sample', stages.join(' '));
  assert.match(await value('return document.querySelector("[data-preview-stage] .badge")?.textContent ?? "";'), /^After · Sample preview$/);
  await shoot('main-pdf-pages');
});

test('audio into audio plays both sides with one button, the other side muted', async () => {
  const wav = generateMedia(scratch, 'tone.wav', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=3');
  await drop(wav, () => value('const a = document.querySelector("audio[data-testid=preview-media]"); return !!a && a.readyState >= 1;'));
  assert.equal(await session.chooseFormat('mp3'), 'MP3');
  await settlesOn('full');
  await waitFor('the After audio', () => value('const a = document.querySelector("audio[data-testid=after-media]"); return !!a && a.readyState >= 1;'), 100);
  const muted = () => value(`return ['preview-media', 'after-media'].map((id) => document.querySelector('audio[data-testid=' + id + ']').muted);`);
  assert.deepEqual(await muted(), [true, false]);
  await value(`const select = document.querySelector('select[data-audio-choice=listen]');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'before');
    select.dispatchEvent(new Event('change', { bubbles: true }));
    return true;`);
  await waitFor('the Before side heard', async () => JSON.stringify(await muted()) === '[false,true]', 20);
  await press('[data-testid=preview-play]');
  let last;
  await waitFor('both sides playing', async () => {
    last = await value(`const [b, a] = ['preview-media', 'after-media'].map((id) => document.querySelector('audio[data-testid=' + id + ']'));
      return [b, a].map((m) => ({ paused: m.paused, time: m.currentTime, ready: m.readyState, error: m.error?.message ?? null, duration: m.duration }));`);
    return last.every((m) => !m.paused && m.time > 0.2);
  }, 100).catch((error) => {
    throw new Error(`${error.message}: ${JSON.stringify(last)}`);
  });
  await press('[data-testid=preview-play]');
  await waitFor('both sides paused', () =>
    value(`return ['preview-media', 'after-media'].every((id) => document.querySelector('audio[data-testid=' + id + ']').paused);`), 50);
  await shoot('main-audio-paired');
});
