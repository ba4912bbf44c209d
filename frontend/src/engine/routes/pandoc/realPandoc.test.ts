// Documents made into PDF by the system's Pandoc and TeX (skipped without them), run with the
// file rules the native side gives TeX: the fake shell answers the native commands with real
// files and real processes, and sends their error lines as the log events the native side does.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import JSZip from 'jszip';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { FakeShell, fakeFileInfo } from '../../../shell/fake';
import { scaled } from '../../../testing/timeScale';
import { stageOnDisk } from '../../../testing/realStaging';
import { OPML_EMPTY } from './opmlOutline';
import { pandocLocal, resetPandocVersionForTests } from './route';
import { engineSource } from '../../types';

const found = (program: string) => spawnSync(program, ['--version']).status === 0;
const ready = found('pandoc') && found('pdflatex') && found('lualatex') && spawnSync('pdftotext', ['-v']).status !== null;
const dir = mkdtempSync(join(tmpdir(), 'vxl-pandoc-'));
let shell: FakeShell;

beforeAll(() => {
  if (!ready) return;
  resetPandocVersionForTests({ major: 2, minor: 17 });
  shell = new FakeShell('main').install();
  stageOnDisk(shell, dir);
  shell.handle('plugin:fs|stat', (a) => fakeFileInfo(statSync(String(a.path)).size));
  shell.handle('plugin:fs|remove', (a) => rmSync(String(a.path), { force: true, recursive: true }));
  shell.handle('remove_owned_temp_file', (a) => rmSync(String(a.filePath), { force: true }));
  shell.handle('call_local_tool', (a) => {
    // What the page wrote (a header, a filter) lies on disk before the tool reads it.
    for (const [path, bytes] of shell.files) if (path.startsWith(dir)) writeFileSync(path, bytes);
    const env = { ...process.env, openin_any: 'p', openout_any: 'p', shell_escape: 'f' };
    const run = spawnSync('pandoc', a.args as string[], { cwd: (a.workingDir as string | null) ?? dir, env, encoding: 'utf8' });
    for (const line of run.stderr.split('\n')) if (line.trim() !== '') shell.emit('ffmpeg-log', line.trim());
    if (run.status !== 0) throw `pandoc exited with code ${run.status}: ${run.stderr}`;
    // What the tool wrote is what the page reads back.
    const output = (a.args as string[]).at(-1)!;
    if (existsSync(output)) shell.files.set(output, readFileSync(output));
    return run.stdout;
  });
});

/** The PDF of a run: one file, never a bundle. */
async function pdfOf(run: ReturnType<typeof pandocLocal>): Promise<string> {
  const made = await run;
  if (Array.isArray(made)) throw new Error('a PDF comes without sidecars');
  return made.tempFilePath;
}

afterAll(() => {
  shell?.uninstall();
  rmSync(dir, { recursive: true, force: true });
});

describe.skipIf(!ready)('a Word document into Markdown or plain text', () => {
  it('keeps its title block from the title paragraphs, else from its properties', { timeout: scaled(120_000) }, async () => {
    const source = join(dir, 'report.md');
    writeFileSync(
      source,
      '---\ntitle: The Report\nsubtitle: A Subtitle\nauthor: [Ann Author, Bob Writer]\ndate: 2024-05-01\nabstract: The abstract.\n---\n\n# Intro\n\nBody.\n',
    );
    const styled = join(dir, 'styled.docx');
    spawnSync('pandoc', [source, '-o', styled]);
    // The same document with its title paragraphs taken out: only the core properties name it.
    const bare = join(dir, 'bare.docx');
    spawnSync('python3', [
      '-c',
      `import re, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z, zipfile.ZipFile(sys.argv[2], 'w') as o:
    for item in z.infolist():
        data = z.read(item.filename)
        if item.filename == 'word/document.xml':
            data = re.sub(rb'<w:p>(?:(?!</w:p>).)*?w:val="(?:Title|Subtitle|Author|Date|Abstract)".*?</w:p>', b'', data, flags=re.S)
        o.writestr(item, data)`,
      styled,
      bare,
    ]);
    // A text file is written as Markdown; plain text keeps the title lines Pandoc's plain
    // writer has: title, authors and date.
    const fromTitles = ['title: The Report', 'subtitle: A Subtitle', '- Ann Author', '- Bob Writer', 'date: 2024-05-01', 'abstract: The abstract.'];
    const fromProperties = ['title: The Report', '- Ann Author', '- Bob Writer'];
    for (const [name, target, expected, heading] of [
      ['styled.docx', 'md', fromTitles, '# Intro'],
      ['bare.docx', 'md', fromProperties, '# Intro'],
      ['styled.docx', 'txt', fromTitles, '# Intro'],
      ['bare.docx', 'txt', fromProperties, '# Intro'],
      ['styled.docx', 'plain', ['The Report\nAnn Author; Bob Writer\n2024-05-01'], 'Intro'],
      ['bare.docx', 'plain', ['The Report\nAnn Author; Bob Writer'], 'Intro'],
    ] as const) {
      const path = join(dir, name);
      shell.files.set(path, readFileSync(path));
      const made = await pandocLocal({ file: engineSource({ name, path }), target, onLog: () => {}, args: [] });
      const primary = Array.isArray(made) ? made[0]! : made;
      const text = readFileSync(String(primary.tempFilePath), 'utf8');
      for (const line of expected) expect(text, `${name} → ${target}`).toContain(line);
      expect(text, `${name} → ${target}`).toContain(heading);
    }
  });
});

