// The conversion sweep: a small corpus made here with Debian's tools, every target the main
// window's format picker offers for each source converted through the engine's test entry, and
// every output judged by tools of its own kind (identify, rsvg-convert, ffprobe with a whole
// decode, pdfinfo/pdftotext, unzip, pandoc) by its pixel size, colour, length, a sound's tags
// and the source's words in their order.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { sleep, waitFor } from './harness.mjs';

export function run(program, args, options = {}) {
  const r = spawnSync(program, args, { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024, ...options });
  if (r.status !== 0) throw new Error(`${program} ${args.join(' ')}: ${r.stderr || r.error?.message}`);
  return r.stdout;
}
const tried = (program, args, options = {}) => spawnSync(program, args, { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024, ...options });
const has = (program) => tried('sh', ['-c', `command -v ${program}`]).status === 0;

// ---------------------------------------------------------------- the corpus

// A Baseline JPEG with an EXIF block saying it is stored turned (6: shown turned a quarter right).
function withOrientation(jpeg, orientation) {
  const ifd = Buffer.alloc(26);
  ifd.write('II*\0', 0, 'latin1');
  ifd.writeUInt32LE(8, 4);
  ifd.writeUInt16LE(1, 8);
  ifd.writeUInt16LE(0x0112, 10);
  ifd.writeUInt16LE(3, 12);
  ifd.writeUInt32LE(1, 14);
  ifd.writeUInt16LE(orientation, 18);
  const payload = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), ifd]);
  const header = Buffer.from([0xff, 0xe1, (payload.length + 2) >> 8, (payload.length + 2) & 0xff]);
  return Buffer.concat([jpeg.subarray(0, 2), header, payload, jpeg.subarray(2)]);
}

// A DNG of a red-to-blue gradient under an RGGB mosaic: uncompressed 16-bit CFA, identity colour matrix.
function makeDng(path, w = 64, h = 48) {
  const pixels = Buffer.alloc(w * h * 2);
  for (let y = 0; y < h; y += 1)
    for (let x = 0; x < w; x += 1) {
      const r = Math.round(4000 * (1 - x / (w - 1)));
      const b = Math.round((4000 * x) / (w - 1));
      const v = y % 2 === 0 ? (x % 2 === 0 ? r : 1200) : x % 2 === 0 ? 1200 : b;
      pixels.writeUInt16LE(v, (y * w + x) * 2);
    }
  const entries = [];
  const add = (tag, type, values) => {
    let data;
    if (type === 2) data = Buffer.from(`${values}\0`, 'latin1');
    else {
      const size = { 1: 1, 3: 2, 4: 4, 5: 8, 10: 8 }[type];
      data = Buffer.alloc(size * values.length);
      values.forEach((v, i) => {
        if (type === 1) data.writeUInt8(v, i);
        else if (type === 3) data.writeUInt16LE(v, i * 2);
        else if (type === 4) data.writeUInt32LE(v, i * 4);
        else if (type === 5) (data.writeUInt32LE(v[0], i * 8), data.writeUInt32LE(v[1], i * 8 + 4));
        else (data.writeInt32LE(v[0], i * 8), data.writeInt32LE(v[1], i * 8 + 4));
      });
    }
    entries.push({ tag, type, count: type === 2 ? data.length : values.length, data });
  };
  const one = [10000, 10000];
  const zero = [0, 10000];
  add(254, 4, [0]);
  add(256, 4, [w]);
  add(257, 4, [h]);
  add(258, 3, [16]);
  add(259, 3, [1]);
  add(262, 3, [32803]);
  add(271, 2, 'Vextrel');
  add(272, 2, 'Sweep Camera');
  add(273, 4, [0]);
  add(274, 3, [1]);
  add(277, 3, [1]);
  add(278, 4, [h]);
  add(279, 4, [pixels.length]);
  add(284, 3, [1]);
  add(33421, 3, [2, 2]);
  add(33422, 1, [0, 1, 1, 2]);
  add(50706, 1, [1, 4, 0, 0]);
  add(50707, 1, [1, 1, 0, 0]);
  add(50708, 2, 'Vextrel Sweep Camera');
  add(50717, 4, [4095]);
  add(50721, 10, [one, zero, zero, zero, one, zero, zero, zero, one]);
  add(50728, 5, [
    [1, 1],
    [1, 1],
    [1, 1],
  ]);
  add(50778, 3, [21]);
  entries.sort((a, b) => a.tag - b.tag);
  const tableSize = 2 + 12 * entries.length + 4;
  let extra = Buffer.alloc(0);
  const table = Buffer.alloc(tableSize);
  table.writeUInt16LE(entries.length, 0);
  const dataStart = 8 + tableSize;
  let stripAt = -1;
  entries.forEach((e, i) => {
    const at = 2 + i * 12;
    table.writeUInt16LE(e.tag, at);
    table.writeUInt16LE(e.type, at + 2);
    table.writeUInt32LE(e.count, at + 4);
    if (e.tag === 273) stripAt = at + 8;
    if (e.data.length <= 4) e.data.copy(table, at + 8);
    else {
      table.writeUInt32LE(dataStart + extra.length, at + 8);
      extra = Buffer.concat([extra, e.data, Buffer.alloc(e.data.length % 2)]);
    }
  });
  table.writeUInt32LE(dataStart + extra.length, stripAt);
  const head = Buffer.from([0x49, 0x49, 0x2a, 0, 8, 0, 0, 0]);
  writeFileSync(path, Buffer.concat([head, table, extra, pixels]));
}

const WORDS = ['Harbour', 'lanterns', 'Results', 'Summary', 'granite'];
const MARKDOWN = '# Harbour\n\nThe lanterns were lit at dusk.\n\n## Results\n\nEvery lantern stayed on.\n\n## Summary\n\nThe granite pier held.\n';
const GREEN = [127, 204, 51];

/**
 * Makes the corpus in `folder`; answers each source with what its outputs must show: `size`
 * (the picture as shown, W×H), `colour` (its mean RGB), `duration` (seconds), `words` (in order).
 */
