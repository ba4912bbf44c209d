// The tool routes against the fake shell: what each asks the native side to run, what it
// answers, and which failure reads as a missing tool.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { targetFormat } from '../../catalogue/targetFormat';
import { resetConversionSlotForTests } from '../jobRunner';
import { EngineFake, TEMP } from '../testSupport';
import { readingCmykAsPng } from './cmykPng';
import { libreofficeLocal, libreofficeRoute } from './libreoffice/route';
import { magickLocal } from './magick/route';
import { pandocLocal, resetPandocVersionForTests } from './pandoc/route';
import type { FileResult, RouteContext } from '../types';
import { engineSource } from '../types';

let fake: EngineFake;
let tool: (args: string[], call: Record<string, unknown>) => unknown;
const calls: Record<string, unknown>[] = [];
const text = (bytes: Uint8Array | undefined) => new TextDecoder().decode(bytes);

beforeEach(() => {
  fake = new EngineFake();
  calls.length = 0;
  // The program's profiles: the lowest one no run holds; a failed run's is built again.
  const lent = new Set<number>();
  fake.shell.handle('borrow_office_profile', () => {
    let slot = 0;
    while (lent.has(slot)) slot += 1;
    lent.add(slot);
    return { path: `${TEMP}/vextrel-office-profile-${slot}`, fresh: false };
  });
  fake.shell.handle('return_office_profile', (a) => {
    lent.delete(Number(String(a.path).split('-').at(-1)));
    return null;
  });
  resetPandocVersionForTests({ major: 2, minor: 17 });
  fake.shell.handle('call_local_tool', (a) => {
    calls.push(a);
    return tool(a.args as string[], a);
  });
  fake.shell.handle('plugin:path|resolve_directory', () => TEMP);
  fake.shell.handle('plugin:fs|mkdir', (a) => {
    fake.folders.add(String(a.path));
    return null;
  });
  fake.shell.handle('plugin:fs|remove', (a) => {
    const path = String(a.path);
    for (const key of [...fake.disk.keys()]) if (key === path || (a.recursive && key.startsWith(`${path}/`))) fake.disk.delete(key);
    return null;
  });
  fake.shell.handle('plugin:fs|read_dir', (a) => {
    const folder = `${String(a.path)}/`;
    const names = new Map<string, boolean>();
    for (const path of fake.disk.keys()) {
      if (!path.startsWith(folder)) continue;
      const rest = path.slice(folder.length);
      names.set(rest.split('/')[0]!, rest.includes('/'));
    }
    if (names.size === 0) throw `No such file or directory: ${String(a.path)}`;
    return [...names].map(([name, isDirectory]) => ({ name, isDirectory, isFile: !isDirectory, isSymlink: false }));
  });
});

afterEach(() => {
  resetConversionSlotForTests();
  fake.uninstall();
});