describe.skipIf(!ready)('books other programs wrote', () => {
  // An e-book reader's help book uses its version entity without defining it, and writes its
  // paragraphs straight into the body.
  const FB2 =
    '<?xml version="1.0" encoding="utf-8"?>\n<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0"><description><title-info>' +
    '<book-title>About</book-title><lang>en</lang></title-info></description><body><title><p>About the reader &FBReaderVersion;</p></title>' +
    '<p>Every word &amp; sign of the help stays.</p><empty-line/><subtitle>Reading</subtitle><p>The last line too.</p></body></FictionBook>\n';

  async function epubNamingFragments(): Promise<Uint8Array> {
    const zip = new JSZip();
    zip.file('mimetype', 'application/epub+zip', { compression: 'STORE' });
    zip.file(
      'META-INF/container.xml',
      '<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>' +
        '<rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>',
    );
    zip.file(
      'OEBPS/content.opf',
      '<?xml version="1.0" encoding="UTF-8"?><package xmlns="http://www.idpf.org/2007/opf" version="2.0" unique-identifier="id">' +
        '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Manual</dc:title><dc:identifier id="id">x</dc:identifier>' +
        '<dc:language>en</dc:language></metadata><manifest><item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>' +
        '<item id="about" href="about-manual.xhtml#o8" media-type="application/xhtml+xml"/>' +
        '<item id="two" href="chapter2.xhtml" media-type="application/xhtml+xml"/></manifest>' +
        '<spine toc="ncx"><itemref idref="about"/><itemref idref="two"/></spine></package>',
    );
    zip.file(
      'OEBPS/toc.ncx',
      '<?xml version="1.0" encoding="UTF-8"?><ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1"><head/><docTitle><text>Manual</text></docTitle>' +
        '<navMap><navPoint id="n1" playOrder="1"><navLabel><text>About</text></navLabel><content src="about-manual.xhtml#o8"/></navPoint></navMap></ncx>',
    );
    for (const [name, words] of [
      ['about-manual.xhtml', 'About this manual and its readers'],
      ['chapter2.xhtml', 'Chapter two follows the first'],
    ])
      zip.file(
        `OEBPS/${name}`,
        `<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head><body><h1 id="o8">${words}</h1></body></html>`,
      );
    return zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
  }

  // As an office suite writes a reference of many small tables: each entry a link, each table
  // numbered by a caption field.
  const referenceRtf = () => {
    const tables = Array.from({ length: 12 }, (_, k) => {
      const link = (name: string) => `{\\field{\\*\\fldinst HYPERLINK "https://example.org/${name}" }{\\fldrslt {\\ul\\cf9 ${name}}}}`;
      const row = (name: string, text: string) =>
        `\\trowd\\trgaph55\\cellx3000\\cellx7000\\pard\\plain\\intbl ${link(name)}\\cell\\pard\\plain\\intbl ${text}\\cell\\row`;
      return (
        `\\pard\\plain Table {\\field{\\*\\fldinst { SEQ Table \\\\* ARABIC }}{\\fldrslt {${k + 1}}}}: group ${k + 1}\\par ` +
        row(`ringopen${k}`, 'opens a ring') +
        row(`ringclose${k}`, 'closes it') +
        '\\pard\\plain\\par '
      );
    });
    return new TextEncoder().encode(`{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}${tables.join('')}}`);
  };

  it.each([
    ['reference.rtf', referenceRtf, Array.from({ length: 12 }, (_, k) => `Table ${k + 1}: group ${k + 1}`)],
    // As Pandoc writes Chinese: each character's stand-in a plain "?" or an ASCII likeness.
    [
      'chinese.rtf',
      () =>
        new TextEncoder().encode(
          '{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\pard Debian \\u21442?\\u32771?\\u65288?Osamu Aoki\\u65289? \\u21483?\\u20570?\\u8220"SOURCE CODE\\u8221"\\u65292? \\u38750? PostScript\\par}',
        ),
      ['Debian 参考（Osamu Aoki） 叫做', 'SOURCE CODE', '， 非 PostScript'],
    ],
    [
      'help.fb2',
      () => new TextEncoder().encode(FB2),
      ['About the reader FBReaderVersion', 'Every word & sign of the help stays.', 'The last line too.'],
    ],
    ['manual.epub', epubNamingFragments, ['About this manual and its readers', 'Chapter two follows the first']],
  ])('converts %s, its source untouched', { timeout: scaled(60_000) }, async (name, make, expected) => {
    const path = join(dir, name);
    const bytes = await make();
    writeFileSync(path, bytes);
    shell.files.set(path, bytes);
    const made = await pandocLocal({ file: engineSource({ name, path }), target: 'txt', onLog: () => {}, args: [] });
    const text = readFileSync(String((Array.isArray(made) ? made[0]! : made).tempFilePath), 'utf8').replace(/\s+/g, ' ');
    for (const words of expected) expect(text).toContain(words);
    if (name === 'reference.rtf') for (let k = 0; k < 12; k += 1) expect(text).toMatch(new RegExp(`ringopen${k}.*opens a ring.*ringclose${k}`));
    expect(new Uint8Array(readFileSync(path))).toEqual(bytes);
  });

  it('makes the help book, subtitle and all, into an EPUB', { timeout: scaled(60_000) }, async () => {
    const path = join(dir, 'help-book.fb2');
    writeFileSync(path, FB2);
    shell.files.set(path, readFileSync(path));
    const made = await pandocLocal({ file: engineSource({ name: 'help-book.fb2', path }), target: 'epub3', onLog: () => {}, args: [] });
    const book = await JSZip.loadAsync(readFileSync(String((Array.isArray(made) ? made[0]! : made).tempFilePath)));
    const pages = await Promise.all(
      Object.values(book.files)
        .filter((f) => f.name.endsWith('.xhtml'))
        .map((f) => f.async('string')),
    );
    const text = pages
      .join(' ')
      .replace(/<[^>]+>/g, ' ')
      .replace(/\s+/g, ' ');
    expect(text).toMatch(/Every word &amp; sign of the help stays\. Reading The last line too\./);
  });
});