export function makeCorpus(folder) {
  mkdirSync(folder, { recursive: true });
  const at = (name) => join(folder, name);
  const im = (...args) => run('convert', args);
  const ff = (name, ...args) => run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args, at(name)]);
  const sources = {};
  const picture = { size: '64x48' };

  im('-size', '64x48', 'gradient:red-blue', at('photo.png'));
  sources['photo.png'] = { ...picture, colour: meanColour(at('photo.png')) };
  im(at('photo.png'), '-quality', '92', at('photo.jpg'));
  sources['photo.jpg'] = { ...picture, colour: meanColour(at('photo.jpg')) };
  writeFileSync(at('turned.jpg'), withOrientation(readFileSync(at('photo.jpg')), 6));
  sources['turned.jpg'] = { size: '48x64', colour: sources['photo.jpg'].colour };
  im(at('photo.png'), '-orient', 'RightTop', at('turned.tiff'));
  sources['turned.tiff'] = { size: '48x64', colour: sources['photo.png'].colour };
  im(at('photo.png'), at('photo.webp'));
  sources['photo.webp'] = { ...picture, colour: sources['photo.png'].colour };
  run('heif-enc', ['-q', '90', '-o', at('photo.heic'), at('photo.png')]);
  sources['photo.heic'] = { ...picture, colour: sources['photo.png'].colour };
  im(at('photo.png'), '-define', 'icon:auto-resize=48', at('icon.ico'));
  sources['icon.ico'] = { size: '48x48', colour: meanColour(`${at('icon.ico')}[0]`) };
  writeFileSync(
    at('drawing.svg'),
    '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="48"><rect width="32" height="48" fill="#ff0000"/><rect x="32" width="32" height="48" fill="#0000ff"/></svg>',
  );
  sources['drawing.svg'] = { ...picture, colour: [128, 0, 128] };
  ff('anim.gif', '-f', 'lavfi', '-i', 'testsrc2=size=120x80:rate=10', '-t', '2');
  sources['anim.gif'] = { size: '120x80', duration: 2, animated: true };
  makeDng(at('shot.dng'));
  sources['shot.dng'] = { ...picture, colour: null, raw: true };

  ff('clip.mp4', '-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=25', '-f', 'lavfi', '-i', 'sine=frequency=440', '-t', '2', '-pix_fmt', 'yuv420p', '-shortest');
  sources['clip.mp4'] = { size: '640x360', duration: 2, video: true };
  for (const ext of ['mkv', 'mov', 'webm']) {
    ff(`clip.${ext}`, '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25', '-f', 'lavfi', '-i', 'sine=frequency=330', '-t', '2', '-pix_fmt', 'yuv420p', '-shortest');
    sources[`clip.${ext}`] = { size: '320x240', duration: 2, video: true };
  }
  ff('tone.wav', '-f', 'lavfi', '-i', 'sine=frequency=440', '-t', '2');
  ff('tone.mp3', '-i', at('tone.wav'));
  ff('tone.flac', '-i', at('tone.wav'));
  for (const ext of ['wav', 'mp3', 'flac']) sources[`tone.${ext}`] = { duration: 2, audio: true };

  writeFileSync(at('notes.md'), MARKDOWN);
  run('pandoc', ['notes.md', '-o', 'notes.docx'], { cwd: folder });
  run('pandoc', ['notes.md', '-o', 'notes.odt'], { cwd: folder });
  run('pandoc', ['notes.md', '-s', '-o', 'notes.html'], { cwd: folder });
  run('pandoc', ['notes.md', '-o', 'notes.pdf'], { cwd: folder });
  for (const name of ['notes.md', 'notes.docx', 'notes.odt', 'notes.html', 'notes.pdf']) sources[name] = { words: WORDS };
  // Drawn into pictures (a comic of its pages), the PDF shows its first page's lines of text.
  const pdfPages = Number(/^Pages:\s+(\d+)/m.exec(run('pdfinfo', [at('notes.pdf')]))[1]);
  run('pdftoppm', ['-r', '100', '-f', '1', '-l', '1', '-png', '-singlefile', at('notes.pdf'), at('.notes-page')]);
  sources['notes.pdf'].drawn = { pages: pdfPages, lines: linesOfText(at('.notes-page.png')) };
  rmSync(at('.notes-page.png'));
  writeFileSync(at('slides.md'), '# Harbour\n\nlanterns\n\n# Results\n\ngranite\n\n# Summary\n\nthe end\n');
  run('pandoc', ['slides.md', '-t', 'pptx', '-o', 'slides.pptx'], { cwd: folder });
  rmSync(at('slides.md'));
  sources['slides.pptx'] = { words: ['Harbour', 'Results', 'Summary'], pages: 3 };
  writeFileSync(at('sheet.csv'), 'name,count\nlanterns,3\ngranite,5\n');
  const profile = join(folder, '.lo-profile');
  run('soffice', [`-env:UserInstallation=file://${profile}`, '--headless', '--convert-to', 'xlsx', '--outdir', folder, at('sheet.csv')]);
  rmSync(at('sheet.csv'));
  rmSync(profile, { recursive: true, force: true });
  sources['sheet.xlsx'] = { words: ['lanterns', 'granite'] };
  writeFileSync(
    at('letter.eml'),
    'From: Ada <ada@example.org>\r\nTo: Bo <bo@example.org>\r\nSubject: Harbour lanterns\r\nDate: Mon, 1 Dec 2025 10:00:00 +0000\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe granite pier held.\r\n',
  );
  // Shown as its subject, its sender and date, its recipient, then the body.
  sources['letter.eml'] = { words: ['Harbour', 'lanterns', 'granite'], lines: 4 };
  writeFileSync(at('subs.srt'), '1\n00:00:00,500 --> 00:00:01,500\nHarbour lanterns\n\n2\n00:00:02,000 --> 00:00:03,000\nThe granite pier\n');
  sources['subs.srt'] = { words: ['Harbour', 'lanterns', 'granite'] };

  // Comic pages of one green with a darker band, in page order.
  const pages = join(folder, '.pages');
  mkdirSync(pages);
  for (const n of [1, 2]) im('-size', '60x80', `xc:rgb(${GREEN.join(',')})`, '-fill', 'rgb(30,60,20)', '-draw', 'rectangle 0,60 59,79', join(pages, `page-${n}.png`));
  const pageColour = meanColour(join(pages, 'page-1.png'));
  run('zip', ['-q', '-j', at('comic.cbz'), join(pages, 'page-1.png'), join(pages, 'page-2.png')]);
  sources['comic.cbz'] = { size: '60x80', colour: pageColour, comic: true, drawn: { pages: 2 } };
  // The same pages as JPEG and as WebP, which decode to YUV where PNG stays RGB.
  for (const ext of ['jpg', 'webp']) {
    for (const n of [1, 2]) im(join(pages, `page-${n}.png`), '-quality', '92', join(pages, `page-${n}.${ext}`));
    run('zip', ['-q', '-j', at(`comic-${ext}.cbz`), join(pages, `page-1.${ext}`), join(pages, `page-2.${ext}`)]);
    sources[`comic-${ext}.cbz`] = { size: '60x80', colour: pageColour, comic: true, drawn: { pages: 2 } };
  }
  if (has('rar')) {
    run('rar', ['a', '-ep', '-idq', at('comic.cbr'), join(pages, 'page-1.png'), join(pages, 'page-2.png')]);
    sources['comic.cbr'] = { size: '60x80', colour: pageColour, comic: true, drawn: { pages: 2 } };
  }
  rmSync(pages, { recursive: true, force: true });
  return sources;
}