describe('pandocLocal', () => {
  // Pandoc reads the pictures a Word output names before any filter runs, so a document that
  // names its pictures as files is read into Pandoc's own form first and written from that; a
  // Word document keeps its pictures in its package and goes in one run.
  it.each([
    ['a Markdown document', 'notes.md', 'markdown', true],
    ['a web page', 'page.html', 'html', true],
    ['a Word document', 'old.docx', 'docx', false],
  ])('%s into Word is read first when it names its pictures as files', async (_, name, format, twoRuns) => {
    fake.disk.set(`/home/u/${name}`, new TextEncoder().encode('![p](pic.png)\n'));
    tool = (args) => {
      fake.disk.set(args.at(-1)!, new TextEncoder().encode('made'));
      return '';
    };
    const answer = (await pandocLocal({
      file: engineSource({ name, path: `/home/u/${name}` }),
      target: 'docx',
      onLog: () => {},
      args: ['--tab-stop=8', '--toc'],
    })) as FileResult;
    const lists = calls.map((call) => call.args as string[]);
    expect(lists.length).toBe(twoRuns ? 2 : 1);
    expect(calls.every((call) => call.workingDir === '/home/u')).toBe(true);
    if (twoRuns) {
      const form = lists[0]!.at(-1)!;
      expect(lists[0]).toEqual([`/home/u/${name}`, '-f', format, '-t', 'json', '--tab-stop=8', '-o', form]);
      expect(lists[1]!.slice(0, 5)).toEqual([form, '-f', 'json', '-t', 'docx']);
      expect(lists[1]!.slice(-4)).toEqual(['--tab-stop=8', '--toc', '-o', answer.tempFilePath]);
      expect(fake.disk.has(form)).toBe(false);
    } else expect(lists[0]!.slice(0, 5)).toEqual([`/home/u/${name}`, '-f', format, '-t', 'docx']);
  });

  it('answers a DOCX with images as a Markdown bundle whose document names its sidecars', async () => {
    fake.disk.set('/home/u/Report.DOCX', new Uint8Array([0x50, 0x4b, 3, 4]));
    tool = (args) => {
      const media = args.find((a) => a.startsWith('--extract-media='))!.slice('--extract-media='.length);
      fake.disk.set(`${media}/media/image1.png`, new Uint8Array([1]));
      fake.disk.set(`${media}/media/image1.PNG`, new Uint8Array([2]));
      fake.disk.set(`${media}/media/unused.gif`, new Uint8Array([3]));
      fake.disk.set(args.at(-1)!, new TextEncoder().encode(`![a](${media}/media/image1.png)\n![b](${media}/media/image1.PNG "t")\n`));
      return '';
    };
    const log: string[] = [];
    const answer = (await pandocLocal({
      file: engineSource({ name: 'Report.DOCX', path: '/home/u/Report.DOCX' }),
      target: 'markdown',
      onLog: (l) => log.push(l),
      args: [],
    })) as Record<string, unknown>[];
    const [call] = calls;
    const args = call!.args as string[];
    expect(args.slice(0, 5)).toEqual(['/home/u/Report.DOCX', '-f', 'docx', '-t', 'gfm-raw_html']);
    expect(args[5]).toMatch(new RegExp(`^--extract-media=${TEMP}/stage-temp-\\d+\\.pandoc-media-anchor\\.d$`));
    // Markdown keeps the document's title block as its metadata header.
    expect(args.slice(6)).toEqual(['--wrap=preserve', '--standalone', '-o', answer[0]!.tempFilePath]);
    expect(call!.workingDir).toBe('/home/u');
    expect(answer.map((a) => a.filename)).toEqual(['Report.markdown', 'Report-media-image1.png', 'Report-media-image1-2.png']);
    expect(answer[0]).toMatchObject({ bundleKind: 'pandoc-resource-bundle', artifactRole: 'primary', role: 'primary', auxiliary: false });
    expect(answer[1]).toMatchObject({
      artifactRole: 'auxiliary',
      role: 'resource',
      referencedBy: 'Report.markdown',
      mediaType: 'image/png',
      sourceRelativePath: 'media/image1.png',
    });
    expect(text(fake.disk.get(answer[0]!.tempFilePath as string))).toBe('![a](Report-media-image1.png)\n![b](Report-media-image1-2.png "t")\n');
    expect([...fake.disk.keys()].some((p) => p.includes('pandoc-media-anchor'))).toBe(false);
    expect(log).toContain('Rewrote 2 Pandoc media reference(s) to stable relative filenames');
  });

  it('hands an in-memory document over as its bytes, titles the page after it and chooses 2.17’s self-contained HTML', async () => {
    const bytes = new Uint8Array([0x50, 0x4b, 0xff, 0xfe, 0]);
    let handed: Uint8Array | undefined;
    tool = (args) => {
      handed = fake.disk.get(args[0]!);
      fake.disk.set(args.at(-1)!, new Uint8Array([1]));
      return '';
    };
    const answer = await pandocLocal({
      file: engineSource({ name: 'r.docx', arrayBuffer: async () => bytes.buffer }),
      target: 'html',
      onLog: () => {},
      args: [],
    });
    const args = calls[0]!.args as string[];
    expect(args.slice(4, 9)).toEqual(['html', '--standalone', '--self-contained', '--wrap=preserve', '--metadata=pagetitle:r']);
    expect(fake.commands('write_temp_file')[0]!.extension).toBe('docx');
    expect(handed).toEqual(bytes);
    expect(answer).toMatchObject({ filename: 'r.html' });
  });

  // Only dzslides carries its show inside Pandoc's data; the others would be fetched from the web,
  // so their pictures come from the media folder.
  const media = expect.stringMatching(/^--extract-media=.*\.pandoc-media-anchor\.d$/);
  it.each([
    ['dzslides', ['--standalone', '--self-contained', '--wrap=preserve']],
    ['slidy', [media, '--standalone', '--wrap=preserve']],
    ['slideous', [media, '--standalone', '--wrap=preserve']],
    ['revealjs', [media, '--standalone', '--wrap=preserve']],
    ['s5', [media, '--standalone', '--wrap=preserve']],
  ])('a DOCX into %s gets %j', async (target, extra) => {
    fake.disk.set('/home/u/r.docx', new Uint8Array([0x50, 0x4b, 3, 4]));
    tool = (args) => (fake.disk.set(args.at(-1)!, new Uint8Array([1])), '');
    await pandocLocal({ file: engineSource({ name: 'r.docx', path: '/home/u/r.docx' }), target: targetFormat(target), onLog: () => {}, args: [] });
    expect((calls[0]!.args as string[]).slice(5, -2)).toEqual(extra);
  });

  it.each([
    ['opml', 'html-native_divs'],
    ['fb2', 'html-native_divs'],
    ['docbook', 'html'],
  ])('reads HTML into %s as %s, so that a heading inside a div keeps what follows it', async (target, from) => {
    fake.disk.set('/home/u/mail.html', new TextEncoder().encode('<div><h2>Subject</h2></div><div>Body</div>'));
    tool = (args) => (fake.disk.set(args.at(-1)!, new TextEncoder().encode('<body><outline text="Subject" _note="Body"/></body>')), '');
    await pandocLocal({
      file: engineSource({ name: 'mail.html', path: '/home/u/mail.html' }),
      target: targetFormat(target),
      onLog: () => {},
      args: [],
    });
    expect((calls[0]!.args as string[]).slice(1, 5)).toEqual(['-f', from, '-t', target]);
  });

  it('puts the pictures of a DOCX into a slide show as data URLs and keeps no media file', async () => {
    fake.disk.set('/home/u/r.docx', new Uint8Array([0x50, 0x4b, 3, 4]));
    tool = (args) => {
      const folder = args.find((a) => a.startsWith('--extract-media='))!.slice('--extract-media='.length);
      fake.disk.set(`${folder}/media/image1.png`, new Uint8Array([1, 2, 3]));
      fake.disk.set(`${folder}/media/image10.jpeg`, new Uint8Array([4]));
      fake.disk.set(args.at(-1)!, new TextEncoder().encode(`<img src="${folder}/media/image1.png" /><img src="${folder}/media/image10.jpeg" />`));
      return '';
    };
    const answer = (await pandocLocal({
      file: engineSource({ name: 'r.docx', path: '/home/u/r.docx' }),
      target: 'slidy',
      onLog: () => {},
      args: [],
    })) as FileResult;
    expect(answer.filename).toBe('r.slidy');
    expect(text(fake.disk.get(answer.tempFilePath))).toBe('<img src="data:image/png;base64,AQID" /><img src="data:image/jpeg;base64,BA==" />');
    expect([...fake.disk.keys()].filter((p) => p.startsWith(TEMP) && p !== answer.tempFilePath)).toEqual([]);
  });

  // A comic's pages reach AsciiDoc as Markdown naming the staged copies of their pictures,
  // which are removed once the conversion ends.
  it.each([
    ['asciidoc', [media], 'sidecars'],
    ['revealjs', [media, '--standalone', '--metadata=pagetitle:comic'], 'data URLs'],
    ['dzslides', ['--standalone', '--self-contained', '--metadata=pagetitle:comic'], 'data URLs'],
  ])('a staged document with pictures into %s gets %j: its pictures go on as %s', async (target, extra) => {
    fake.disk.set(`${TEMP}/stage-temp-1.md`, new TextEncoder().encode('![Page 1](./stage-temp-2.png)\n'));
    tool = (args) => {
      const folder = args.find((a) => a.startsWith('--extract-media='))?.slice('--extract-media='.length);
      if (folder) fake.disk.set(`${folder}/stage-temp-2.png`, new Uint8Array([1, 2, 3]));
      fake.disk.set(args.at(-1)!, new TextEncoder().encode(`image::${folder ?? '.'}/stage-temp-2.png[Page 1]`));
      return '';
    };
    const answer = await pandocLocal({
      file: engineSource({ name: 'comic.md', path: `${TEMP}/stage-temp-1.md`, withMedia: true }),
      target: targetFormat(target),
      onLog: () => {},
      args: [],
    });
    expect((calls[0]!.args as string[]).slice(5, -2)).toEqual(extra);
    if (target === 'asciidoc') {
      const [document, picture] = answer as FileResult[];
      expect((answer as FileResult[]).map((a) => a.filename)).toEqual(['comic.asciidoc', 'comic-media-stage-temp-2.png']);
      expect(text(fake.disk.get(document!.tempFilePath))).toBe('image::comic-media-stage-temp-2.png[Page 1]');
      expect(fake.disk.get(picture!.tempFilePath)).toEqual(new Uint8Array([1, 2, 3]));
    } else if (target === 'revealjs')
      expect(text(fake.disk.get((answer as FileResult).tempFilePath))).toBe('image::data:image/png;base64,AQID[Page 1]');
  });

  it.each([
    ['a GIF', '<img src="data:image/gif;base64,R0lG">', 'data:image/png;base64,AQID', 1],
    ['a PNG', '<img src="data:image/png;base64,iVBO">', 'data:image/png;base64,iVBO', 0],
    ['a GIF beside a linked picture', '<img src="data:image/gif;base64,R0lG"><img src="map.png">', 'data:image/gif;base64,R0lG', 0],
  ])('a page with %s reaches FB2 with %j', async (_, page, handed, drawn) => {
    fake.disk.set('/home/u/anim.html', new TextEncoder().encode(page));
    let read = '';
    tool = (args) => ((read = text(fake.disk.get(args[0]!))), fake.disk.set(args.at(-1)!, new Uint8Array([1])), '');
    const decoded: string[] = [];
    const decode = async (_: Uint8Array, type: string) => (decoded.push(type), new Uint8Array([1, 2, 3]));
    await pandocLocal({ file: engineSource({ name: 'anim.html', path: '/home/u/anim.html' }), target: 'fb2', onLog: () => {}, args: [], decode });
    expect(read).toContain(handed);
    expect(decoded).toHaveLength(drawn);
    expect([...fake.disk.keys()].filter((p) => p.startsWith(TEMP) && p.endsWith('.html'))).toEqual([]);
  });

  it('leaves a plain Markdown source without a media folder', async () => {
    fake.disk.set('/home/u/a.md', new TextEncoder().encode('![x](pic.png)'));
    tool = (args) => (fake.disk.set(args.at(-1)!, new Uint8Array([1])), '');
    await pandocLocal({ file: engineSource({ name: 'a.md', path: '/home/u/a.md' }), target: 'asciidoc', onLog: () => {}, args: [] });
    expect((calls[0]!.args as string[]).slice(5, -2)).toEqual([]);
  });

  it.each([
    [
      'Error calling pandoc: No such file or directory (os error 2)',
      'Pandoc is required for this conversion but isn’t installed. Install it with your system’s package manager; “Set up Vextrel” shows how.',
    ],
    ['pandoc exited with code 64: Unknown option --bogus', 'Pandoc conversion failed: Unknown option --bogus'],
  ])('a failure %j reads %j and leaves no temporary file', async (failure, message) => {
    fake.disk.set('/home/u/a.md', new TextEncoder().encode('# A'));
    tool = () => {
      throw failure;
    };
    await expect(
      pandocLocal({ file: engineSource({ name: 'a.md', path: '/home/u/a.md' }), target: 'rst', onLog: () => {}, args: ['-toc'] }),
    ).rejects.toThrow(message);
    expect((calls[0]!.args as string[]).slice(5)).toEqual(['--toc', '-o', expect.stringMatching(/\.rst$/)]);
    expect([...fake.disk.keys()].filter((p) => p.startsWith(TEMP))).toEqual([]);
  });
});

