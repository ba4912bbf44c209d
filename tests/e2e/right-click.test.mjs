// The right-click menu from outside, in a private HOME: the setup window opened from the
// converter registers the menu the page describes, the file managers' menus appear, a KDE
// service menu and a Nemo action read the way those file managers read them, the service
// menu's Exec line converts a file beside itself, and --unregister-shell takes everything away.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Session, generateMedia, sleep, waitFor, scaled } from './harness.mjs';

const program = process.env.VXL_PROGRAM;
const buildDir = process.env.VXL_BUILD_DIR ?? '.';
let session;
let mainHandle;

// A Desktop Entry file as its readers see it: groups of unescaped key values.
function readDesktopFile(path) {
  const groups = {};
  let group = null;
  for (const line of readFileSync(path, 'utf8').split('\n')) {
    if (line.startsWith('[') && line.endsWith(']')) groups[(group = line.slice(1, -1))] = {};
    else if (group && line.includes('=')) {
      const at = line.indexOf('=');
      groups[group][line.slice(0, at)] = line
        .slice(at + 1)
        .replace(/\\(.)/g, (_, c) => ({ s: ' ', n: '\n', t: '\t', r: '\r', '\\': '\\', ';': '\\;' })[c] ?? `\\${c}`);
    }
  }
  return groups;
}

// An Exec value split into arguments by the Desktop Entry rules, %F replaced by the files.
function execArguments(exec, files) {
  const out = [];
  let current = null;
  let quoted = false;
  for (let i = 0; i < exec.length; i += 1) {
    const c = exec[i];
    if (quoted) {
      if (c === '\\' && '"`$\\'.includes(exec[i + 1])) current += exec[(i += 1)];
      else if (c === '"') quoted = false;
      else current += c;
    } else if (c === '"') {
      quoted = true;
      current ??= '';
    } else if (c === ' ') {
      if (current !== null) out.push(current);
      current = null;
    } else current = (current ?? '') + c;
  }
  if (current !== null) out.push(current);
  return out.flatMap((arg) => (arg === '%F' ? files : [arg.replaceAll('%%', '%')]));
}

const menus = () => join(session.dirs.data, 'kio/servicemenus');
const actions = () => join(session.dirs.data, 'nemo/actions');
const extensions = () => join(session.dirs.data, 'nautilus-python/extensions');
const here = new URL('.', import.meta.url).pathname;

// The entries Nautilus shows for a selection, read from the rendered extension through the
// Nautilus typelib; with `activate`, that entry is clicked and the started command waited for.
function nautilusMenu(files, { activate, until } = {}) {
  const args = [join(here, 'nautilus_menu.py'), ...(activate ? ['--activate', activate] : []), ...(until ? ['--until', until] : []), join(extensions(), 'vextrel.py'), ...files];
  const r = spawnSync('/usr/bin/python3', args, { env: session.env, encoding: 'utf8', timeout: scaled(120000) });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout.split('\n').filter(Boolean);
}
const registry = () => JSON.parse(readFileSync(join(session.appData, 'registry.json'), 'utf8'));
const keyNames = (key) => [key.name, ...key.keys.flatMap(keyNames)];

// The page's own description, sent with ensure_shell_menu from the page; `visibility` as the
// settings store keeps the menu's check boxes.
const ensureFromPage = (interactive, visibility) =>
  session.value(
    `const menu = await window.__VXL_TEST__.shellMenu([], arguments[1] ?? undefined);
    if (menu.targets.png[0].length !== 2) throw new Error('targets are [format, missing tools] pairs');
    return window.__VXL__.invoke('ensure_shell_menu', { menu, interactive: arguments[0] });`,
    interactive,
    visibility ?? null,
  );

const heading = () => session.value('return document.querySelector("h1")?.textContent ?? null;');

before(async () => {
  session = await Session.start();
  mainHandle = await session.request('GET', `/session/${session.id}/window`);
});
after(async () => session?.close());

test('ensure_shell_menu from the page writes the key tree and the file managers\' menus', async () => {
  // The description stays in the page: a value this large crawls through WebDriver.
  const answer = await ensureFromPage(false);
  assert.deepEqual(
    { ...answer, places: answer.places.map((place) => place.fileManager) },
    { platform: 'linux', supported: true, enabled: true, reason: null, places: ['KDE', 'Nemo', 'Nautilus'] },
  );
  assert.equal(answer.places[2].folder, extensions());
  const names = keyNames(registry().root);
  assert.ok(names.includes('Vextrel.Convert') && names.includes('Vextrel.Compress') && names.includes('RightClick'));
  for (const folder of [menus(), actions(), extensions()]) assert.ok(readdirSync(folder).length > 0, folder);
});

