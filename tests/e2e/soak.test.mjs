// A long session in the main window, as a user spends one: convert a video and a picture, leave
// the window idle for a minute, click, open the settings window and switch the language there
// (German, French, English) until the file managers' menus follow each, close it, convert
// again; over and over for VXL_SOAK_MINUTES (15 by default). The program chooses how the web
// engine paints, as for a user (the suites' CPU painting variable is left out). It counts
// crashes (the program ended by a signal, or a window's page ended) and stalls (a conversion or
// a menu that does not follow within a generous bound), starts the program again after either,
// prints both counts and fails if either is not zero.
//
// Long by design, so it runs only when asked: `make soak` sets VXL_SOAK=1. Without it the file
// ends at once with the code CTest reports as skipped.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, appendFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { Session, generateMedia, sleep } from './harness.mjs';

if (!process.env.VXL_SOAK) {
  console.log('the soak run runs only when asked (make soak)');
  process.exit(77);
}

const minutes = Number(process.env.VXL_SOAK_MINUTES || 15);
const idleSeconds = Number(process.env.VXL_SOAK_IDLE_SECONDS || 60);
// A conversion of these small files takes seconds; one that has not ended after this is stuck.
const stallSeconds = Number(process.env.VXL_SOAK_STALL_SECONDS || 300);

const scratch = mkdtempSync(join(tmpdir(), 'vxl-soak-'));
const out = join(scratch, 'out');
const answers = join(scratch, 'answers.jsonl');
const statusFile = join(scratch, 'status');
mkdirSync(out, { recursive: true });
writeFileSync(answers, '');
const video = generateMedia(scratch, 'clip.mp4', '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25:duration=4', '-f', 'lavfi', '-i', 'sine=duration=4', '-pix_fmt', 'yuv420p', '-shortest');
const picture = generateMedia(scratch, 'picture.png', '-f', 'lavfi', '-i', 'testsrc2=size=640x480', '-frames:v', '1');

// The program runs under a wrapper that writes how it ended: WebDriver starts the program, so
// its end is not seen otherwise.
const wrapper = join(scratch, 'vextrel');
writeFileSync(
  wrapper,
  `#!/bin/sh\n"$VXL_SOAK_PROGRAM" "$@"\nstatus=$?\necho "$status" >> "${statusFile}"\nexit "$status"\n`,
);
chmodSync(wrapper, 0o755);

// 128 + the signal, as the shell reports a child ended by one; the signals a fault raises.
const faults = { 132: 'SIGILL', 134: 'SIGABRT', 135: 'SIGBUS', 136: 'SIGFPE', 139: 'SIGSEGV' };
const ends = () => (existsSync(statusFile) ? readFileSync(statusFile, 'utf8').split('\n').filter(Boolean).map(Number) : []);

const counts = { crashes: 0, stalls: 0, conversions: 0, sessions: 0, rounds: 0 };
const notes = [];
let session = null;
let seenEnds = 0;
let outputs = 0;

class Stall extends Error {}

async function start() {
  counts.sessions += 1;
  session = await Session.start({
    binary: wrapper,
    env: { VXL_TEST_DIALOG_ANSWERS: answers, VXL_SOAK_PROGRAM: process.env.VXL_PROGRAM, WEBKIT_SKIA_ENABLE_CPU_RENDERING: null },
  });
  seenPageEnds = 0;
}

// The pages that ended in this session's program, as its log tells.
let seenPageEnds = 0;
function freshPageEnds() {
  let log = '';
  try {
    log = readFileSync(/^[a-z]+:(.+)$/.exec(session?.env?.VXL_LOG ?? '')?.[1] ?? '', 'utf8');
  } catch {
    return [];
  }
  const ends = [...log.matchAll(/The page of window (\S+) (crashed|ran out of memory|was ended)/g)].map((m) => `${m[1]} ${m[2]}`);
  const fresh = ends.slice(seenPageEnds);
  seenPageEnds = ends.length;
  return fresh;
}

async function stop() {
  await session?.close();
  session = null;
}

const value = (script, ...args) => session.value(script, ...args);
const buttons = (predicate) => `return [...document.querySelectorAll('button')].some((b) => ${predicate});`;

// Waits for `probe` until the deadline; a probe that never holds is a stall.
async function until(what, probe, seconds) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    if (await probe()) return;
    if (Date.now() > deadline) throw new Stall(`${what} did not happen within ${seconds} s`);
    await sleep(250);
  }
}

// Drops one file, picks the target, answers the save dialog with a new file and converts; done
// once the window shows the run saved, or its error.
async function convert(path, target) {
  await session.dropFiles([path]);
  // The picker opens its list when it takes the focus: it must not hold it already.
  let picked = null;
  for (let attempt = 0; attempt < 5 && picked !== target.toUpperCase(); attempt += 1) {
    await value('document.activeElement?.blur(); return true;');
    picked = await session.chooseFormat(target);
  }
  assert.equal(picked, target.toUpperCase(), `the picker offers ${target}`);
  await until('the idle Convert button', () => value(buttons(`b.textContent.startsWith('Convert') && !b.disabled`)), stallSeconds);
  outputs += 1;
  appendFileSync(answers, `${JSON.stringify(join(out, `run-${outputs}.${target}`))}\n`);
  await value(`[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Convert')).click();`);
  await sleep(500);
  await value(`[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Try anyway')?.click();`);
  await until(
    `the conversion of ${path.slice(path.lastIndexOf('/') + 1)} to ${target}`,
    () =>
      value(`const line = document.querySelector('[data-testid=log-line]')?.textContent ?? '';
        return /Error: /.test(line) || [...document.querySelectorAll('button')].some((b) => b.textContent === 'Saved');`),
    stallSeconds,
  );
  const line = await session.logLine();
  assert.doesNotMatch(line, /Error: /, `converting to ${target}`);
  counts.conversions += 1;
}