describe('libreofficeLocal', () => {
  it('commits the result LibreOffice wrote into the converter-owned output', async () => {
    fake.disk.set('/home/u/my.report.docx', new Uint8Array([1]));
    tool = (args) => {
      const folder = args[args.indexOf('--outdir') + 1]!;
      fake.disk.set(`${folder}/my.report.pdf`, new TextEncoder().encode('%PDF'));
      return '';
    };
    const answer = await libreofficeLocal({
      file: engineSource({ name: 'my.report.docx', path: '/home/u/my.report.docx' }),
      target: 'pdf',
      onLog: () => {},
      args: [],
    });
    const args = calls[0]!.args as string[];
    expect(args[0]).toBe(`-env:UserInstallation=file://${TEMP}/vextrel-office-profile-0`);
    expect(args.slice(1, 6)).toEqual(['--headless', '--norestore', '--nolockcheck', '--convert-to', 'pdf']);
    expect(args.slice(6, 8)).toEqual(['/home/u/my.report.docx', '--outdir']);
    expect(answer.filename).toBe('my.report.pdf');
    expect(text(fake.disk.get(answer.tempFilePath))).toBe('%PDF');
    expect([...fake.disk.keys()].filter((p) => p.includes('vextrel-libreoffice-profile-'))).toEqual([]);
  });

  it.each([
    [
      'Error calling libreoffice: No such file or directory (os error 2)',
      'LibreOffice is required for this conversion but isn’t installed. Install it with your system’s package manager; “Set up Vextrel” shows how.',
    ],
    [
      'libreoffice exited with code 1: no such file in the archive',
      'LibreOffice conversion failed: libreoffice exited with code 1: no such file in the archive',
    ],
  ])('%j reads %j', async (failure, message) => {
    tool = () => {
      throw failure;
    };
    await expect(
      libreofficeLocal({ file: engineSource({ name: 'a.odt', path: '/home/u/a.odt' }), target: 'docx', onLog: () => {}, args: [] }),
    ).rejects.toThrow(message);
  });

  // LibreOffice exits with success when it cannot load a document: it wrote nothing, or nothing
  // in it. Only a text target may rightly be empty.
  it.each([
    ['docx', null, 'LibreOffice could not open a.odt: the file is damaged, or it is not the kind of document its name says.'],
    ['pdf', '', 'LibreOffice could not open a.odt: the file is damaged, or it is not the kind of document its name says.'],
    ['txt', '', null],
  ])('a run to %s that wrote %j fails with %j', async (target, written, message) => {
    tool = (args) => {
      if (written !== null) fake.disk.set(`${args[args.indexOf('--outdir') + 1]!}/a.${target}`, new TextEncoder().encode(written));
      return '';
    };
    const run = libreofficeLocal({
      file: engineSource({ name: 'a.odt', path: '/home/u/a.odt' }),
      target: targetFormat(target),
      onLog: () => {},
      args: [],
    });
    if (message === null) expect((await run).filename).toBe('a.txt');
    else await expect(run).rejects.toThrow(message);
    expect([...fake.disk.keys()].filter((p) => p.startsWith(TEMP) && !p.endsWith('.txt'))).toEqual([]);
  });

  it('borrows a profile the program keeps for each run and gives it back with how the run ended', async () => {
    let failing = false;
    tool = (args) => {
      if (failing) throw 'libreoffice exited with code 1: broken';
      fake.disk.set(`${args[args.indexOf('--outdir') + 1]!}/a.pdf`, new TextEncoder().encode('%PDF'));
      return '';
    };
    const convert = () =>
      libreofficeLocal({ file: engineSource({ name: 'a.odt', path: '/home/u/a.odt' }), target: 'pdf', onLog: () => {}, args: [] });
    const profileOf = (run: number) => (calls[run]!.args as string[])[0]!.slice('-env:UserInstallation=file://'.length);
    await convert();
    failing = true;
    await expect(convert()).rejects.toThrow('LibreOffice conversion failed: libreoffice exited with code 1: broken');
    expect(profileOf(1)).toBe(profileOf(0));
    expect(fake.commands('return_office_profile')).toEqual([
      { path: profileOf(0), succeeded: true },
      { path: profileOf(0), succeeded: false },
    ]);
    // The route never removes a profile itself: the program keeps them.
    expect(fake.commands('plugin:fs|remove').map((c) => c.path)).not.toContain(profileOf(0));
  });
});