// ---------------------------------------------------------------- the judges

export function meanColour(path) {
  const out = run('convert', [path, '-alpha', 'off', '-colorspace', 'sRGB', '-resize', '1x1!', '-depth', '8', '-format', '%[fx:int(255*r+.5)] %[fx:int(255*g+.5)] %[fx:int(255*b+.5)]', 'info:']);
  return out.trim().split(/\s+/).map(Number);
}
const spread = (path) => Number(run('convert', [path, '-alpha', 'off', '-colorspace', 'Gray', '-format', '%[fx:standard_deviation]', 'info:']).trim());
/** The share of a picture's pixels that are more than half see-through (0 without alpha). */
export const clearShare = (path) =>
  Number(run('convert', [path, '-alpha', 'extract', '-threshold', '50%', '-format', '%[fx:1-mean]', 'info:']).trim());
// Targets whose pictures keep transparency, as the judges check it.
const KEEPS_ALPHA = new Set(['png', 'webp', 'tiff', 'tif', 'ico']);
export const sizeOf = (path) => run('identify', ['-format', '%wx%h\n', `${path}[0]`]).trim().split('\n')[0];
/** The size a viewer shows the picture in: an EXIF orientation of 5 to 8 turns it a quarter. */
export function shownSize(path) {
  const [size, orientation] = run('identify', ['-format', '%wx%h %[orientation]\n', `${path}[0]`]).trim().split('\n')[0].split(' ');
  return /^(Left|Right)/.test(orientation) ? size.split('x').reverse().join('x') : size;
}

const IMAGE = new Set(['png', 'jpg', 'jpeg', 'webp', 'gif', 'bmp', 'tiff', 'tif', 'tga', 'pcx', 'ico', 'avif', 'heic', 'heif', 'psd', 'jp2', 'ppm', 'pgm', 'exr', 'dds', 'jfif', 'apng']);
const VECTOR = new Set(['svg', 'svgz']);
const VIDEO = new Set(['mp4', 'mkv', 'mov', 'webm', 'avi', 'flv', 'f4v', 'wmv', 'asf', 'mpeg', 'mpg', 'ts', 'mts', 'm2ts', 'vob', 'ogv', 'm4v', '3gp', '3g2', 'rm', 'mxf', 'dv', 'nut']);
const AUDIO = new Set(['mp3', 'wav', 'flac', 'aac', 'm4a', 'ogg', 'oga', 'opus', 'wma', 'ac3', 'aiff', 'aif', 'ra', 'mka', 'caf', 'amr', 'au', 'alac', 'wv', 'tta', 'mp2', 'dts', 'eac3', 'spx', 'gsm', 'w64', 'voc', 'paf']);
const COMIC = new Set(['cbz', 'cbt']);
const ZIPPED = new Set(['docx', 'odt', 'pptx', 'odp', 'xlsx', 'ods', 'epub', 'cbz', 'zip', 'fb2z']);
// Sentences of conversions this system cannot make: they count as correct when they fail so.
export const CANNOT_WORK_HERE = { icns: 'ICNS conversion is only supported on macOS', sd2: 'afconvert is only available on macOS' };
// What a pair must fail with because its source cannot give what the target holds: a video
// without sound (`silent`) into sound, a source that no pair can open (`fails`, the sentence
// every pair of it must fail with); none when the pair must convert.
function cannotMake(source, target) {
  if (source.fails) return source.fails;
  // The sound is missing before a platform's own tool would be reached (sd2 goes through AIFF).
  if (source.silent && (AUDIO.has(target) || target === 'sd2') && !VIDEO.has(target)) return 'This file has no sound to convert to';
  return CANNOT_WORK_HERE[target];
}

