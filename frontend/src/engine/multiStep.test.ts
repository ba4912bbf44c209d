import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { targetFormat } from '../catalogue/targetFormat';
import './index';
import { convertStep } from './dispatcher';
import { resetConversionSlotForTests } from './jobRunner';
import { cleanupIntermediates, runConversionPath } from './multiStep';
import { registerRoute, type RouteId } from './routeTable';
import { DOCUMENT_FRAME_FIT, groupArgs, routeArgsToSteps } from './stepArgs';
import { EngineFake } from './testSupport';
import type { RouteContext } from './types';
import { engineSource } from './types';

const p = (...formats: string[]) => formats.slice(1).map((to, i) => ({ from: formats[i]!, to: targetFormat(to) }));

describe('routeArgsToSteps', () => {
  it.each([
    [
      'time to the FFmpeg step, filters to the last FFmpeg step, one frame through GIF',
      ['-t', '3', '-vf', 'scale=320:-1'],
      p('mp4', 'gif', 'png'),
      [
        ['-t', '3', '-frames:v', '1'],
        ['-vf', 'scale=320:-1', '-update', '1'],
      ],
    ],
    ['filters to the pre-step', ['-vf', 'scale=640:-1'], p('jpg', 'jpg', 'pdf'), [['-vf', 'scale=640:-1'], []]],
    ['RAW corrections to the RAW step', ['-normalize', '-quality', '90'], p('cr2', 'tiff', 'jpg'), [['-normalize'], ['-quality', '90']]],
    [
      'the user’s frame count is kept',
      ['-frames:v', '5', '-update', '0'],
      p('mp4', 'gif', 'png'),
      [
        ['-frames:v', '5'],
        ['-update', '1'],
      ],
    ],
    ['RealMedia with a bitrate gets a sample rate', ['-b:a', '128k'], p('rm', 'mp3', 'wav'), [[], ['-b:a', '128k', '-ar', '48000']]],
    ['but not when the audio is copied', ['-b:a', '128k', '-c:a', 'copy'], p('rm', 'mka', 'wav'), [[], ['-b:a', '128k', '-c:a', 'copy']]],
    ['animated WebP stays animated', [], p('webp', 'png', 'mp4'), [['-vxl-preserve-animation'], []]],
    [
      'subtitle switch only for subtitle sources',
      ['-subtitle-timestamps', 'true'],
      p('mp4', 'gif', 'png'),
      [
        ['-frames:v', '1'],
        ['-update', '1'],
      ],
    ],
    [
      'a video into a document through its GIF keeps one frame, fitted to the page',
      ['-t', '3'],
      p('mpg', 'gif', 'html', 'asciidoc'),
      [['-t', '3', '-frames:v', '1', '-vf', DOCUMENT_FRAME_FIT], [], []],
    ],
    [
      'as many as the user asks for',
      ['-frames:v', '5'],
      p('mpg', 'gif', 'html', 'docbook5'),
      [['-frames:v', '5', '-vf', DOCUMENT_FRAME_FIT], [], []],
    ],
    [
      'the fit follows the user’s other filters',
      ['-vf', 'crop=200:100:0:0'],
      p('mp4', 'gif', 'html', 'docx'),
      [['-vf', `crop=200:100:0:0,${DOCUMENT_FRAME_FIT}`, '-frames:v', '1'], [], []],
    ],
    [
      'a scale of the user’s is the size',
      ['-vf', 'fps=8,scale=1920:-1'],
      p('mp4', 'gif', 'html', 'odt'),
      [['-vf', 'fps=8,scale=1920:-1', '-frames:v', '1'], [], []],
    ],
    ['and so is a frame size', ['-s', '1280x720'], p('mp4', 'gif', 'html', 'pdf'), [['-s', '1280x720', '-frames:v', '1'], [], []]],
    ['a video into a GIF stays whole', ['-t', '3'], p('mpg', 'gif'), [['-t', '3']]],
    ['and so does a video into another video', [], p('mpg', 'gif', 'mp4'), [[], []]],
  ])('%s', (_name, args, path, expected) => {
    expect(routeArgsToSteps(args, path)).toEqual(expected);
  });

  it('keeps negative numbers and unknown dash values with their flag', () => {
    expect(groupArgs(['-ss', '-5', '-map', '-0:s', '-y']).map((g) => g.items)).toEqual([['-ss', '-5'], ['-map', '-0:s'], ['-y']]);
    expect(groupArgs(['-map', '-y']).map((g) => g.items)).toEqual([['-map'], ['-y']]);
  });
});

