import { PDFDocument } from 'pdf-lib';
import { describe, expect, test, vi } from 'vitest';
import type { TargetFormat } from '../catalogue/targetFormat';
import { trimToArgs } from '../compression/trimEdit';
import { applyTrimEdit } from '../engine/routes/ffmpeg/trimArgs';
import { takePseudoArgs } from '../engine/routes/ffmpeg/pseudoArgs';
import type { SourceParts, JobOutcome } from '../engine/types';
import type { LiveOutput } from './liveOutput';
import { pausedForSize, renderLivePreview, type LivePreviewRequest, type RenderEffects } from './livePreviewRender';
import { PREVIEW_OVER_LIMIT } from './previewFiles';
import { engineSource } from '../engine/types';

const MiB = 1024 * 1024;

async function pdfRecord(pages: number, name = 'doc.pdf'): Promise<SourceParts> {
  const document = await PDFDocument.create();
  for (let i = 0; i < pages; i += 1) document.addPage([100, 100]);
  const bytes = await document.save();
  return { name, size: bytes.byteLength, arrayBuffer: async () => bytes.slice().buffer };
}

/** Effects that record what the render asked for; every made file and URL is tracked until released. */
function fakeEffects(overrides: Partial<RenderEffects> = {}) {
  const live = new Set<string>();
  const calls: string[] = [];
  let files = 0;
  const effects: RenderEffects = {
    native: false,
    limitBytes: 100 * MiB,
    convert: async () => ({ kind: 'single', output: { url: 'blob:out', filename: 'out.png' } }),
    admit: async (path) => `vxl-asset://${path}`,
    size: async () => 1000,
    writeTemp: async (_bytes, extension) => {
      const path = `/tmp/vxl-${(files += 1)}.${extension}`;
      live.add(path);
      return path;
    },
    gifMovie: async () => Promise.reject(new Error('FFmpeg is needed to preview this GIF')),
    samplePdf: async () => Promise.reject(new Error('Native PDF sampling is not available on this platform')),
    pdfPoster: async () => new Blob(['png']),
    objectUrl: () => {
      const url = `blob:poster-${(files += 1)}`;
      live.add(url);
      return url;
    },
    hasOutput: () => false,
    revoke: (url) => {
      calls.push(`revoke ${url}`);
      live.delete(url);
    },
    remove: async (path) => {
      calls.push(`remove ${path}`);
      live.delete(path);
      return true;
    },
    ...overrides,
  };
  return { effects, live, calls };
}

function collect() {
  const published: LiveOutput[] = [];
  return { published, context: { publish: (o: LiveOutput) => (published.push(o), true), cancelled: false } };
}

const request = (file: SourceParts, format: TargetFormat, extra: Partial<LivePreviewRequest> = {}): LivePreviewRequest => ({
  file,
  path: '',
  format,
  args: [],
  temporal: false,
  large: false,
  ...extra,
});

async function pagesOf(file: SourceParts): Promise<number> {
  return (await PDFDocument.load(await file.arrayBuffer!())).getPageCount();
}

describe('a PDF source', () => {
  test('shows a draft of page 1, then page 1 converted, then three pages as a sample', async () => {
    const converted: number[] = [];
    const { effects } = fakeEffects({
      convert: async ({ file }) => (converted.push(await pagesOf(file)), { kind: 'single', output: { url: 'blob:png', filename: 'doc.png' } }),
    });
    const { published, context } = collect();
    await renderLivePreview(request(await pdfRecord(5), 'png'), context, effects);
    expect(published.map((o) => [o.stage, !!o.draft, o.pages])).toEqual([
      ['draft', true, 1],
      ['pages', false, 1],
      ['sample', false, 3],
    ]);
    expect(converted).toEqual([1, 3]);
  });

  test('no draft once an output is shown, and none that cannot be drawn', async () => {
    for (const overrides of [
      { hasOutput: () => true },
      { pdfPoster: async () => Promise.reject(new Error('Could not render the first PDF page.')) },
    ]) {
      const { effects } = fakeEffects(overrides);
      const { published, context } = collect();
      await renderLivePreview(request(await pdfRecord(1), 'png'), context, effects);
      expect(published.map((o) => o.stage)).toEqual(['pages', 'sample']);
    }
  });

  test('a large one inside the shell falls back from the native sampler to the record, within the limit', async () => {
    const file = await pdfRecord(2);
    const sampled: string[] = [];
    const { effects } = fakeEffects({
      native: true,
      limitBytes: (file.size ?? 0) - 1,
      samplePdf: async (path, pages, poster) => (
        sampled.push(`${path} ${pages} ${poster}`),
        Promise.reject(new Error('not available on this platform'))
      ),
    });
    const job = request(file, 'png', { path: '/home/u/doc.pdf', large: true });
    expect(pausedForSize(job)).toBe(false);
    await expect(renderLivePreview(job, collect().context, effects)).rejects.toThrow('exceeds the 0 MB limit in Settings');
    expect(sampled).toEqual(['/home/u/doc.pdf 1 true', '/home/u/doc.pdf 1 false']);
  });
});