export function mediaInfo(path) {
  const r = tried('ffprobe', ['-v', 'error', '-show_entries', 'format=format_name,duration:stream=codec_type,width,height', '-of', 'json', path]);
  if (r.status !== 0) throw new Error(`ffprobe cannot read it: ${r.stderr.trim()}`);
  return JSON.parse(r.stdout);
}
// Sound targets whose files hold a title, an artist and an album as FFmpeg writes them.
const KEEPS_TAGS = new Set(['mp3', 'm4a', 'flac', 'ogg', 'oga', 'opus', 'spx', 'wma', 'mka', 'wav', 'caf', 'au', 'wv', 'tta']);
// Tags that describe how the file was encoded, not the work: an output need not keep them.
const TECHNICAL_TAGS = new Set(['encoder', 'encoder_options', 'vendor_id', 'handler_name', 'language', 'duration', 'creation_time', 'major_brand', 'minor_version', 'compatible_brands']);
/** A sound file's tags about the work, by lower-case name: the file's own and its first sound stream's (where Ogg keeps them). */
export function soundTags(path) {
  const info = JSON.parse(run('ffprobe', ['-v', 'error', '-select_streams', 'a:0', '-show_entries', 'format_tags:stream_tags', '-of', 'json', path]));
  const tags = {};
  for (const [name, value] of Object.entries({ ...info.streams?.[0]?.tags, ...info.format?.tags })) {
    if (!TECHNICAL_TAGS.has(name.toLowerCase())) tags[name.toLowerCase()] = value;
  }
  return tags;
}
function cleanDecode(path) {
  const r = tried('ffmpeg', ['-hide_banner', '-v', 'error', '-i', path, '-f', 'null', '-']);
  if (r.status !== 0 || r.stderr.trim() !== '') throw new Error(`does not decode cleanly: ${r.stderr.trim().split('\n').slice(0, 2).join(' / ')}`);
}
function decodedLength(path) {
  const r = tried('ffmpeg', ['-hide_banner', '-nostats', '-progress', 'pipe:1', '-i', path, '-f', 'null', '-']);
  const last = [...r.stdout.matchAll(/out_time_us=(\d+)/g)].at(-1);
  return last ? Number(last[1]) / 1e6 : Number.NaN;
}
function near(a, b, tolerance) {
  return Math.abs(a - b) <= tolerance;
}
function sameSize(made, expected, slack = 0) {
  const [w, h] = made.split('x').map(Number);
  const [ew, eh] = expected.split('x').map(Number);
  return near(w, ew, slack) && near(h, eh, slack);
}
// A codec that stores whole blocks only (RealVideo 2: multiples of 4 each way) gets the frame
// padded out to them: 720x405 is stored as 720x408, the whole picture kept.
const BLOCK = { rm: 4 };
function paddedTo(made, expected, block) {
  const [w, h] = made.split('x').map(Number);
  const [ew, eh] = expected.split('x').map(Number);
  return w === Math.ceil(ew / block) * block && h === Math.ceil(eh / block) * block;
}

// LibreOffice's PDF import places each line of a page in a text frame of its own, in no reading
// order and outside the text Pandoc reads: such a document reads as its frames from the top of
// each page down, as it is shown.
function framedText(path) {
  const frames = [...run('unzip', ['-p', path, 'content.xml']).matchAll(/<draw:frame\b([^>]*)>([\s\S]*?)<\/draw:frame>/g)].map(([, attributes, body]) => {
    const at = (name) => Number.parseFloat(new RegExp(`${name}="([-\\d.]+)`).exec(attributes)?.[1] ?? '0');
    return { page: at('text:anchor-page-number'), y: at('svg:y'), x: at('svg:x'), text: body.replace(/<[^>]+>/g, ' ') };
  });
  frames.sort((a, b) => a.page - b.page || a.y - b.y || a.x - b.x);
  return frames.map((f) => f.text).join('\n');
}

// Read back as text, a picture is a space: its description is no text of the document, and a
// word written against a picture stays a word of its own. Org names a picture carried inline
// as a link to its data ("section[[data:…]]"), which reads back as a link.
const WITHOUT_PICTURES = `function Image() return pandoc.Space() end
function Link(link) if link.target:match('^data:') then return pandoc.Space() end end
`;

export function textOf(path, ext) {
  if (ext === 'pdf') return run('pdftotext', ['-layout', path, '-']);
  if (['docx', 'odt', 'epub', 'rtf', 'html', 'htm', 'tex', 'latex', 'rst', 'org', 'textile', 'mediawiki', 'fb2', 'ipynb', 'docbook', 'opml', 'native'].includes(ext)) {
    // Named for its reader: Pandoc takes a name it cannot place (.mediawiki) for Markdown.
    const filter = join(dirname(path), '.without-pictures.lua');
    writeFileSync(filter, WITHOUT_PICTURES);
    const r = ext === 'rtf' ? readRtf(path, filter) : tried('pandoc', ['-f', { htm: 'html', tex: 'latex' }[ext] ?? ext, path, '-t', 'plain', '--lua-filter', filter]);
    rmSync(filter, { force: true });
    if (r.status === 0 && (ext !== 'odt' || /\w/.test(r.stdout))) return r.stdout;
  }
  if (ext === 'odt') return framedText(path);
  if (ZIPPED.has(ext)) return run('unzip', ['-p', path]).replace(/<[^>]+>/g, ' ');
  const raw = decoded(readFileSync(path));
  if (ext === 'eml') return mailText(raw);
  if (ext === 'ass' || ext === 'ssa') return dialogueText(raw);
  if (ext === 'man' || ext === 'ms') return raw.replace(/\\\[u([0-9A-F]{4,6})\]/g, (_, hex) => String.fromCodePoint(Number.parseInt(hex, 16)));
  if (ext === 'asciidoc' || ext === 'asciidoctor') return raw.replace(/image::?[^\s[]*\[[^\]]*\]/g, ' ').replace(/<[^>]+>/g, ' ');
  // Haddock's strong text is "__Table of Contents__".
  if (ext === 'haddock') return raw.replaceAll('__', ' ').replace(/<[^>]+>/g, ' ');
  return raw.replace(/<[^>]+>/g, ' ');
}

// Pandoc's RTF reader drops the character after a "\uN?" whose stand-in is a plain character:
// the judge gives it that stand-in as a hex escape, which it reads right.
function readRtf(path, filter) {
  const text = readFileSync(path, 'latin1').replace(/(\\u-?\d+)([^\\{}\s])/g, (_, u, c) => `${u}\\'${c.charCodeAt(0).toString(16).padStart(2, '0')}`);
  return tried('pandoc', ['-f', 'rtf', '-t', 'plain', '--lua-filter', filter], { input: Buffer.from(text, 'latin1') });
}

/** UTF-8 where the bytes are that, otherwise Latin-1. */
function decoded(bytes) {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return new TextDecoder('latin1').decode(bytes);
  }
}

/** The bodies of a mail's text parts without their tags: what a reader of the mail sees. */
function mailText(raw) {
  return raw
    .split(/^--\S+$/m)
    .map((part) => /^([\s\S]*?)\r?\n\r?\n([\s\S]*)$/.exec(part.replace(/^\r?\n/, '')))
    .filter((part) => part && /^Content-Type:\s*text\//im.test(part[1]))
    .map((part) => part[2].replace(/<[^>]+>/g, ' '))
    .join('\n');
}

/** The text of a subtitle script's Dialogue lines, without their override tags. */
function dialogueText(raw) {
  return [...raw.matchAll(/^Dialogue:(?:[^,]*,){9}(.*)$/gm)].map(([, text]) => text.replace(/\{[^}]*\}/g, '').replace(/\\[Nn]/g, ' ')).join('\n');
}

