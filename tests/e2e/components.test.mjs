// The shell's components from the main window's page: the store, file access within the
// window's scopes (never out through `..` or a link), a file picked through the dialog answer
// queue, the page's alerts and confirmations answered through that queue, and the language
// switching when language.json changes.
import assert from 'node:assert/strict';
import { appendFileSync, mkdirSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { Session, sleep, waitFor } from './harness.mjs';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';

const outside = mkdtempSync(join(tmpdir(), 'vxl-outside-'));
const secret = join(outside, 'secret.txt');
const picked = join(outside, 'picked.txt');
const answers = join(outside, 'answers.jsonl');
writeFileSync(secret, 'not for pages');
writeFileSync(picked, 'picked by the user');
writeFileSync(answers, `${JSON.stringify(picked)}\n`);

const frontendSrc = join(dirname(fileURLToPath(import.meta.url)), '../../frontend/src');
const locales = join(frontendSrc, 'i18n/locales');

let session;
let temp;
before(async () => {
  session = await Session.start({ env: { VXL_TEST_DIALOG_ANSWERS: answers } });
  temp = join(session.dirs.tmp, `vextrel-${process.getuid()}`);
  mkdirSync(join(temp, 'nested'), { recursive: true });
  writeFileSync(join(temp, 'direct.txt'), 'in the temporary folder');
  writeFileSync(join(temp, 'nested', 'deep.txt'), 'one level down');
  symlinkSync(secret, join(temp, 'link.txt'));
});
after(async () => {
  await session?.close();
});

test('the page writes and reads the store', async () => {
  const result = await session.execute(`
    const rid = await window.__VXL__.invoke('plugin:store|load', { path: 'settings.json' });
    await window.__VXL__.invoke('plugin:store|set', { rid, key: 'theme', value: { value: 'dark' } });
    const again = await window.__VXL__.invoke('plugin:store|load', { path: 'settings.json' });
    const got = await window.__VXL__.invoke('plugin:store|get', { rid: again, key: 'theme' });
    const seen = await window.__VXL__.invoke('plugin:store|get', { rid, key: 'tool_setup_seen' });
    return { same: rid === again, got, seen };
  `);
  assert.equal(result.err, undefined);
  assert.equal(result.ok.same, true);
  assert.deepEqual(result.ok.got, { exists: true, value: { value: 'dark' } });
  assert.deepEqual(result.ok.seen, { exists: true, value: { value: true } });
});

test('files outside every scope cannot be read, also through .. or a link', async () => {
  const read = (path) => session.invoke('plugin:fs|read_text_file', { path });
  assert.deepEqual(await read(join(temp, 'direct.txt')), { ok: 'in the temporary folder' });
  for (const path of [secret, join(temp, 'nested', 'deep.txt'), join(temp, '..', '..', 'home'),
    `${temp}/../${temp.split('/').pop()}/../../${outside.split('/').slice(-2).join('/')}/secret.txt`, join(temp, 'link.txt')]) {
    const answer = await read(path);
    assert.ok(answer.err, `${path} must be refused`);
    assert.match(answer.err, /forbidden path|No such file/);
  }
  const bytes = await session.execute(`
    const url = 'vxl://localhost/__vxl/fs/read_file?args=' + encodeURIComponent(JSON.stringify({ path: args[0] }));
    const res = await fetch(url, { headers: { 'X-Vxl-Key': window.__VXL__.invokeKey } });
    return { status: res.status, type: res.headers.get('content-type'), text: await res.text() };
  `, secret);
  assert.equal(bytes.ok.status, 403);
});

test('a file picked through the dialog can be read, its neighbour cannot', async () => {
  const chosen = await session.invoke('plugin:dialog|open', { title: 'Pick' });
  assert.deepEqual(chosen, { ok: picked });
  const text = await session.execute(`
    const url = 'vxl://localhost/__vxl/fs/read_file?args=' + encodeURIComponent(JSON.stringify({ path: args[0] }));
    const res = await fetch(url, { headers: { 'X-Vxl-Key': window.__VXL__.invokeKey } });
    return { status: res.status, type: res.headers.get('content-type'), text: await res.text() };
  `, picked);
  assert.deepEqual(text.ok, { status: 200, type: 'application/octet-stream', text: 'picked by the user' });
  const neighbour = await session.invoke('plugin:fs|read_text_file', { path: secret });
  assert.match(neighbour.err, /forbidden path/);
});

// WebKit's own dialog would not read the queue: the page would wait for a click that never comes.
test('the page’s alerts and confirmations are the program’s dialogs, answered from the queue', async () => {
  appendFileSync(answers, '0\n1\n0\n');
  // Asked outside the test's script: a dialog open during a WebDriver script ends that script.
  await session.value(`setTimeout(() => {
    const answers = [window.confirm('Keep going?'), window.confirm('Really?')];
    window.alert('Done.');
    window.seenAnswers = answers;
  }, 300);`);
  // While a dialog is open the page cannot answer WebDriver; the queue answers within moments.
  await sleep(1500);
  const seen = await waitFor('the answers', async () => (await session.execute('return window.seenAnswers ?? null;'))?.ok);
  assert.deepEqual(seen, [true, false]);
});

// One translation out of each language's table, as a sign that the table is in a script.
const tableSigns = Object.fromEntries(
  readdirSync(locales).map((file) => [`the ${file} table`, JSON.parse(readFileSync(join(locales, file), 'utf8'))['System default']]),
);
// Signs of what else the empty main window does not draw: the Deflate reader, the conversion
// route table, the editor, the output panel, the trim tool and the missing-tools prompt.
const routeTable = JSON.parse(readFileSync(join(frontendSrc, 'tools/toolRouteTable.json'), 'utf8'));
const viewSigns = {
  'the Deflate reader': 'incorrect header check',
  'the route table': routeTable.routes[0].pairs.split(' ').slice(0, 3).join(' '),
  'the editor': 'Before and after comparison',
  'the output panel': 'data-output-preview',
  'the trim tool': 'data-trim-tool',
  'the missing-tools prompt': '{conversion} needs {programs}',
};

// The names of the signs found in the scripts `urls` (an expression in the page).
const signsIn = async (urls, signs) =>
  (
    await session.execute(
      `const urls = ${urls};
      const texts = await Promise.all(urls.map(async (url) => (await fetch(url)).text()));
      return Object.entries(args[0]).filter(([, sign]) => texts.some((text) => text.includes(sign))).map(([name]) => name);`,
      signs,
    )
  ).ok;
// The scripts the main window had asked for by its first frame (its entry and the chunks its
// screen imports, which the page announces as module preloads), and those it has asked for now.
const firstScripts = 'window.__VXL_TEST__.firstFrameScripts';
const scriptsNow = `[...document.querySelectorAll('script[src], link[rel="modulepreload"]')].map((e) => e.src || e.href)`;

test('the page paints first without the translation tables or the views it does not draw, and loads those views after', async () => {
  await waitFor('the first frame', () => session.value('return window.__VXL_TEST__?.firstFrameScripts ?? null;'));
  assert.equal(Object.keys(tableSigns).length, 9);
  assert.deepEqual(await signsIn(firstScripts, { ...tableSigns, ...viewSigns }), []);
  // Then the views load, without a file being picked.
  await waitFor('the views after the first paint', async () =>
    (await signsIn(scriptsNow, viewSigns)).length === Object.keys(viewSigns).length ? true : null,
  );
  assert.deepEqual(await signsIn(scriptsNow, tableSigns), []);
});

test('the page loads the translation table language.json switches to', async () => {
  const before = await session.execute('return document.body.innerText;');
  assert.match(before.ok, /Drag 'n' drop files here/);
  const after = await session.execute(`
    const rid = await window.__VXL__.invoke('plugin:store|load', { path: 'language.json' });
    await window.__VXL__.invoke('plugin:store|set', { rid, key: 'preference', value: 'de' });
    for (let i = 0; i < 50; i += 1) {
      if (document.body.innerText.includes('Dateien hierher ziehen')) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    return document.body.innerText;
  `);
  assert.match(after.ok, /Dateien hierher ziehen/);
});