describe('the LibreOffice route as registered', () => {
  const route = readingCmykAsPng(libreofficeRoute, 'LibreOffice');
  const context = (name: string) =>
    ({
      file: engineSource({ name, path: `/home/u/${name}` }),
      target: 'odt',
      onLog: () => {},
      args: [],
      ffmpegOptions: {},
      local: true,
      isStep: false,
    }) as RouteContext;
  const segment = (marker: number, body: number[]) => [0xff, marker, (body.length + 2) >> 8, (body.length + 2) & 0xff, ...body];
  // A frame of 2 × 2 with the given components, its scan cut off before the end marker.
  const jpeg = (components: number, extra: number[][] = []) =>
    Uint8Array.from([
      0xff,
      0xd8,
      ...extra.flat(),
      ...segment(0xc0, [8, 0, 2, 0, 2, components, ...Array.from({ length: components }, (_, i) => [i + 1, 0x11, 0]).flat()]),
      ...segment(0xda, [1, 1, 0, 0, 63, 0]),
      1,
      2,
    ]);
  const adobe = segment(0xee, [...'Adobe'].map((c) => c.charCodeAt(0)).concat([0, 100, 0, 0, 0, 0, 0]));
  beforeEach(() => {
    tool = (args, call) => {
      if (call.tool === 'magick') fake.disk.set(args.at(-1)!, new Uint8Array([0x89, 0x50]));
      else {
        const input = args[args.indexOf('--outdir') - 1]!;
        const stem = input.slice(input.lastIndexOf('/') + 1, input.lastIndexOf('.'));
        fake.disk.set(`${args[args.indexOf('--outdir') + 1]!}/${stem}.odt`, new Uint8Array([1]));
      }
      return '';
    };
  });

  // LibreOffice read such inks its own way and shifted every colour.
  it('hands LibreOffice the PNG ImageMagick makes of a CMYK JPEG without an Adobe marker', async () => {
    fake.disk.set('/home/u/scan.jpg', jpeg(4));
    const answer = (await route(context('scan.jpg'))) as FileResult;
    expect(calls.map((c) => c.tool)).toEqual(['magick', 'libreoffice']);
    const magick = calls[0]!.args as string[];
    const png = magick.at(-1)!;
    expect(magick).toContain('/home/u/scan.jpg');
    expect(png).toMatch(/\.png$/);
    expect(calls[1]!.args as string[]).toContain(png);
    expect(answer.filename).toBe('scan.odt');
    expect(fake.disk.has(png)).toBe(false);
    expect(fake.disk.has(answer.tempFilePath)).toBe(true);
  });

  it.each([
    ['Adobe’s CMYK', jpeg(4, [adobe])],
    ['a colour JPEG', jpeg(3)],
  ])('hands LibreOffice %s as it is', async (_name, bytes) => {
    fake.disk.set('/home/u/scan.jpg', bytes);
    await route(context('scan.jpg'));
    expect(calls.map((c) => c.tool)).toEqual(['libreoffice']);
    expect(calls[0]!.args as string[]).toContain('/home/u/scan.jpg');
  });
});