describe.skipIf(!ready)('Markdown into PDF with characters pdflatex cannot set', () => {
  it('keeps the text whole, a character no font has shown as a placeholder and named once', { timeout: scaled(120_000) }, async () => {
    const readme = join(dir, 'README.md');
    // As in real READMEs: check marks, crosses, arrows and a mark no font of the machine has.
    writeFileSync(readme, '# Status ✔\n\nDone ✔, failed ❌, paths ➝ through ⇔ them, Greek αβγ.\n\nA rocket 🚀 and 🚀 again.\n');
    const log: string[] = [];
    const made = await pdfOf(
      pandocLocal({ file: engineSource({ name: 'README.md', path: readme }), target: 'pdf', onLog: (l) => log.push(l), args: [] }),
    );
    const text = spawnSync('pdftotext', [made, '-'], { encoding: 'utf8' }).stdout.replace(/\s+/g, ' ');
    expect(text).toContain('Done ✔, failed');
    expect(text).toContain('paths ➝ through ⇔ them, Greek αβγ.');
    expect(text).toMatch(/A rocket \?.* and \?.* again/);
    expect(log.filter((line) => line.includes('Missing character') && line.includes('🚀'))).toHaveLength(1);
  });

  // What pdftotext finds on the page as set: each run of letters with its left and right ends.
  const runsAsSet = (pdf: string) =>
    [
      ...spawnSync('pdftotext', ['-bbox', pdf, '-'], { encoding: 'utf8' }).stdout.matchAll(
        /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)"[^>]*>([^<]*)<\/word>/g,
      ),
    ].map(([, x, y, right, text]) => ({ x: Number(x), y: Number(y), right: Number(right), text: text! }));

  it('sets Arabic and Hebrew right to left in fonts that join them, and Chinese whole', { timeout: scaled(180_000) }, async () => {
    const path = join(dir, 'scripts.md');
    writeFileSync(
      path,
      '# Scripts\n\nEnglish words first.\n\nمرحبا بالعالم الكبير\n\nשלום עולם גדול\n\n' +
        '你好，世界。这是一个简短的中文段落，用来检查每个汉字都能显示出来，而且长句子也能正常换行而不会超出页面的边缘。\n',
    );
    shell.files.set(path, readFileSync(path));
    const log: string[] = [];
    const made = await pdfOf(pandocLocal({ file: engineSource({ name: 'scripts.md', path }), target: 'pdf', onLog: (l) => log.push(l), args: [] }));
    const runs = runsAsSet(made);
    const left = runs.find((r) => r.text === 'English')!.x;
    const right = runs.find((r) => r.text.startsWith('你好'))!.right;
    // A short right-to-left paragraph stands against the right edge of the text, not the left.
    for (const letters of [/[\u0600-\u06ff]/, /[\u0590-\u05ff]/]) {
      const line = runs.filter((r) => letters.test(r.text));
      expect(line.length, String(letters)).toBeGreaterThan(0);
      expect(Math.min(...line.map((r) => r.x))).toBeGreaterThan(left + 40);
      expect(Math.max(...line.map((r) => r.right))).toBeCloseTo(right, -1);
    }
    const text = spawnSync('pdftotext', [made, '-'], { encoding: 'utf8' }).stdout.replace(/\s+/g, '');
    expect(text).toContain('你好，世界。这是一个简短的中文段落，用来检查每个汉字都能显示出来，而且长句子也能正常换行而不会超出页面的边缘。');
    expect(log.some((line) => line.includes('Missing character'))).toBe(false);
    // The Arabic letters come from the script's own font, shaped (joined), not from the fallback list.
    expect(spawnSync('pdffonts', [made], { encoding: 'utf8' }).stdout).toMatch(/NotoNaskhArabic|NotoSansArabic|Amiri/);
  });

  it('leaves the raw TeX of a document out when LuaLaTeX runs it', { timeout: scaled(120_000) }, async () => {
    const planted = join(dir, 'planted.txt');
    const hostile = join(dir, 'hostile.md');
    writeFileSync(hostile, `# Mark ✔\n\n\\directlua{local f = io.open("${planted}", "w") f:write("x") f:close()}\n\nWords after.\n`);
    const made = await pdfOf(pandocLocal({ file: engineSource({ name: 'hostile.md', path: hostile }), target: 'pdf', onLog: () => {}, args: [] }));
    expect(existsSync(planted)).toBe(false);
    expect(spawnSync('pdftotext', [made, '-'], { encoding: 'utf8' }).stdout).toContain('Words after.');
  });

  // A ulem beside the document (TeX reads its folder) marks what its commands set; without one
  // the words are set by the document's own rule and underline.
  const STUB_ULEM = String.raw`\ProvidesPackage{ulem}\DeclareOption{normalem}{}\ProcessOptions\newcommand{\sout}[1]{[S:#1]}\newcommand{\uline}[1]{[U:#1]}`;
  const MARKED = 'The ~~old~~ plan and the [new]{.underline} one, with ~~a struck phrase~~ in a line.\n';
  it.each([
    ['pdflatex without ulem', 'plain', `# Notes\n\n${MARKED}`, 'The old plan and the new one, with a struck phrase in a line.'],
    ['LuaLaTeX without ulem', 'plain', `# Notes ✔\n\n${MARKED}`, 'The old plan and the new one, with a struck phrase in a line.'],
    ['pdflatex with ulem', 'ulem', `# Notes\n\n${MARKED}`, 'The [S:old] plan and the [U:new] one, with [S:a struck phrase] in a line.'],
  ])('sets struck-out and underlined words through %s', { timeout: scaled(120_000) }, async (_, folder, markdown, expected) => {
    const at = join(dir, `marks-${folder}`);
    mkdirSync(at, { recursive: true });
    if (folder === 'ulem') writeFileSync(join(at, 'ulem.sty'), STUB_ULEM);
    const path = join(at, 'marks.md');
    writeFileSync(path, markdown);
    const made = await pdfOf(pandocLocal({ file: engineSource({ name: 'marks.md', path }), target: 'pdf', onLog: () => {}, args: [] }));
    expect(spawnSync('pdftotext', [made, '-'], { encoding: 'utf8' }).stdout.replace(/\s+/g, ' ')).toContain(expected);
  });

  it('an ASCII document still goes through pdflatex alone', { timeout: scaled(120_000) }, async () => {
    const plain = join(dir, 'plain.md');
    writeFileSync(plain, '# Plain\n\nOnly plain words here.\n');
    const before = shell.commands('call_local_tool').length;
    const made = await pdfOf(pandocLocal({ file: engineSource({ name: 'plain.md', path: plain }), target: 'pdf', onLog: () => {}, args: [] }));
    expect(shell.commands('call_local_tool').length - before).toBe(1);
    expect(readFileSync(made).subarray(0, 5).toString()).toBe('%PDF-');
  });
});