test('the setup window opens once from the converter, shows the menu connected, and reconnects it', { timeout: scaled(120000) }, async () => {
  assert.deepEqual(await session.invoke('open_shell_menu_repair'), { ok: null });
  const setup = await session.windowHandle('right-click-setup');
  await session.request('POST', `/session/${session.id}/window`, { handle: mainHandle });
  assert.deepEqual(await session.invoke('open_shell_menu_repair'), { ok: null });
  assert.equal((await session.request('GET', `/session/${session.id}/window/handles`)).length, 2);

  await session.request('POST', `/session/${session.id}/window`, { handle: setup });
  await session.waitForBridge();
  assert.deepEqual(await session.invoke('open_shell_menu_repair'), { err: 'Open right-click setup from the app' });
  assert.equal(await session.value('return window.innerWidth;'), 420);
  await waitFor('the connected status', async () => (await heading()) === 'Right-click menu connected', 300);
  assert.deepEqual(await session.value(`return [...document.querySelectorAll('button')].map((b) => b.textContent);`), ['Done']);
  await sleep(500);  // the button's colour transition from its disabled look
  writeFileSync(join(buildDir, 'right-click-setup.png'), await session.screenshot());

  // Taken away behind its back, the screen sees it within its 3 s poll and offers to reconnect.
  assert.equal((await session.invoke('set_shell_menu', { enabled: false, menu: null })).ok.enabled, false);
  await waitFor('the disconnected status', async () => (await heading()) === 'Reconnect the right-click menu', 100);
  assert.deepEqual(await session.value(`return [...document.querySelectorAll('button')].map((b) => b.textContent);`), ['Reconnect', 'Not now']);
  await session.value(`[...document.querySelectorAll('button')].find((b) => b.textContent === 'Reconnect').click();`);
  // The screen's description needs the installed tools; where detection is not built yet the
  // screen shows that sentence and the menu stays away.
  const detection = await session.invoke('installed_tools', { refresh: false });
  if (detection.err !== undefined) {
    const alert = () => session.value('return document.querySelector("[role=alert]")?.textContent ?? null;');
    assert.equal(await waitFor('the failure text', alert, 300), detection.err);
    assert.equal((await ensureFromPage(true)).enabled, true);
  } else {
    await waitFor('the connected status', async () => (await heading()) === 'Right-click menu connected', 300);
  }
  await session.request('POST', `/session/${session.id}/window`, { handle: mainHandle });
});

test('a KDE service menu and a Nemo action read like their file managers read them', async () => {
  // The converter window registers the menu itself too (at start and when the tools change);
  // registrations take turns, so this one ends with the full description rendered.
  await ensureFromPage(false);
  const png = readDesktopFile(join(menus(), 'vextrel-convert-png.desktop'));
  const entry = png['Desktop Entry'];
  assert.equal(entry.MimeType, 'image/png;');
  assert.equal(entry['X-KDE-Submenu'], 'Convert to');
  assert.ok(statSync(join(menus(), 'vextrel-convert-png.desktop')).mode & 0o100, 'a service menu must be executable');
  const order = entry.Actions.split(';').filter(Boolean);
  // The popular group (ranked over every source's recommendations) comes before the first
  // separator; png's own first recommendation is in it.
  const popular = order.slice(0, order.indexOf('_SEPARATOR_')).map((action) => png[`Desktop Action ${action}`].Name);
  assert.ok(popular.some((name) => /^JPG( \(needs [^)]+\))?$/.test(name)), popular.join(', '));
  assert.equal(order.at(-2), '_SEPARATOR_');
  assert.equal(png[`Desktop Action ${order.at(-1)}`].Name, 'Open in Vextrel…');
  assert.deepEqual(execArguments(png[`Desktop Action ${order.at(-1)}`].Exec, ['/x y.png']), [program, '--vxl-open', '--', '/x y.png']);

  // One Nemo action per entry, shared by every extension that has it at the same place.
  const jpg = readdirSync(actions()).find((name) => {
    const action = readDesktopFile(join(actions(), name))['Nemo Action'];
    return action.Extensions.split(';').includes('png') && /^Convert to JPG( \(needs [^)]+\))?$/.test(action.Name);
  });
  assert.ok(jpg, 'a Nemo action converting png files to JPG');
  const nemo = readDesktopFile(join(actions(), jpg))['Nemo Action'];
  assert.ok(nemo.Extensions.split(';').filter(Boolean).length > 1, `shared by the sources that list it: ${nemo.Extensions}`);
  assert.deepEqual(execArguments(nemo.Exec, ['/a.png']), [program, '--vxl-convert', 'jpg', '--', '/a.png']);
  const compress = readDesktopFile(join(actions(), 'vextrel-compress-1_balanced.nemo_action'))['Nemo Action'];
  assert.equal(compress.Name, 'Compress: Balanced (recommended)');
});