test('only large sources that are neither temporal nor PDFs pause', async () => {
  const png = engineSource({ name: 'a.png', size: 10 });
  expect(pausedForSize(request(png, 'jpg', { large: true }))).toBe(true);
  expect(pausedForSize(request(png, 'jpg', { large: false }))).toBe(false);
  expect(pausedForSize(request({ name: 'a.mp4' }, 'webm', { large: true, temporal: true }))).toBe(false);
});

describe('inside the shell', () => {
  test('an answer held in the page is shown from a converter-owned file; its URL goes', async () => {
    const { effects, live, calls } = fakeEffects({
      native: true,
      convert: async () => ({ kind: 'single', output: { url: 'blob:out', filename: 'out.png', blob: new Blob(['png']) } }) as JobOutcome,
    });
    live.add('blob:out');
    const { published, context } = collect();
    await renderLivePreview(request({ name: 'a.png', size: 10 }, 'jpg', { path: '/a.png' }), context, effects);
    expect(published).toMatchObject([{ stage: 'full', src: 'vxl-asset:///tmp/vxl-1.png', tempFilePath: '/tmp/vxl-1.png', bytes: 1000 }]);
    expect(calls).toEqual(['revoke blob:out']);
  });

  test('an answer past the in-memory limit is not loaded, and nothing of it stays', async () => {
    const blob = new Blob([new Uint8Array(2048)]);
    const { effects, live } = fakeEffects({
      native: true,
      limitBytes: 1024,
      convert: async () => ({ kind: 'single', output: { url: 'blob:big', filename: 'a.jpg', blob } }) as JobOutcome,
    });
    live.add('blob:big');
    await expect(renderLivePreview(request({ name: 'a.png', size: 10 }, 'jpg', { path: '/a.png' }), collect().context, effects)).rejects.toThrow(
      PREVIEW_OVER_LIMIT,
    );
    expect([...live]).toEqual([]);
  });

  test('a GIF gets its playback movie; without one it is still shown', async () => {
    const gif: JobOutcome = { kind: 'single', output: { tempFilePath: '/tmp/vxl-a.gif', filename: 'a.gif' } };
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    for (const [movie, expected] of [
      [async () => '/tmp/vxl-movie.mp4', 'vxl-asset:///tmp/vxl-movie.mp4'],
      [undefined, undefined],
    ] as const) {
      const { effects } = fakeEffects({ native: true, convert: async () => gif, ...(movie ? { gifMovie: movie } : {}) });
      const { published, context } = collect();
      await renderLivePreview(request({ name: 'a.png', size: 10 }, 'gif', { path: '/a.png' }), context, effects);
      expect(published[0]?.src).toBe('vxl-asset:///tmp/vxl-a.gif');
      expect(published[0]?.playbackSrc).toBe(expected);
    }
    expect(warn).toHaveBeenCalledTimes(1);
    warn.mockRestore();
  });

  test('a stage that fails after its conversion releases what it made', async () => {
    const { effects, calls } = fakeEffects({
      native: true,
      convert: async () => ({
        kind: 'multiple',
        output: [
          { tempFilePath: '/tmp/vxl-p1.png', filename: 'p1.png' },
          { tempFilePath: '/tmp/vxl-p2.png', filename: 'p2.png' },
        ],
      }),
      size: async () => Promise.reject(new Error('stat failed')),
    });
    await expect(renderLivePreview(request({ name: 'a.tiff', size: 10 }, 'png', { path: '/a.tiff' }), collect().context, effects)).rejects.toThrow(
      'stat failed',
    );
    expect(calls.sort()).toEqual(['remove /tmp/vxl-p1.png', 'remove /tmp/vxl-p2.png']);
  });
});