describe.skipIf(!ready)('a document into OPML', () => {
  // Each outline entry as "text: note", nested entries indented.
  const entries = (opml: string) =>
    [...opml.matchAll(/^( *)<outline text="([^"]*)"(?: _note="([^"]*)")?/gm)].map(([, indent, text, note]) => `${indent}${text}: ${note ?? ''}`);

  it.each([
    [
      'a letter without headings, under its file name',
      'letter.md',
      'Dear Madam Chair,\n\nThe last meeting was a year ago.\n',
      ['letter: Dear Madam Chair,&#10;&#10;The last meeting was a year ago.'],
    ],
    [
      'the opening text under the title, beside the first section',
      'notes.md',
      '---\ntitle: Field Notes\n---\n\nOpening words.\n\n## Day one\n\nRain.\n',
      ['Field Notes: Opening words.', 'Day one: Rain.'],
    ],
    [
      'the text after a division that holds a heading',
      'mail.md',
      '::: page\n# Subject\n\nHello.\n:::\n\nRegards, Ann.\n',
      ['Subject: Hello.&#10;&#10;Regards, Ann.'],
    ],
    ['a file name with quotes and Lua brackets', 'say "hi" ]].md', 'Only words.\n', ['say &quot;hi&quot; ]]: Only words.']],
  ])('keeps %s', { timeout: scaled(60_000) }, async (_, name, markdown, expected) => {
    const path = join(dir, name);
    writeFileSync(path, markdown);
    const made = await pandocLocal({ file: engineSource({ name, path }), target: 'opml', onLog: () => {}, args: [] });
    const primary = Array.isArray(made) ? made[0]! : made;
    expect(entries(readFileSync(String(primary.tempFilePath), 'utf8'))).toEqual(expected);
  });

  it('fails a document that leaves the outline empty (a blank one) and keeps no output', { timeout: scaled(60_000) }, async () => {
    const path = join(dir, 'blank.md');
    writeFileSync(path, '\n\n');
    const before = new Set(shell.files.keys());
    await expect(pandocLocal({ file: engineSource({ name: 'blank.md', path }), target: 'opml', onLog: () => {}, args: [] })).rejects.toThrow(
      OPML_EMPTY,
    );
    const left = [...shell.files.keys()].filter((file) => !before.has(file) && file.endsWith('.opml') && existsSync(file));
    expect(left).toEqual([]);
  });
});