// A script's words are compared with their marks (vowel signs, a hamza over its seat) and
// joining forms folded away: a PDF's text gives Arabic in the presentation forms it was drawn
// with, a mark after the letter it was drawn over, and the lam-alef ligature as alef-lam (both
// orders are taken as one). Han is written without spaces, and a line may break anywhere: its
// text is compared without white space.
const LETTERS = { Han: /\p{Script=Han}+/gu, Arabic: /\p{Script=Arabic}+/gu };
const RIGHT_TO_LEFT = new Set(['Arabic']);
const folded = (text) =>
  text
    .normalize('NFKD')
    .replace(/[\p{M}\u0640\u200c\u200d\u202a-\u202e]/gu, '')
    .replaceAll('\u0627\u0644', '\u0644\u0627');

/** The first `count` different words in `script`, in the order the text has them (a Han word: up to 4 characters of a run). */
export function scriptWords(text, script, count = 5) {
  const words = [];
  for (const [run] of folded(text.slice(0, 8000)).matchAll(LETTERS[script])) {
    const word = script === 'Han' ? run.slice(0, 4) : run;
    if ((script === 'Han' ? word.length >= 2 : word.length >= 4) && !words.includes(word)) words.push(word);
    if (words.length === count) break;
  }
  if (words.length === 0) throw new Error(`the source has no words in ${script} script`);
  return words;
}

/** `ordered`: false where the text is read as drawn (a PDF's lines of right-to-left words come in the order they are shown). */
function inScriptOrder(text, { name, words }, ordered = true) {
  const plain = name === 'Han' ? folded(text).replace(/\s+/g, '') : folded(text);
  let from = 0;
  for (const word of words) {
    const at = plain.indexOf(word, from);
    if (at < 0) return `"${word}" (${name} script) is missing${ordered ? ' or not in order' : ''}`;
    if (ordered) from = at + word.length;
  }
  return null;
}

function inOrder(text, words) {
  let from = 0;
  for (const word of words) {
    const match = new RegExp(`\\b${word}\\b`).exec(text.slice(from));
    if (!match) return `"${word}" is missing or not in order`;
    from += match.index + word.length;
  }
  return null;
}

/** Judges one output file; throws the sentence of what is wrong. `sidecars`: the files written beside a document, with the names it gave them. */
function judgeFile(path, target, source, scratch, sidecars = []) {
  if (statSync(path).size === 0) throw new Error('the file is empty');
  const ext = target;
  if (COMIC.has(ext)) {
    judgeComic(path, ext, source, scratch);
    return;
  }
  if (IMAGE.has(ext)) {
    const plain = join(scratch, `judge.${ext}`);
    writeFileSync(plain, readFileSync(path));
    // A GIF frame may cover less than its canvas (FFmpeg leaves a see-through surround out).
    const size = ext === 'gif' ? run('identify', ['-format', '%Wx%H\n', `${plain}[0]`]).trim().split('\n')[0] : sizeOf(plain);
    if (source.size && !source.comicPage && !source.video && !source.animated) {
      const fits = ext === 'ico' ? /^(\d+)x\1$/.test(size) : ext === 'pcx' ? sameSize(size, source.size, 1) : sameSize(size, source.size);
      if (!fits) throw new Error(`the picture is ${size}, not ${source.size}`);
    }
    if (source.video || source.animated) {
      // An icon is one square frame whatever the source's shape.
      const fits = ext === 'ico' ? /^(\d+)x\1$/.test(size) : sameSize(size, source.size, 1);
      if (!fits) throw new Error(`the picture is ${size}, not ${source.size}`);
    }
    if (source.colour) {
      const made = meanColour(`${plain}[0]`);
      if (made.some((c, i) => !near(c, source.colour[i], 48))) throw new Error(`its colour is ${made.join(',')}, not ${source.colour.join(',')}`);
    }
    if (source.clear !== undefined && KEEPS_ALPHA.has(ext)) {
      const made = clearShare(`${plain}[0]`);
      if (!near(made, source.clear, Math.max(0.02, Math.min(0.05, source.clear / 3)))) throw new Error(`${Math.round(made * 100)} % of its picture is see-through, not ${Math.round(source.clear * 100)} %`);
    }
    return;
  }
  if (VECTOR.has(ext)) {
    const png = join(scratch, 'judge-vector.png');
    run('rsvg-convert', ['-o', png, path]);
    const size = sizeOf(png);
    if (source.size && !sameSize(size, source.size)) throw new Error(`the drawing is ${size}, not ${source.size}`);
    if (source.colour) {
      const made = meanColour(png);
      if (made.some((c, i) => !near(c, source.colour[i], 48))) throw new Error(`its colour is ${made.join(',')}, not ${source.colour.join(',')}`);
      if (spread(png) < 0.02) throw new Error('it is one flat colour');
    }
    return;
  }
  if (VIDEO.has(ext) || AUDIO.has(ext)) {
    const info = mediaInfo(path);
    cleanDecode(path);
    const picture = info.streams.find((s) => s.codec_type === 'video');
    if (VIDEO.has(ext) && !AUDIO.has(ext) && !source.audio) {
      if (!picture) throw new Error('it has no video stream');
      const size = `${picture.width}x${picture.height}`;
      const fits = (expected) => sameSize(size, expected, 1) || (BLOCK[ext] !== undefined && paddedTo(size, expected, BLOCK[ext]));
      if (source.size && !fits(source.size)) throw new Error(`the video is ${size}, not ${source.size}`);
    }
    if (source.tags && KEEPS_TAGS.has(ext)) {
      const made = soundTags(path);
      for (const [name, value] of Object.entries(source.tags)) {
        if (made[name] !== value) throw new Error(made[name] === undefined ? `its ${name} tag is missing` : `its ${name} tag is "${made[name]}", not "${value}"`);
      }
    }
    if (source.duration && (source.video || source.audio || source.animated)) {
      // A transport stream's header length is an estimate: a decode measures it when that is off.
      let duration = Number(info.format.duration);
      if (!near(duration, source.duration, 0.15)) duration = decodedLength(path);
      if (!near(duration, source.duration, 0.15)) throw new Error(`it is ${Number.isFinite(duration) ? duration.toFixed(2) : 'no'} s long, not ${source.duration} s`);
    }
    return;
  }
  if (source.size && !source.words) {
    judgePictureDocument(path, ext, source, scratch, sidecars);
    return;
  }
  if (ext === 'pdf') {
    run('pdfinfo', [path]);
    if (source.words && run('pdftotext', [path, '-']).trim() === '' && /\bimage\b/.test(run('pdfimages', ['-list', path]))) {
      judgePicturePdf(path, source, scratch);
      return;
    }
  }
  if (ZIPPED.has(ext)) run('unzip', ['-tq', path]);
  if (source.words || source.script) {
    const text = textOf(path, ext);
    const ordered = !(ext === 'pdf' && source.script && RIGHT_TO_LEFT.has(source.script.name));
    const wrong = (source.words && inOrder(text, source.words)) || (source.script && inScriptOrder(text, source.script, ordered));
    if (wrong) throw new Error(wrong);
  }
}