describe('runConversionPath', () => {
  let fake: EngineFake;
  let removers: (() => void)[] = [];
  const seen: { route: string; context: RouteContext }[] = [];

  function route(id: RouteId, answer: (c: RouteContext) => unknown) {
    removers.push(
      registerRoute(id, async (c) => {
        seen.push({ route: id, context: c });
        return answer(c) as never;
      }),
    );
  }

  beforeEach(() => {
    fake = new EngineFake();
    seen.length = 0;
    fake.disk.set('/home/u/clip.mp4', new Uint8Array(8));
    fake.folders.add('/home/u/out');
  });
  afterEach(() => {
    removers.forEach((r) => r());
    removers = [];
    resetConversionSlotForTests();
    fake.uninstall();
  });

  it('feeds each step the last one’s file, deletes intermediates, keeps source and committed output', async () => {
    route('ffmpeg', (c) => ({ tempFilePath: fake.tempFile(c.target), filename: `x.${c.target}` }));
    const log: string[] = [];
    const answer = await runConversionPath({
      file: engineSource({ name: 'clip.mp4', path: '/home/u/clip.mp4' }),
      path: p('mp4', 'gif', 'png'),
      ffmpegOptions: {},
      onLog: (line) => log.push(line),
      args: ['-t', '3'],
      local: true,
      outputPath: '/home/u/out',
    });
    const [first, second] = seen;
    // Besides the intermediate, the last step's own file goes once it is committed.
    const committed = fake.commands('commit_conversion_output')[0]!.source;
    const intermediate = fake
      .commands('remove_owned_temp_file')
      .map((a) => a.filePath)
      .filter((path) => path !== committed);
    expect(fake.commands('remove_owned_temp_file').map((a) => a.filePath)).toContain(committed);
    expect(first!.context.file.path).toBe('/home/u/clip.mp4');
    expect(second!.context.file).toEqual({ name: 'clip.gif', format: 'gif', path: intermediate[0] });
    expect(second!.context.file.path).toBe(intermediate[0]);
    expect(intermediate).toHaveLength(1);
    expect(answer).toEqual({ tempFilePath: '/home/u/out/x.png', filename: 'x.png' });
    expect(fake.disk.has('/home/u/clip.mp4')).toBe(true);
    expect(fake.disk.has('/home/u/out/x.png')).toBe(true);
    expect([...fake.disk.keys()].filter((k) => k.includes('stage-temp'))).toEqual([]);
    expect(log).toContain('Multi-step conversion path: mp4 → gif → png');
    expect(log).toContain('Detected video-to-image conversion via GIF - enabling frame extraction mode');
  });

  it('runs the rest of the path on every page of a fan-out and cleans the pages up', async () => {
    fake.disk.set('/home/u/scan.pdf', new Uint8Array(8));
    route('pdf-png', () => [1, 2, 3].map((n) => ({ tempFilePath: fake.tempFile('png'), filename: `scan-page-${n}.png` })));
    route('magick', (c) => ({ tempFilePath: fake.tempFile('ico'), filename: c.file.name.replace('.png', '.ico') }));
    const log: string[] = [];
    const answer = await convertStep({
      file: engineSource({ name: 'scan.pdf', path: '/home/u/scan.pdf' }),
      target: 'ico',
      ffmpegOptions: {},
      onLog: (l) => log.push(l),
      args: [],
      local: true,
      isStep: false,
    });
    expect((answer as { filename: string }[]).map((a) => a.filename)).toEqual(['scan-page-1.ico', 'scan-page-2.ico', 'scan-page-3.ico']);
    expect(log.some((l) => l.startsWith('[File 3/3] '))).toBe(true);
    const left = [...fake.disk.keys()].filter((k) => k.endsWith('.png'));
    expect(left).toEqual([]);
    expect([...fake.disk.keys()].filter((k) => k.endsWith('.ico'))).toHaveLength(3);
  });

  it('writes an in-memory step result to a temporary file and revokes its URL', async () => {
    const blob = new Blob([new Uint8Array([1, 2, 3])]);
    const url = URL.createObjectURL(blob);
    route('ffmpeg', (c) => (c.target === 'gif' ? { url, filename: 'clip.gif', blob } : { tempFilePath: fake.tempFile('png'), filename: 'clip.png' }));
    const log: string[] = [];
    await runConversionPath({
      file: engineSource({ name: 'clip.mp4', path: '/home/u/clip.mp4' }),
      path: p('mp4', 'gif', 'png'),
      ffmpegOptions: {},
      onLog: (l) => log.push(l),
      args: [],
      local: true,
    });
    const staged = seen[1]!.context.file.path!;
    expect(fake.commands('write_temp_file')).toEqual([{ fileBytes: [], extension: 'gif' }]);
    expect(fake.commands('remove_owned_temp_file').map((a) => a.filePath)).toContain(staged);
    expect(log).toContain(`Revoked intermediate blob URL: ${url}`);
    expect(log).toContain(`[Step 1] Intermediate blob materialized: ${staged}`);
  });

  it('wraps a step failure with its number and still deletes the pending intermediate', async () => {
    route('ffmpeg', (c) => {
      if (c.target === 'png') throw new Error('bad frame');
      return { tempFilePath: fake.tempFile('gif'), filename: 'clip.gif' };
    });
    const log: string[] = [];
    await expect(
      runConversionPath({
        file: engineSource({ name: 'clip.mp4', path: '/home/u/clip.mp4' }),
        path: p('mp4', 'gif', 'png'),
        ffmpegOptions: {},
        onLog: (l) => log.push(l),
        args: [],
        local: true,
      }),
    ).rejects.toThrow('Multi-step conversion failed at step 2: bad frame');
    expect(log).toContain('Error in step 2 (gif → png): bad frame');
    expect([...fake.disk.keys()].filter((k) => k.includes('stage-temp'))).toEqual([]);
  });

  it('never deletes protected paths and logs a refused removal as a warning', async () => {
    const log: string[] = [];
    const outcome = await cleanupIntermediates(
      [{ tempFilePath: '/home/u/clip.mp4', filename: 'clip.mp4' }, [{ tempFilePath: '/home/u/other.png', filename: 'o.png' }]],
      { logCallback: (l) => log.push(l), protectedPaths: new Set(['/home/u/clip.mp4']) },
    );
    expect(fake.commands('remove_owned_temp_file')).toEqual([{ filePath: '/home/u/other.png' }]);
    expect(outcome.removedPaths.size).toBe(0);
    expect(log.at(-1)).toMatch(/^Warning: Could not clean up intermediate file \/home\/u\/other.png: Refusing/);
  });
});