describe('magickLocal', () => {
  it.each([
    [
      'Error calling magick: No such file or directory (os error 2)',
      'ImageMagick is required for this conversion but isn’t installed. Install it with your system’s package manager; “Set up Vextrel” shows how.',
    ],
    [
      '',
      'ImageMagick is required for this conversion but isn’t installed. Install it with your system’s package manager; “Set up Vextrel” shows how.',
    ],
    [
      "magick exited with code 1: convert: unable to open image `x': No such file or directory",
      "ImageMagick conversion failed: magick exited with code 1: convert: unable to open image `x': No such file or directory",
    ],
  ])('%j reads %j', async (failure, message) => {
    tool = () => {
      throw failure;
    };
    await expect(
      magickLocal({ file: engineSource({ name: 'p.heic', path: '/home/u/p.heic' }), target: 'jpg', onLog: () => {}, args: [] }),
    ).rejects.toThrow(message);
    expect([...fake.disk.keys()].filter((p) => p.startsWith(TEMP))).toEqual([]);
  });

  it('runs the tool id magick with the built list and the filtered user options', async () => {
    tool = () => 'done';
    const log: string[] = [];
    const answer = await magickLocal({
      file: engineSource({ name: 'p.heic', path: '/home/u/p.heic' }),
      target: 'jpg',
      onLog: (l) => log.push(l),
      args: ['-crf', '23', '-quality', '80'],
    });
    expect(calls[0]).toMatchObject({
      tool: 'magick',
      manualToolPath: '',
      args: ['/home/u/p.heic', '-quality', '80', '-background', 'white', '-alpha', 'remove', '-alpha', 'off', answer.tempFilePath],
    });
    expect(answer.filename).toBe('p.jpg');
    expect(log).toContain('Filtered out incompatible argument for imagemagick: -crf 23');
  });

  it('camera RAW is decoded by LibRaw into a TIFF that ImageMagick converts', async () => {
    tool = () => 'done';
    const answer = await magickLocal({
      file: engineSource({ name: 'shot.dng', path: '/home/u/shot.dng' }),
      target: 'png',
      onLog: () => {},
      args: ['-auto-level'],
    });
    expect(calls.map((c) => c.tool)).toEqual(['dcraw_emu', 'magick']);
    const decoder = calls[0]!.args as string[];
    expect(decoder).toEqual(['-w', '-6', '-W', '-T', '-Z', expect.stringMatching(/\.tiff$/), '/home/u/shot.dng']);
    expect((calls[1]!.args as string[]).slice(-3)).toEqual([decoder[5], '-auto-level', answer.tempFilePath]);
    expect([...fake.disk.keys()].filter((p) => p.startsWith(TEMP))).toEqual([answer.tempFilePath]);
  });

  it.each([
    ['Error calling dcraw_emu: No such file or directory (os error 2)', ['dcraw_emu', 'magick']],
    ['dcraw_emu exited with code 1: Cannot open /home/u/shot.dng: No such file or directory', ['dcraw_emu']],
  ])('a LibRaw failure %j: ImageMagick runs only when the converter is missing', async (failure, tools) => {
    tool = (_args, call) => {
      if (call.tool === 'dcraw_emu') throw failure;
      return 'done';
    };
    const run = magickLocal({ file: engineSource({ name: 'shot.dng', path: '/home/u/shot.dng' }), target: 'png', onLog: () => {}, args: [] });
    if (tools.length === 2) await run;
    else await expect(run).rejects.toThrow(`ImageMagick conversion failed: ${failure}`);
    expect(calls.map((c) => c.tool)).toEqual(tools);
  });
});
