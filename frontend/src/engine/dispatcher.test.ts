import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { targetFormat } from '../catalogue/targetFormat';
import { convertStep, convertStepToOutput } from './dispatcher';
import { backgroundArgs, resetDispatcherForTests, setTransparencyCheckForTests } from './singleStep';
import './index';
import { resetConversionSlotForTests } from './jobRunner';
import { registerRoute, type RouteId } from './routeTable';
import { EngineFake, TEMP } from './testSupport';
import type { RouteContext } from './types';
import { scaled } from '../testing/timeScale';
import { engineSource } from './types';

let fake: EngineFake;
let removers: (() => void)[] = [];
let calls: { route: string; context: RouteContext }[] = [];

function fakeRoute(
  id: RouteId,
  answer: (context: RouteContext) => unknown = (c) => ({ tempFilePath: fake.tempFile(c.target), filename: `out.${c.target}` }),
) {
  removers.push(
    registerRoute(id, async (context) => {
      calls.push({ route: id, context });
      return answer(context) as never;
    }),
  );
}

beforeEach(() => {
  fake = new EngineFake();
  calls = [];
});
afterEach(() => {
  removers.forEach((remove) => remove());
  removers = [];
  resetDispatcherForTests();
  resetConversionSlotForTests();
  fake.uninstall();
});

const step = (name: string, target: string, args: string[] = [], isStep = false, log: string[] = []) => {
  fake.disk.set(`/home/u/${name}`, new Uint8Array(16));
  return convertStep({
    file: engineSource({ name, path: `/home/u/${name}` }),
    target: targetFormat(target),
    ffmpegOptions: {},
    onLog: (line) => log.push(line),
    args,
    local: true,
    isStep,
  });
};

describe('conversions with no route', () => {
  it('keeps the planner’s own sentences', async () => {
    await expect(step('song.mp3', 'cbz')).rejects.toThrow('No conversion path found from mp3 to cbz');
    await expect(step('song.mp3', 'nosuch', [], true)).rejects.toThrow('No conversion method implemented for nosuch');
  });
});

describe('converters in the web view', () => {
  it.each([
    ['mail.eml', 'txt', 'Subject: Hi\r\n\r\nBody', 'Subject: Hi\n\n---\n\nBody\n'],
    ['clip.srt', 'vtt', '1\n00:00:01,000 --> 00:00:02,000\nHello', 'WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHello\n'],
  ])('%s to %s reaches the converter in the web view', async (name, target, source, expected) => {
    fake.disk.set(`/home/u/${name}`, new TextEncoder().encode(source));
    const file = engineSource({ name, path: `/home/u/${name}` });
    const answer = await convertStep({
      file,
      target: targetFormat(target),
      ffmpegOptions: {},
      onLog: () => {},
      args: [],
      local: true,
      isStep: false,
    });
    expect(new TextDecoder().decode(fake.read((answer as { tempFilePath: string }).tempFilePath))).toBe(expected);
  });

  // The first call loads the converter with pdf.js and the document library.
  it('sends pdf to docx to the PDF to Word converter, whose failure names it', { timeout: scaled(30_000) }, async () => {
    await expect(step('scan.pdf', 'docx')).rejects.toThrow(/^PDF to Word conversion failed: /);
  });
});

describe('the ICNS and SD2 gates', () => {
  it.each([
    ['logo.png', 'icns', 'ICNS conversion is only supported on macOS'],
    ['voice.wav', 'sd2', 'afconvert is only available on macOS'],
    ['take.sd2', 'wav', 'afconvert is only available on macOS'],
  ])('%s to %s fails before any file is made', async (name, target, sentence) => {
    await expect(step(name, target)).rejects.toThrow(sentence);
    expect(fake.commands('write_temp_file')).toEqual([]);
    expect(fake.commands('call_local_tool')).toEqual([]);
    expect(fake.commands('plugin:os|platform')).toHaveLength(1);
  });
});