// What each file manager shows for a file of one type: KDE the type's whole cascade with its
// separator, Nemo (flat) the popular group and the open entry, Nautilus the whole cascade,
// nested, without separators; none of them another type's targets.
test('each file manager shows a file only the targets of its own type, the popular ones first', async () => {
  await ensureFromPage(false);
  const shown = {};
  for (const [extension, mime] of [['jpg', 'image/jpeg'], ['mp4', 'video/mp4'], ['pdf', 'application/pdf']]) {
    const kde = readDesktopFile(join(menus(), `vextrel-convert-${extension}.desktop`));
    assert.equal(kde['Desktop Entry'].MimeType, `${mime};`);
    const order = kde['Desktop Entry'].Actions.split(';').filter(Boolean);
    const names = order.map((action) => (action === '_SEPARATOR_' ? '--' : kde[`Desktop Action ${action}`].Name));
    const targets = names.filter((name) => name !== '--');
    const popular = names.slice(0, names.indexOf('--'));
    assert.ok(popular.length > 0 && popular.length < targets.length - 1, `${extension}: ${names.join(', ')}`);
    assert.ok(targets.every((name) => !name.includes('_')), `labelled as the format picker does: ${targets.join(', ')}`);

    const nemo = readdirSync(actions())
      .map((name) => readDesktopFile(join(actions(), name))['Nemo Action'])
      .filter((action) => action.Extensions.split(';').includes(extension) && action.Exec.match(/--vxl-(convert|open) /))
      .map((action) => action.Name.replace(/^Convert to /, ''));
    assert.deepEqual(nemo.sort(), [...popular, 'Open in Vextrel…'].sort(), extension);

    const file = join(session.dirs.root, `a b.${extension}`);
    const nautilus = nautilusMenu([file]);
    assert.deepEqual(nautilus.filter((line) => line.startsWith('Convert to/') && line !== 'Convert to/').map((line) => line.slice(11)), targets, extension);
    shown[extension] = { kde: targets.length, nemo: nemo.length, nautilus: nautilus.length, popular: popular.length };
    // The same file in a different letter case, two of a type, and a mixed selection.
    assert.deepEqual(nautilusMenu([join(session.dirs.root, `B.${extension.toUpperCase()}`), file]), nautilus);
  }
  assert.deepEqual(nautilusMenu([join(session.dirs.root, 'a.jpg'), join(session.dirs.root, 'a.pdf')]), []);
  console.log('entries per file type (convert targets in KDE, convert rows in Nemo, Nautilus lines):', JSON.stringify(shown));
});