// A page without its white margin. The white border added first makes white the colour that is
// trimmed, whatever the picture's own edges: a page the picture fills keeps its whole size.
// A picture with a see-through surround shows on a white page without it: its shape there is
// that of the picture laid on white with the margin trimmed the same way.
const shownOnPage = (source) => (source.onWhite ? { ...source, size: source.onWhite } : source);

/** The size of a picture laid on white without its white margin, as a page shows it. */
export function sizeOnWhite(path, scratch) {
  const out = join(scratch, 'judge-on-white.png');
  withoutMargin(path, out);
  const size = sizeOf(out);
  rmSync(out, { force: true });
  return size;
}

export function withoutMargin(page, out) {
  run('convert', [page, '-background', 'white', '-flatten', '-bordercolor', 'white', '-border', '1', '-fuzz', '2%', '-trim', '+repage', out]);
}

// Why a picture does not show the source's picture (its shape, its colour), or null. `turned`:
// the document shows it turned a quarter, so that its stored width is shown as the height.
function pictureFault(file, source, scratch, turned = false) {
  let picture = file;
  if (VECTOR.has(file.slice(file.lastIndexOf('.') + 1))) {
    picture = join(scratch, 'judge-drawn.png');
    if (tried('rsvg-convert', ['-o', picture, file]).status !== 0) return 'its drawing does not render';
  }
  if (tried('identify', [`${picture}[0]`]).status !== 0) return 'its picture does not decode';
  const [w, h] = sizeOf(picture).split('x').map(Number);
  const [sw, sh] = source.size.split('x').map(Number);
  const [ew, eh] = turned ? [sh, sw] : [sw, sh];
  if (Math.abs(w / h - ew / eh) > 0.03 * (ew / eh)) return `it holds a picture of ${w}x${h}${turned ? ' shown turned' : ''}, not the shape of ${source.size}`;
  if (source.colour) {
    const made = meanColour(`${picture}[0]`);
    if (made.some((c, i) => !near(c, source.colour[i], 48))) return `its picture's colour is ${made.join(',')}, not ${source.colour.join(',')}`;
  }
  return null;
}

// The pictures of a zipped document that its frames show turned a quarter: an OpenDocument
// frame's draw:transform rotate (radians), an Office picture's xfrm rot (60000ths of a degree).
function turnedPictures(unpacked) {
  const turned = new Set();
  const quarter = (radians) => Math.abs(Math.sin(radians)) > 0.9;
  for (const name of readdirSync(unpacked, { recursive: true }).filter((n) => n.endsWith('.xml'))) {
    const xml = readFileSync(join(unpacked, name), 'utf8');
    for (const [, frame, href] of xml.matchAll(/<draw:frame\b([^>]*)>\s*<draw:image\b[^>]*xlink:href="([^"]+)"/g)) {
      const rotate = /draw:transform="[^"]*rotate \(([-\d.e]+)\)/.exec(frame);
      if (rotate && quarter(Number(rotate[1]))) turned.add(join(unpacked, href));
    }
    const rels = join(unpacked, dirname(name), '_rels', `${basename(name)}.rels`);
    if (!existsSync(rels)) continue;
    const targets = new Map([...readFileSync(rels, 'utf8').matchAll(/<Relationship\b[^>]*>/g)].map(([r]) => [/Id="([^"]+)"/.exec(r)?.[1], /Target="([^"]+)"/.exec(r)?.[1]]));
    for (const [picture] of xml.matchAll(/<(\w+):pic\b[\s\S]*?<\/\1:pic>/g)) {
      const id = /r:embed="([^"]+)"/.exec(picture)?.[1];
      const rot = /<a:xfrm\b[^>]*\brot="(-?\d+)"/.exec(picture);
      if (id && targets.get(id) && rot && quarter((Number(rot[1]) / 60000) * (Math.PI / 180))) turned.add(join(unpacked, dirname(name), targets.get(id)));
    }
  }
  return turned;
}

// Writers that cannot hold a raster picture and name it in its place: Pandoc's ms writer as
// "[IMAGE: photo]", its plain-text writer by the picture's description, "[Image from page 1]".
const NAMES_ITS_PICTURES = { ms: /\[IMAGE: [^\]\n]+\]/, plain: /^\[[^\]\n]+\]$/m };

/**
 * The pictures a document holds: embedded ones (data: addresses, FB2 binaries, RTF pictures,
 * the media of a zipped document, leaving out its page thumbnail) and the picture files written
 * beside it, each only when the document names it.
 */