describe('dispatching', () => {
  it('renames a text source to Markdown and lower-cases the target', async () => {
    fakeRoute('pandoc-pdf');
    const log: string[] = [];
    await step('notes.txt', 'pdf', [], true, log);
    expect(calls[0]!.context.file.name).toBe('notes.md');
    expect(calls[0]!.context.file.format).toBe('md');
    expect(log).toContain('Converting Markdown to PDF using Pandoc with LaTeX...');
  });

  it('copies a lossless pass-through without running FFmpeg', async () => {
    fakeRoute('ffmpeg');
    const log: string[] = [];
    const answer = await step('clip.mp4', 'mp4', ['-crf', '0'], false, log);
    expect(calls).toEqual([]);
    expect(answer).toMatchObject({ filename: 'clip.mp4', tempFilePath: expect.stringMatching(`^${TEMP}/`) });
    expect(fake.commands('copy_file_preserving_resources')).toEqual([
      { source: '/home/u/clip.mp4', destination: (answer as { tempFilePath: string }).tempFilePath },
    ]);
    expect(log).toContain('Preserving the original MP4 file without re-encoding');
    await step('clip.mp4', 'mp4', ['-crf', '23']);
    expect(calls.map((c) => c.route)).toEqual(['ffmpeg']);
  });

  it('flattens a transparent PNG with ImageMagick and sends an opaque one to FFmpeg', async () => {
    fakeRoute('magick');
    fakeRoute('ffmpeg');
    setTransparencyCheckForTests(async () => true);
    await step('logo.png', 'jpg', ['-background', 'custom', '-background_custom', '#ff0000', '-quality', '90']);
    setTransparencyCheckForTests(async () => false);
    await step('photo.png', 'jpg', ['-quality', '90']);
    setTransparencyCheckForTests(async () => {
      throw new Error('no canvas');
    });
    const log: string[] = [];
    await step('odd.png', 'jpg', [], false, log);
    expect(calls.map((c) => [c.route, c.context.args])).toEqual([
      ['magick', ['-quality', '90', '-background', '#ff0000', '-flatten']],
      ['ffmpeg', ['-quality', '90']],
      ['ffmpeg', []],
    ]);
    expect(log).toContain('Warning: Could not check transparency (no canvas) - proceeding with FFmpeg');
  });

  it('runs one LibreOffice conversion at a time', async () => {
    const order: string[] = [];
    let release: () => void = () => {};
    fakeRoute('libreoffice', async (c) => {
      order.push(`start ${c.file.name}`);
      if (c.file.name === 'a.docx') await new Promise<void>((resolve) => (release = resolve));
      order.push(`end ${c.file.name}`);
      return { tempFilePath: fake.tempFile('odt'), filename: 'x.odt' };
    });
    const first = step('a.docx', 'odt');
    const second = step('b.docx', 'odt');
    await new Promise((resolve) => setTimeout(resolve, 150));
    expect(order).toEqual(['start a.docx']);
    release();
    await Promise.all([first, second]);
    expect(order).toEqual(['start a.docx', 'end a.docx', 'start b.docx', 'end b.docx']);
  });

  it('commits the answer when an output path is given', async () => {
    fakeRoute('ffmpeg');
    fake.folders.add('/home/u/out');
    const answer = await convertStepToOutput({
      file: engineSource({ name: 'song.mp3', path: '/home/u/song.mp3' }),
      target: 'wav',
      ffmpegOptions: {},
      onLog: () => {},
      args: [],
      local: true,
      isStep: false,
      outputPath: '/home/u/out',
    });
    expect(answer).toMatchObject({ tempFilePath: '/home/u/out/out.wav', filename: 'out.wav' });
    expect(fake.disk.has('/home/u/out/out.wav')).toBe(true);
  });

  it('asks whether the output path is a folder while the step converts, once', async () => {
    const statted: unknown[][] = [];
    fakeRoute('ffmpeg', (c) => {
      statted.push(fake.commands('plugin:fs|stat').map((a) => a.path));
      return { tempFilePath: fake.tempFile(c.target), filename: `out.${c.target}` };
    });
    fake.folders.add('/home/u/out');
    const request = { ffmpegOptions: {}, onLog: () => {}, args: [], local: true, isStep: false };
    await convertStepToOutput({
      ...request,
      file: engineSource({ name: 'song.mp3', path: '/home/u/song.mp3' }),
      target: 'wav',
      outputPath: '/home/u/out',
    });
    await convertStepToOutput({
      ...request,
      file: engineSource({ name: 'song.mp3', path: '/home/u/song.mp3' }),
      target: 'ogg',
      outputPath: '/home/u/chosen.ogg',
    });
    expect(statted).toEqual([['/home/u/out'], ['/home/u/out', '/home/u/chosen.ogg']]);
    expect(fake.commands('plugin:fs|stat')).toHaveLength(2);
    expect(fake.disk.has('/home/u/out/out.wav')).toBe(true);
    expect(fake.disk.has('/home/u/chosen.ogg')).toBe(true);
  });
});

describe('background arguments', () => {
  it.each([
    [['-flatten', 'true', '-quality', '80'], ['-quality', '80', '-background', 'white', '-flatten'], 'white'],
    [['-background', 'black'], ['-background', 'black', '-flatten'], 'black'],
    [['-background', 'Custom'], ['-background', 'white', '-flatten'], 'white'],
  ])('%j', (args, out, colour) => {
    expect(backgroundArgs(args)).toEqual({ args: out, colour });
  });
});

describe('committing onto the source', () => {
  it('picks a free name beside a source chosen as the output', async () => {
    removers.push(registerRoute('ffmpeg', async (c) => ({ tempFilePath: fake.tempFile(c.target, 'converted'), filename: 'song.wav' })));
    fake.disk.set('/home/u/song.wav', new TextEncoder().encode('source'));
    const answer = await convertStepToOutput({
      file: engineSource({ name: 'song.wav', path: '/home/u/song.wav' }),
      target: 'wav',
      ffmpegOptions: {},
      onLog: () => {},
      args: ['-ar', '8000'],
      local: true,
      isStep: true,
      outputPath: '/home/u/song.wav',
    });
    expect(answer).toMatchObject({ tempFilePath: '/home/u/song (1).wav' });
    expect(new TextDecoder().decode(fake.read('/home/u/song.wav'))).toBe('source');
  });
});
