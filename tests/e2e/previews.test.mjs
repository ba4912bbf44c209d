// The editor services in the real program with the system's FFmpeg: the main window's
// source-aware defaults read the source's header and the encoders' pixel formats (a 24-bit
// FLAC stays 24-bit, a WebM with alpha keeps it), and the crop editor's metadata of a dropped,
// rotated video comes with an upright poster that the window may load; TIFF, PCX and TGA sources
// show on the Before side, decoded by the page.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { generateMedia, Session, waitFor } from './harness.mjs';

const scratch = mkdtempSync(join(tmpdir(), 'vxl-previews-'));
const hasFfmpeg = spawnSync('ffmpeg', ['-version']).status === 0 && spawnSync('ffprobe', ['-version']).status === 0;
const skip = !hasFfmpeg && 'no ffmpeg on this machine';
const generate = (name, ...args) => generateMedia(scratch, name, ...args);

function stream(path, entries) {
  const run = spawnSync('ffprobe', ['-v', 'error', '-select_streams', '0', '-show_entries', entries, '-of', 'json', path]);
  assert.equal(run.status, 0, run.stderr?.toString());
  return JSON.parse(run.stdout.toString()).streams[0];
}

// As a user's drop would, the sources join the window's file scope first: the settings read
// them through the file component.
async function convert(session, request) {
  assert.deepEqual(await session.invoke('test_drop_paths', { label: 'main', paths: request.paths }), { ok: null });
  return session.convert(request);
}

let session;

before(async () => {
  if (!hasFfmpeg) return;
  session = await Session.start();
  await session.waitForBridge();
});

after(async () => {
  await session?.close();
  rmSync(scratch, { recursive: true, force: true });
});

test('a 24-bit FLAC source converts to FLAC at 24 bits', { skip }, async () => {
  const flac = generate('deep.flac', '-f', 'lavfi', '-i', 'sine=frequency=440', '-t', '1', '-sample_fmt', 's32', '-bits_per_raw_sample', '24');
  const answer = await convert(session, { paths: [flac], target: 'flac' });
  assert.deepEqual(answer.log.filter((line) => line.startsWith('Source details unavailable')), []);
  const out = stream(answer.outcomes[0].output.tempFilePath, 'stream=sample_fmt,bits_per_raw_sample');
  assert.deepEqual([out.sample_fmt, out.bits_per_raw_sample], ['s32', '24']);
});

test('a yuva420p WebM source keeps its alpha plane', { skip }, async () => {
  const webm = generate('alpha.webm', '-f', 'lavfi', '-i', 'color=c=red@0.5:s=64x48:r=10,format=yuva420p', '-t', '1', '-c:v', 'libvpx-vp9', '-pix_fmt', 'yuva420p');
  const answer = await convert(session, { paths: [webm], target: 'webm' });
  assert.deepEqual(answer.log.filter((line) => line.startsWith('Source details unavailable')), []);
  const command = answer.log.find((line) => line.startsWith('Local FFmpeg command:'));
  assert.match(command ?? '', /-pix_fmt yuva420p/, answer.log.join('\n'));
  const out = stream(answer.outcomes[0].output.tempFilePath, 'stream=codec_name:stream_tags=alpha_mode');
  assert.equal(out.codec_name, 'vp9');
  assert.equal(out.tags?.alpha_mode ?? out.tags?.ALPHA_MODE, '1');
});

test('the crop editor gets the metadata and an upright poster of a dropped rotated video', { skip }, async () => {
  const plain = generate('plain.mp4', '-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=25', '-t', '1', '-c:v', 'libx264', '-pix_fmt', 'yuv420p');
  const rotated = generate('rotated.mp4', '-i', plain, '-c', 'copy', '-metadata:s:v:0', 'rotate=90');
  assert.deepEqual(await session.invoke('test_drop_paths', { label: 'main', paths: [rotated] }), { ok: null });
  // The answer as the page's own JSON text: the driver's object transport does not keep key order.
  const answer = await session.execute(
    'return JSON.stringify(await window.__VXL__.invoke("quick_editor_metadata", args[0]));',
    { files: [rotated], temporal: [true], video: [true], mode: 'crop' },
  );
  assert.equal(answer.err, undefined, answer.err);
  const [info] = JSON.parse(answer.ok);
  assert.deepEqual(Object.keys(info), ['duration', 'frameRate', 'height', 'poster', 'temporal', 'video', 'width']);
  assert.deepEqual([info.duration, info.frameRate, info.width, info.height], [1, 25, 48, 64]);
  assert.ok(existsSync(info.poster), info.poster);
  const png = readFileSync(info.poster);
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [48, 64]);
  // Its own preview file comes back to the editor commands; another window's label does not.
  const again = await session.invoke('quick_editor_poster', { path: info.poster, position: 0 });
  assert.equal(again.err, undefined, again.err);
  assert.notEqual(again.ok, info.poster);
  // A program chosen in the settings that is gone answers the system's sentence; one the settings
  // do not name is not run.
  const missing = join(scratch, 'no-such-ffmpeg');
  const answers = await session.value(`
    const call = (manualToolPath) => window.__VXL__.invoke('video_encoder_pixel_formats', { manualToolPath })
      .then(() => 'ran', (error) => String(error?.message ?? error));
    const unnamed = await call('/bin/sh');
    const rid = await window.__VXL__.invoke('plugin:store|load', { path: 'settings.json' });
    await window.__VXL__.invoke('plugin:store|set', { rid, key: 'ffmpeg_install_location', value: { value: args[0] } });
    const gone = await call(args[0]);
    await window.__VXL__.invoke('plugin:store|delete', { rid, key: 'ffmpeg_install_location' });
    return [unnamed, gone];
  `, missing);
  assert.deepEqual(answers, [
    'ffmpeg runs only from where Vextrel found it or from the program chosen for it in the settings',
    'No such file or directory (os error 2)',
  ]);
});

test('TIFF, PCX and TGA sources show on the Before side', { skip }, async () => {
  const sources = [
    generate('lzw.tiff', '-f', 'lavfi', '-i', 'testsrc2=size=64x48', '-frames:v', '1', '-pix_fmt', 'rgb24', '-compression_algo', 'lzw'),
    generate('picture.pcx', '-f', 'lavfi', '-i', 'testsrc2=size=64x48', '-frames:v', '1', '-pix_fmt', 'rgb24'),
    generate('picture.tga', '-f', 'lavfi', '-i', 'testsrc2=size=64x48', '-frames:v', '1', '-pix_fmt', 'bgr24'),
  ];
  for (const source of sources) {
    await session.dropFiles([source]);
    const shown = await waitFor(`the Before side of ${source}`, () =>
      session.value(`const img = document.querySelector('img[data-testid=preview-media]');
        if (document.body.textContent.includes('This format cannot be displayed by this browser.')) return 'not shown';
        return img?.complete && img.naturalWidth > 0 ? [img.src.slice(0, 5), img.naturalWidth, img.naturalHeight] : null;`),
    );
    assert.deepEqual(shown, ['blob:', 64, 48], source);
  }
});