function picturesIn(path, ext, sidecars, scratch) {
  const folder = join(scratch, 'judge-pictures');
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder);
  const found = [];
  let turned = new Set();
  const keep = (bytes, type) => {
    const file = join(folder, `${found.length + 1}.${{ jpeg: 'jpg', 'svg+xml': 'svg' }[type] ?? type}`);
    writeFileSync(file, bytes);
    found.push(file);
  };
  let text = '';
  if (ZIPPED.has(ext)) {
    const unpacked = join(folder, 'unpacked');
    run('unzip', ['-q', path, '-d', unpacked]);
    for (const name of readdirSync(unpacked, { recursive: true })) {
      const type = name.slice(name.lastIndexOf('.') + 1).toLowerCase();
      if ((IMAGE.has(type) || VECTOR.has(type)) && !name.startsWith('Thumbnails')) found.push(join(unpacked, name));
      else if (/\.(xml|xhtml|html|rels)$/.test(name)) text += readFileSync(join(unpacked, name), 'latin1');
    }
    turned = turnedPictures(unpacked);
  } else {
    text = readFileSync(path, 'latin1');
    for (const [, type, data] of text.matchAll(/data:image\/([a-z+]+);base64,([A-Za-z0-9+/=\\]+)/g)) keep(Buffer.from(data.replace(/\\n/g, ''), 'base64'), type);
    for (const [, type, data] of text.matchAll(/<binary\b[^>]*content-type="image\/([a-z+]+)"[^>]*>([^<]+)<\/binary>/g)) keep(Buffer.from(data, 'base64'), type);
    for (const [, type, data] of text.matchAll(/\\(png|jpeg)blip[^\s{}]*\s+([0-9a-fA-F\s]+)\}/g)) keep(Buffer.from(data.replace(/\s/g, ''), 'hex'), type);
  }
  // Texinfo names a picture by its stem, its extension apart: @image{stem,,,alt,png}.
  const names = (name, stem, type) => text.includes(name) || (ext === 'texinfo' && new RegExp(`@image\\{${stem.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')},[^}]*,${type}\\}`).test(text));
  for (const { file, name } of sidecars) {
    const type = name.slice(name.lastIndexOf('.') + 1).toLowerCase();
    if ((IMAGE.has(type) || VECTOR.has(type)) && names(name, name.slice(0, name.lastIndexOf('.')), type)) found.push(file);
  }
  return { found, text, turned };
}

/**
 * A picture, a video or a comic made into a document: the document shows the picture (a PDF's
 * first page without its white margin, otherwise a picture it holds or names beside it) in the
 * source's shape and colour; a comic's PDF has a page per comic page.
 */
function judgePictureDocument(path, ext, source, scratch, sidecars) {
  if (ext === 'pdf') {
    const pages = Number(/^Pages:\s+(\d+)/m.exec(run('pdfinfo', [path]))[1]);
    if (source.comic && pages !== source.drawn.pages) throw new Error(`it has ${pages} pages, not ${source.drawn.pages}`);
    const stem = join(scratch, 'judge-page');
    run('pdftoppm', ['-r', '100', '-f', '1', '-l', '1', '-png', '-singlefile', path, stem]);
    const trimmed = join(scratch, 'judge-page-trimmed.png');
    withoutMargin(`${stem}.png`, trimmed);
    const wrong = pictureFault(trimmed, shownOnPage(source), scratch);
    if (wrong) throw new Error(`its first page: ${wrong}`);
    return;
  }
  if (ZIPPED.has(ext)) run('unzip', ['-tq', path]);
  const { found, text, turned } = picturesIn(path, ext, sidecars, scratch);
  if (found.length === 0) {
    if (NAMES_ITS_PICTURES[ext]?.test(text)) return;
    throw new Error('it holds no picture');
  }
  const faults = found.map((file) => pictureFault(file, source, scratch, turned.has(file)));
  if (faults.every(Boolean)) throw new Error(faults[0]);
}

/** The lines of dark text on a light picture: bands of inked rows at least 4 rows (1 mm at 100 dpi) high. */
export function linesOfText(picture) {
  const rows = run('convert', [picture, '-background', 'white', '-flatten', '-colorspace', 'Gray', '-resize', '1x!', '-depth', '8', 'txt:-'])
    .split('\n')
    .flatMap((line) => {
      const match = /^0,\d+: \((\d+)/.exec(line);
      return match ? [Number(match[1])] : [];
    });
  // Rules are thinner than a line of text.
  let lines = 0;
  let band = 0;
  for (const row of [...rows, 255]) {
    if (row < 250) band += 1;
    else {
      if (band >= 4) lines += 1;
      band = 0;
    }
  }
  return lines;
}

/**
 * A PDF whose pages are pictures of the text holds no words to read back: its first page is
 * rendered and must show at least as many lines of text as the source is shown in.
 */
function judgePicturePdf(path, source, scratch) {
  const stem = join(scratch, 'judge-page');
  run('pdftoppm', ['-r', '100', '-f', '1', '-l', '1', '-gray', '-singlefile', path, stem]);
  const lines = linesOfText(`${stem}.pgm`);
  const wanted = source.lines ?? 1;
  if (lines < wanted) throw new Error(`its pages are pictures showing ${lines} lines of text, not ${wanted}`);
}

/**
 * A comic holds the source's pages as pictures, one each in page order: a picture or comic page
 * keeps its size and colour, a document's first page shows its lines of text.
 */
function judgeComic(path, ext, source, scratch) {
  const folder = join(scratch, 'judge-comic');
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder);
  if (ext === 'cbz') run('unzip', ['-q', path, '-d', folder]);
  else run('tar', ['-xf', path, '-C', folder]);
  const pages = readdirSync(folder, { recursive: true })
    .filter((name) => IMAGE.has(name.slice(name.lastIndexOf('.') + 1).toLowerCase()))
    .sort((a, b) => a.localeCompare(b, 'en', { numeric: true }));
  // A still picture is one page; the frames of an animation or a video are not counted.
  const wanted = source.drawn?.pages ?? (source.size && !source.animated && !source.video ? 1 : undefined);
  if (pages.length === 0) throw new Error('it holds no page pictures');
  if (wanted && pages.length !== wanted) throw new Error(`it holds ${pages.length} pages, not ${wanted}`);
  let first = join(folder, pages[0]);
  if (source.size && !source.comic) {
    // A picture reaches a comic through a PDF page, which shows it within a white margin: the
    // page without its margin has the picture's shape.
    const trimmed = join(scratch, 'judge-comic-trimmed.png');
    withoutMargin(first, trimmed);
    const [w, h] = sizeOf(trimmed).split('x').map(Number);
    const [ew, eh] = shownOnPage(source).size.split('x').map(Number);
    if (Math.abs(w / h - ew / eh) > 0.03 * (ew / eh)) throw new Error(`its first page shows a picture of ${w}x${h}, not the shape of ${source.size}`);
    first = trimmed;
  } else if (source.size) {
    const size = sizeOf(first);
    if (!sameSize(size, source.size)) throw new Error(`its first page is ${size}, not ${source.size}`);
  }
  if (source.colour) {
    const made = meanColour(`${first}[0]`);
    if (made.some((c, i) => !near(c, source.colour[i], 48))) throw new Error(`its first page's colour is ${made.join(',')}, not ${source.colour.join(',')}`);
  }
  // A text drawn through a PDF page (subtitles, a mail) shows at least its lines as shown.
  const lines = source.drawn?.lines ?? (source.words ? (source.lines ?? 1) : undefined);
  if (lines) {
    const shown = linesOfText(first);
    if (shown < lines) throw new Error(`its first page shows ${shown} lines of text, not ${lines}`);
  }
  if (!source.size && !lines) throw new Error(`the sweep has no judge of .${ext} made from this source`);
}