test('the Markdown of a PDF comes with the images it references', async () => {
  const bundle = { bundleKind: 'markdown-asset-bundle' };
  const { effects } = fakeEffects({
    convert: async () => ({
      kind: 'multiple',
      output: [
        { url: 'blob:md', filename: 'doc.md', ...bundle, artifactRole: 'primary', auxiliary: false, role: 'primary' },
        { url: 'blob:img', filename: 'doc-1.png', ...bundle, artifactRole: 'auxiliary', auxiliary: true, role: 'resource', referencedBy: 'doc.md' },
      ],
    }),
  });
  const { published, context } = collect();
  await renderLivePreview(request(await pdfRecord(1), 'md'), context, effects);
  expect(published.at(-1)).toMatchObject({ stage: 'sample', src: 'blob:md', resources: [{ filename: 'doc-1.png', src: 'blob:img' }] });
});

test('a trim edit with deleted sections previews every stage inside what is kept', async () => {
  const args = trimToArgs(['-crf', '23'], { start: 2, end: 18, removed: [{ start: 5, end: 9 }] });
  // The FFmpeg route's own reading of the stage's arguments: it refused windows outside what is kept.
  const { effects } = fakeEffects({
    convert: async ({ args: stage }) => {
      const pseudo = takePseudoArgs(stage);
      applyTrimEdit(pseudo.args, pseudo.trimEdit!, { video: true, previewStart: pseudo.previewStart });
      return { kind: 'single', output: { tempFilePath: '/tmp/vxl-s.mp4', filename: 's.mp4' } };
    },
  });
  const { published, context } = collect();
  await renderLivePreview(request({ name: 'a.mp4', size: 50 * MiB }, 'mp4', { args, temporal: true, duration: 20, position: 6 }), context, effects);
  expect(published.map((o) => [o.stage, o.position])).toEqual([
    ['frames', 9],
    ['clip', 9],
    ['full', 9],
  ]);
  expect(published[2]).toMatchObject({ start: 2, timeline: { start: 2, end: 18, trimmed: 12 } });
});

// A same-format compression keeps the source when its output comes out no smaller, so the
// preview never claims a size above the source's for it; other settings may well outgrow it.
test.each([
  [['-crf', '11'], true],
  [['-video_size_percent', '80'], true],
  [['-c:v', 'libx264', '-crf', '11'], false],
  [trimToArgs(['-crf', '11'], { start: 2, end: 18, removed: [] }), false],
])('with %j the sizes shown stay within the source: %s', async (args, bounded) => {
  const source = 6.2 * MiB;
  let made = 0;
  const { effects } = fakeEffects({
    convert: async () => ({ kind: 'single', output: { tempFilePath: `/tmp/vxl-s${(made += 1)}.mp4`, filename: 's.mp4' } }),
    size: async () => 8.9 * MiB,
  });
  const { published, context } = collect();
  const file = { name: 'holiday clip.mp4', size: source };
  await renderLivePreview(request(file, 'mp4', { path: '/in/holiday clip.mp4', args, temporal: true, duration: 20 }), context, effects);
  // What the After side's badge shows: a sample's estimate of the whole, the whole output's own size.
  const claimed = published.map((o) => (o.stage === 'full' ? o.bytes : o.estimatedBytes)).filter((n): n is number => n !== undefined);
  expect(published.at(-1)?.stage).toBe('full');
  expect(claimed.every((bytes) => bytes <= source)).toBe(bounded);
  if (bounded) expect(published.at(-1)).toMatchObject({ bytes: source, sourcePreview: true, src: 'vxl-asset:///in/holiday clip.mp4' });
});