// A real pointer click (not a script's) on the format picker, then Escape.
async function click() {
  const found = await session.request('POST', `/session/${session.id}/element`, { using: 'css selector', value: '[data-testid=format-picker]' });
  const element = Object.values(found)[0];
  await session.request('POST', `/session/${session.id}/element/${element}/click`, {});
  await sleep(300);
  await session.request('POST', `/session/${session.id}/actions`, {
    actions: [{ type: 'key', id: 'keys', actions: [{ type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' }] }],
  });
  await session.request('DELETE', `/session/${session.id}/actions`);
  await value('document.activeElement?.blur(); return true;');
}

// "Convert to" as each language's menus show it.
const menuLanguages = [
  ['de', 'Konvertieren in'],
  ['fr', 'Convertir en'],
  ['en', 'Convert to'],
];

// Whether every KDE service menu the program wrote names the "Convert to" cascade as `label`.
function menusSay(label) {
  const folder = join(session.dirs.data, 'kio/servicemenus');
  let files = [];
  try {
    files = readdirSync(folder).map((name) => readFileSync(join(folder, name), 'utf8'));
  } catch {
    return false;
  }
  const named = files.filter((text) => menuLanguages.some(([, other]) => text.includes(`=${other}`)));
  return named.length > 0 && named.every((text) => text.includes(`=${label}`));
}

async function switchLanguages() {
  for (const [code, label] of menuLanguages) {
    await value(
      `const select = document.querySelector('[data-language-selector]');
      select.value = arguments[0];
      select.dispatchEvent(new Event('change', { bubbles: true }));
      return true;`,
      code,
    );
    await until(`the file managers' menus in ${code}`, () => menusSay(label), stallSeconds);
  }
}

async function openAndCloseSettings() {
  const handles = () => session.request('GET', `/session/${session.id}/window/handles`);
  const [main] = await handles();
  await value(`document.querySelector('[aria-label="Open conversion settings"]').click(); return true;`);
  let settings;
  await until('the settings window', async () => (settings = (await handles()).find((h) => h !== main)), stallSeconds);
  await session.switchTo(settings);
  await until('its Done button', () => value(buttons(`b.textContent.trim() === 'Done'`)), stallSeconds);
  await switchLanguages();
  await until('its Done button in English', () => value(buttons(`b.textContent.trim() === 'Done'`)), stallSeconds);
  await value(`const done = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Done');
    setTimeout(() => done.click(), 50);
    return true;`);
  await session.request('POST', `/session/${session.id}/window`, { handle: main });
  await until('the settings window to close', async () => (await handles()).length === 1, stallSeconds);
  await session.waitForBridge();
}

async function round() {
  await convert(video, 'webm');
  await convert(picture, 'jpg');
  await sleep(idleSeconds * 1000);
  await click();
  await openAndCloseSettings();
  await convert(video, 'webm');
  counts.rounds += 1;
}

// How the program ended since the last look, if it did: a crash when by a fault's signal. After
// a failed step (`error`) or a close, the end may still be on its way.
async function lookAtTheEnd(error, wait = true) {
  for (let i = 0; wait && i < 40 && ends().length === seenEnds; i += 1) await sleep(250);
  const fresh = ends().slice(seenEnds);
  seenEnds = ends().length;
  const crash = fresh.find((code) => faults[code]);
  const pages = freshPageEnds();
  if (crash || pages.length > 0) {
    counts.crashes += 1;
    const what = crash ? faults[crash] : `page of ${pages.join(', ')}`;
    notes.push(`crash (${what}) after ${counts.conversions} conversions: ${String(error?.message ?? '').split('\n')[0]}`);
    return true;
  }
  return false;
}

after(async () => {
  await stop().catch(() => {});
  rmSync(scratch, { recursive: true, force: true });
});

test(`the main window holds ${minutes} minutes of use without a crash or a stall`, { timeout: (minutes + 30) * 60000 }, async () => {
  const end = Date.now() + minutes * 60000;
  const failures = [];
  await start();
  while (Date.now() < end) {
    try {
      await round();
      if (await lookAtTheEnd(null, false)) {
        await stop();
        await start();
      }
    } catch (error) {
      const crashed = await lookAtTheEnd(error);
      if (!crashed && error instanceof Stall) {
        counts.stalls += 1;
        notes.push(`stall: ${error.message}; the log reads: ${await session.logLine().catch(() => '?')}`);
      } else if (!crashed) {
        failures.push(String(error?.stack ?? error).split('\n').slice(0, 6).join('\n'));
        if (failures.length > 3) break;
      }
      await stop().catch(() => {});
      // A program that hung is ended with the session; how it ended counts from here.
      await lookAtTheEnd(null);
      await start();
    }
  }
  await stop();
  await lookAtTheEnd(null);
  console.log(`soak: ${minutes} min, ${counts.rounds} rounds, ${counts.conversions} conversions, ${counts.sessions} sessions`);
  console.log(`soak: crashes ${counts.crashes}, stalls ${counts.stalls}`);
  for (const note of notes) console.log(`soak: ${note}`);
  assert.deepEqual(failures, [], 'every round ran its steps');
  assert.equal(counts.crashes, 0, 'crashes');
  assert.equal(counts.stalls, 0, 'stalls');
});
