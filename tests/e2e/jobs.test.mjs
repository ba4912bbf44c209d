// Conversion jobs and the tool runner from the main window's page: the binder's text for a
// missing conversion id, the version checks, a real FFmpeg run whose log lines arrive before
// its answer, the sentence for a program that cannot start, and a window closed during a long
// run ending its tool.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { ffmpegsRunningUnder, generateMedia, Session, sleep, scaled } from './harness.mjs';

const scratch = mkdtempSync(join(tmpdir(), 'vxl-jobs-'));
// Where the program keeps its conversions' files, the only place besides the folders a user
// handed over that a tool run may write.
const privateTemp = () => join(session.dirs.tmp, `vextrel-${process.getuid()}`);
const ffmpegsRunning = () => ffmpegsRunningUnder(privateTemp());
const hasFfmpeg = spawnSync('ffmpeg', ['-version']).status === 0;

const generate = (name, ...args) => generateMedia(scratch, name, ...args);

let session;
before(async () => {
  session = await Session.start();
});
after(async () => {
  await session?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test('begin_conversion without conversionId is refused with the binder text', async () => {
  const answer = await session.invoke('begin_conversion', {});
  assert.equal(answer.err,
    'invalid args `conversionId` for command `begin_conversion`: command begin_conversion missing required key conversionId');
});

// Each check answers the installed tool's version line in its own sentence, or the failure
// sentence that names the missing program.
test('the version checks answer with their sentences', async () => {
  const has = (program, ...args) => spawnSync(program, args).status === 0;
  const tools = await session.invoke('check_ffmpeg_and_pandoc', {});
  if (hasFfmpeg && has('pandoc', '--version') && (has('magick', '--version') || has('convert', '-version'))) {
    assert.match(tools.ok ?? '', /^FFmpeg: ffmpeg version \S+.*; Pandoc: pandoc \d\S*; Magick Version: ImageMagick \d/, JSON.stringify(tools));
  } else {
    assert.match(tools.err ?? '', /^(FFmpeg|Pandoc|Magick) check failed: /, JSON.stringify(tools));
  }
  const office = await session.invoke('check_libreoffice', {});
  if (existsSync('/usr/lib/libreoffice/program/soffice') || has('soffice', '--version')) {
    assert.match(office.ok ?? '', /^Libreoffice: LibreOffice \d/, JSON.stringify(office));
  } else {
    assert.match(office.err ?? '', /^Libreoffice check failed: Could not spawn 'soffice': .*\(os error 2\)$/, JSON.stringify(office));
  }
  const tex = await session.invoke('check_tex', {});
  if (has('pdflatex', '--version')) {
    assert.match(tex.ok ?? '', /^TeX\/LaTeX: pdfTeX \d/, JSON.stringify(tex));
  } else {
    assert.equal(tex.err, 'Could not spawn pdflatex: No such file or directory (os error 2)');
  }
});

test('call_local_tool converts a WAV to MP3 with its log lines before the answer', { skip: !hasFfmpeg && 'no ffmpeg' }, async () => {
  const wav = generate('tone.wav', '-f', 'lavfi', '-i', 'sine=duration=1');
  const mp3 = join(privateTemp(), 'tone.mp3');
  const result = await session.execute(`
    const id = crypto.randomUUID();
    const seen = [];
    const stop = window.__VXL__.listen('ffmpeg-log', () => seen.push('line'));
    await window.__VXL__.invoke('begin_conversion', { conversionId: id });
    await window.__VXL__.invoke('call_local_tool', {
      tool: 'ffmpeg', args: ['-y', '-i', args[0], args[1]], manualToolPath: '', conversionId: id,
    }).then(() => seen.push('answer'));
    stop();
    await window.__VXL__.invoke('finish_conversion', { conversionId: id });
    return seen;
  `, wav, mp3);
  assert.equal(result.err, undefined);
  assert.ok(result.ok.length > 1, 'log lines arrived');
  assert.equal(result.ok.at(-1), 'answer');
  assert.equal(result.ok.indexOf('answer'), result.ok.length - 1);
});

test('a chosen program that cannot start is named with its system error', async () => {
  const missing = join(scratch, 'no-such-ffmpeg');
  const answer = await session.execute(`
    const rid = await window.__VXL__.invoke('plugin:store|load', { path: 'settings.json' });
    await window.__VXL__.invoke('plugin:store|set', { rid, key: 'ffmpeg_install_location', value: { value: args[0] } });
    const answer = await window.__VXL__.invoke('call_local_tool', { tool: 'ffmpeg', args: ['-version'], manualToolPath: args[0] })
      .then((ok) => ({ ok }), (err) => ({ err: String(err?.message ?? err) }));
    await window.__VXL__.invoke('plugin:store|delete', { rid, key: 'ffmpeg_install_location' });
    return answer;
  `, missing);
  assert.match(answer.ok?.err ?? JSON.stringify(answer), /^Error calling ffmpeg: .*\(os error 2\)$/);
});

test('closing a window during a long FFmpeg run ends it', { skip: !hasFfmpeg && 'no ffmpeg' }, async () => {
  await session.invoke('test_open_window', { label: 'quick', title: 'Quick' });
  const main = await session.request('GET', `/session/${session.id}/window`);
  let handles = [];
  for (let i = 0; i < scaled(50) && handles.length < 2; i += 1) {
    handles = await session.request('GET', `/session/${session.id}/window/handles`);
    if (handles.length < 2) await sleep(100);
  }
  const quick = handles.find((h) => h !== main);
  await session.request('POST', `/session/${session.id}/window`, { handle: quick });
  await session.waitForBridge();
  await session.execute(`
    const id = crypto.randomUUID();
    await window.__VXL__.invoke('begin_conversion', { conversionId: id });
    window.__VXL__.invoke('call_local_tool', {
      tool: 'ffmpeg', args: ['-y', '-re', '-f', 'lavfi', '-i', 'sine=duration=60', args[0]], manualToolPath: '', conversionId: id,
    }).catch(() => {});
    return id;
  `, join(privateTemp(), 'long.wav'));
  for (let i = 0; i < scaled(100) && ffmpegsRunning() === 0; i += 1) await sleep(100);
  assert.equal(ffmpegsRunning(), 1);
  // Converter windows may close themselves; the close goes through the window-event hook.
  await session.execute(`window.__VXL__.invoke('plugin:window|close', {}); return null;`).catch(() => {});
  for (let i = 0; i < scaled(50) && ffmpegsRunning() > 0; i += 1) await sleep(100);
  assert.equal(ffmpegsRunning(), 0);
  await session.request('POST', `/session/${session.id}/window`, { handle: main });
});