test('Crop and Trim reach the file managers for the formats that have them, as their boxes say', async () => {
  await ensureFromPage(false);
  // KDE: an entry of its own beside the cascades, for the sources the editor crops or trims.
  const crop = readDesktopFile(join(menus(), 'vextrel-crop-png.desktop'));
  assert.equal(crop['Desktop Entry']['X-KDE-Submenu'], undefined);
  const [action] = crop['Desktop Entry'].Actions.split(';').filter(Boolean);
  assert.equal(crop[`Desktop Action ${action}`].Name, 'Crop');
  assert.deepEqual(execArguments(crop[`Desktop Action ${action}`].Exec, ['/a b.png']), [program, '--vxl-crop', '--', '/a b.png']);
  assert.ok(existsSync(join(menus(), 'vextrel-trim-mp4.desktop')) && existsSync(join(menus(), 'vextrel-crop-mp4.desktop')));
  assert.equal(existsSync(join(menus(), 'vextrel-trim-png.desktop')), false, 'a still picture has no length to trim');
  const trim = readDesktopFile(join(actions(), 'vextrel-trim.nemo_action'))['Nemo Action'];
  assert.equal(trim.Name, 'Trim');
  const trimmed = trim.Extensions.split(';');
  assert.ok(trimmed.includes('mp3') && trimmed.includes('mp4') && !trimmed.includes('png'), trim.Extensions);
  assert.deepEqual(execArguments(trim.Exec, ['/a.mp3']), [program, '--vxl-trim', '--', '/a.mp3']);
  assert.ok(nautilusMenu([join(session.dirs.root, 'a.png')]).includes('Crop'));
  assert.ok(nautilusMenu([join(session.dirs.root, 'a.mp4')]).includes('Trim'));
  assert.ok(!nautilusMenu([join(session.dirs.root, 'a.png')]).includes('Trim'));

  // Unticked, Crop leaves every menu and Trim stays.
  assert.equal((await ensureFromPage(false, { crop: false })).enabled, true);
  assert.equal(existsSync(join(menus(), 'vextrel-crop-png.desktop')), false);
  assert.equal(existsSync(join(actions(), 'vextrel-crop.nemo_action')), false);
  assert.deepEqual(
    nautilusMenu([join(session.dirs.root, 'a.mp4')]).filter((name) => name === 'Crop' || name === 'Trim'),
    ['Trim'],
  );
  await ensureFromPage(false);
});

test('menu files deleted by the user show as disconnected and come back with the same menu', async () => {
  const before = readFileSync(join(extensions(), 'vextrel.py'), 'utf8');
  rmSync(join(extensions(), 'vextrel.py'));
  assert.equal((await session.invoke('shell_menu_status')).ok.enabled, false);
  assert.equal((await ensureFromPage(false)).enabled, true);
  assert.equal(readFileSync(join(extensions(), 'vextrel.py'), 'utf8'), before);
});

test('the service menu’s Exec line converts a file beside itself', { timeout: scaled(240000) }, async () => {
  const folder = join(session.dirs.root, 'my files');
  mkdirSync(folder);
  const source = generateMedia(folder, 'tone.wav', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=1');
  const wav = readdirSync(menus()).find((name) => /^vextrel-convert-wav\.desktop$/.test(name));
  assert.ok(wav, 'a convert menu for wav files');
  const groups = readDesktopFile(join(menus(), wav));
  const mp3 = Object.values(groups).find((g) => g.Exec?.includes('--vxl-convert mp3'));
  assert.match(mp3.Name, /^MP3/);
  const [binary, ...args] = execArguments(mp3.Exec, [source]);
  const run = spawn(binary, args, { env: session.env, stdio: 'ignore' });
  const code = await new Promise((resolve) => run.on('exit', resolve));
  assert.equal(code, 0);
  await waitFor('the converted file', () => existsSync(join(folder, 'tone.mp3')) && statSync(join(folder, 'tone.mp3')).size > 0, 900);

  // Nautilus's entry starts the program with the file as one argument, whatever its name holds.
  const odd = generateMedia(folder, "it's \"odd\" $(x) ; b.wav", '-f', 'lavfi', '-i', 'sine=frequency=550:duration=1');
  const made = join(folder, "it's \"odd\" $(x) ; b.mp3");
  const entry = nautilusMenu([odd]).find((line) => /^Convert to\/MP3( \(needs [^)]+\))?$/.test(line));
  assert.ok(entry, 'Nautilus offers MP3 for a wav file');
  nautilusMenu([odd], { activate: entry, until: made });
  await waitFor('the file converted from Nautilus', () => existsSync(made) && statSync(made).size > 0, 900);
});

test('--unregister-shell ends with 0 and leaves no menu file and no key', async () => {
  // As an uninstaller runs it: with the program closed, whose converter window would otherwise
  // register the menu again when its tools change.
  await session.close();
  const r = spawnSync(program, ['--unregister-shell'], { env: session.env, encoding: 'utf8', timeout: scaled(30000) });
  assert.equal(r.status, 0, r.stderr);
  for (const folder of [menus(), actions(), extensions()])
    assert.deepEqual(existsSync(folder) ? readdirSync(folder) : [], [], folder);
  const names = keyNames(registry().root);
  assert.deepEqual(names.filter((n) => n.startsWith('Vextrel.') || n === 'RightClick'), [], JSON.stringify(registry()));
  assert.equal(existsSync(join(session.appData, 'shell-menu-files.json')), false);
});