describe.skipIf(!ready)('a page into a notebook', () => {
  it('is made when a picture of it is missing, the picture given as its description', { timeout: scaled(60_000) }, async () => {
    const folder = join(dir, 'notebook-page');
    mkdirSync(join(folder, 'images'), { recursive: true });
    // A 1×1 PNG beside the page; the other picture's folder was not copied with it.
    const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
    writeFileSync(join(folder, 'images', 'here.png'), png);
    const path = join(folder, 'page.html');
    writeFileSync(
      path,
      '<html><body><p><a href="prev.html"><img src="images/prev%20page.png" alt="Previous page"/></a></p><p>First words.</p><p><img src="images/here.png" alt="kept"/></p></body></html>',
    );
    const made = await pandocLocal({ file: engineSource({ name: 'page.html', path }), target: 'ipynb', onLog: () => {}, args: [] });
    const notebook = JSON.parse(readFileSync(String((Array.isArray(made) ? made[0]! : made).tempFilePath), 'utf8'));
    const cells = JSON.stringify(notebook.cells);
    expect(cells).toContain('Previous page');
    expect(cells).toContain('First words.');
    expect(cells).not.toContain('prev%20page.png');
    // The picture that is there travels inside the notebook.
    expect(cells.replaceAll('\\n', '')).toContain(png.toString('base64'));
  });
});