function judge(files, names, target, source, scratch) {
  // Sidecars of a document (its images) are judged by being there and, beside a document made
  // from a picture, as its picture. A target named apart from its extension (epub3 is written
  // as .epub) has no sidecars.
  const primary = files.filter((f) => f.endsWith(`.${target}`));
  const sidecars = [];
  if (primary.length > 0) {
    files.forEach((file, i) => {
      if (statSync(file).size === 0) throw new Error(`${names[i]} is empty`);
      if (!primary.includes(file)) sidecars.push({ file, name: names[i] });
    });
    files = primary;
  }
  if (files.length === 0) throw new Error('no file was written');
  // A document reaches a video through its pages, and each page goes on as a file of its own.
  const onePerPair = (VIDEO.has(target) || AUDIO.has(target)) && !source.words;
  if (onePerPair && files.length !== 1) throw new Error(`${files.length} .${target} files`);
  const kind = source.comic || (source.pages && IMAGE.has(target)) ? { ...source, comicPage: true } : source;
  // A file written under another extension than the target's name is judged by its own.
  for (const file of files) judgeFile(file, primary.length > 0 ? target : file.slice(file.lastIndexOf('.') + 1), kind, scratch, sidecars);
}

// ---------------------------------------------------------------- the program

/** The targets the main window's picker offers for one dropped file. */
export async function offeredTargets(session, path) {
  await session.dropFiles([path]);
  const targets = await session.value(`const picker = document.querySelector('[data-testid=format-picker]');
    picker.focus();
    await new Promise((r) => setTimeout(r, 200));
    const values = [...document.querySelectorAll('[role=option][data-value]')].map((o) => o.getAttribute('data-value'));
    picker.blur();
    return values;`);
  await session.value(`for (const b of document.querySelectorAll("[data-testid=drop-zone] [aria-label^='Remove ']")) b.click();`);
  await waitFor('the emptied drop zone', () => session.value(`return document.querySelectorAll("[data-testid=drop-zone] [aria-label^='Remove ']").length === 0;`));
  await sleep(200);
  return [...new Set(targets)];
}

/**
 * Converts and judges each pair; `pairs` is [{ source, target }]. Answers the failures
 * ({ pair, sentence }) and the count of pairs tried.
 */
export async function sweep(sessionIn, folder, sources, pairs, { log = console.log, restart } = {}) {
  let session = sessionIn;
  const failures = [];
  const scratch = join(folder, '.judge');
  mkdirSync(scratch, { recursive: true });
  let n = 0;
  for (const { source, target } of pairs) {
    n += 1;
    const pair = `${source} → ${target}`;
    const out = join(folder, '.out', `${n}`);
    mkdirSync(out, { recursive: true });
    const started = Date.now();
    let sentence = null;
    try {
      const answer = await session.convert({ paths: [join(folder, source)], target });
      const results = answer.outcomes.flatMap((o) => (o.kind === 'bundle' ? o.output.artifacts : Array.isArray(o.output) ? o.output : [o.output]));
      const files = results.filter((r) => typeof r.tempFilePath === 'string');
      if (files.length < results.length) throw new Error('a result was answered in memory only');
      // The judges read each result under a plain name of its own kind.
      const made = files.map((r, i) => {
        const path = join(out, `${i + 1}.${r.filename.slice(r.filename.lastIndexOf('.') + 1).toLowerCase()}`);
        writeFileSync(path, readFileSync(r.tempFilePath));
        rmSync(r.tempFilePath, { force: true });
        return path;
      });
      const cannot = cannotMake(sources[source], target);
      if (cannot) sentence = `it was made, yet it cannot be made (${cannot})`;
      else judge(made, files.map((r) => r.filename), target, sources[source], scratch);
    } catch (error) {
      const text = String(error.message ?? error);
      const cannot = cannotMake(sources[source], target);
      // A tool's whole output: its first line and the last one, which says what went wrong.
      const lines = text.split('\n').filter((line) => line.trim() !== '' && !/^\s*(?:frame|size)=|^Conversion failed!?$/.test(line.trim()));
      const said = lines.length > 1 ? `${lines[0].slice(0, 200)} … ${lines.at(-1).trim().slice(0, 200)}` : (lines[0] ?? text).slice(0, 300);
      if (sources[source].fails) {
        // Judged by what the user is told, which the tool's own words stand for.
        const told = await session.execute('return window.__VXL_TEST__.lastFailureSentence();').then((a) => a.ok, () => null);
        if (told !== cannot) sentence = `it told "${told}" (${said})`;
      } else if (!cannot || !text.includes(cannot)) sentence = said;
      // A crashed or hung page ends the session: the pair fails and, when the caller can start
      // the program again, the sweep goes on with a new one.
      if (restart && /invalid session id|page crash or hang|WebDriver POST/.test(text)) {
        sentence = `the program's page crashed or hung (${sentence})`;
        session = await restart();
      }
    }
    rmSync(out, { recursive: true, force: true });
    if (sentence) failures.push({ pair, sentence });
    log(`${sentence ? 'FAIL' : 'ok  '} ${pair} (${((Date.now() - started) / 1000).toFixed(1)} s)${sentence ? `: ${sentence}` : ''}`);
  }
  return { failures, tried: n };
}
