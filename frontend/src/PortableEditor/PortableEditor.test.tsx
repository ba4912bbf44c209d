// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { mountScreen, type MountedScreen } from '../testing/mountScreen';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TargetFormat } from '../catalogue/targetFormat';
import { LanguageProvider } from '../ThemeChanger';
import type { ConversionResult, SourceParts } from '../engine/types';
import type { LiveOutput } from '../preview/liveOutput';
import { FakeShell, fakeFileInfo } from '../shell/fake';
import { clearSourceMediaCacheForTests } from '../compression/sourceDefaults';
import type { SourceMediaInfo } from '../compression/sourceHeaders';
import { scaled } from '../testing/timeScale';
import { PortableEditor } from './PortableEditor';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The live preview as the editor sees it: what it was asked for, and what it answers.
const live = vi.hoisted(() => ({
  requests: [] as unknown[],
  acknowledged: [] as LiveOutput[],
  answer: { output: null as LiveOutput | null, stale: false, loading: false, error: null as string | null },
}));
vi.mock('../preview/useLivePreview', () => ({
  useLivePreview: (request: unknown) => {
    live.requests.push(request);
    return { ...live.answer, stop: async () => undefined, acknowledge: (output: LiveOutput) => live.acknowledged.push(output) };
  },
}));

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 20)));
const record: SourceParts = { name: 'in.png', size: 10, originalPath: '/in/in.png' };

let root: Root;
let mounted: MountedScreen;
let container: HTMLElement;
let shell: FakeShell;

beforeEach(() => {
  live.requests = [];
  live.acknowledged = [];
  live.answer = { output: null, stale: false, loading: false, error: null };
  shell = new FakeShell('main').install();
  shell.handle('allow_portable_preview', () => null);
  shell.handle('plugin:fs|stat', () => fakeFileInfo(2500));
  mounted = mountScreen();
  ({ container, root } = mounted);
});

afterEach(async () => {
  await mounted.unmount();
  shell.uninstall();
});

async function show(
  extra: {
    disabled?: boolean;
    finalOutput?: ConversionResult[];
    onRemove?: (index: number) => void;
    target?: TargetFormat;
    source?: string;
    kind?: 'video' | 'image' | 'audio' | 'document';
  } = {},
) {
  const source = extra.source ?? 'png';
  await act(async () =>
    root.render(
      <LanguageProvider>
        <PortableEditor
          file={{ ...record, name: `in.${source}` }}
          target={extra.target ?? 'jpg'}
          source={source}
          args={[]}
          large={false}
          limitBytes={100 * 1024 * 1024}
          onArgs={() => undefined}
          path={`/in/in.${source}`}
          kind={extra.kind ?? 'image'}
          canCrop={false}
          canTrim={false}
          disabled={extra.disabled ?? false}
          crop={null}
          trim={null}
          onCrop={() => undefined}
          onTrim={() => undefined}
          index={2}
          onRemove={extra.onRemove}
          finalOutput={extra.finalOutput}
        />
      </LanguageProvider>,
    ),
  );
  await settle();
  // The Before frame reports its size: from then on a live preview may run.
  const before = container.querySelector<HTMLImageElement>('img[data-testid="preview-media"]');
  if (!before) return;
  Object.defineProperty(before, 'naturalWidth', { value: 64 });
  Object.defineProperty(before, 'naturalHeight', { value: 48 });
  await act(async () => before.dispatchEvent(new Event('load')));
  await settle();
}

const afterMedia = () => container.querySelector<HTMLImageElement>('img[data-testid="after-media"]');
const afterSide = () => container.querySelector('[data-preview-state]')!;

describe('the After side', () => {
  it('keeps the last output up with the message when an update fails', async () => {
    live.answer = { output: { src: 'blob:last', stage: 'full', bytes: 2000 }, stale: false, loading: false, error: 'Could not convert this.' };
    await show();
    expect(afterMedia()?.getAttribute('src')).toBe('blob:last');
    expect(container.querySelector('[data-testid="after-error"]')?.textContent).toBe('Could not convert this.');
    expect(afterSide().getAttribute('data-preview-state')).toBe('error');
  });

  it('keeps a failure whole over the comparison split: outside the clipped After side', async () => {
    live.answer = {
      output: null,
      stale: false,
      loading: false,
      error: 'FFmpeg is required for this conversion but isn’t installed. Install it with your system’s package manager; “Set up Vextrel” shows how.',
    };
    await show();
    const failure = container.querySelector<HTMLElement>('[data-testid="after-failure"]')!;
    expect(container.querySelector('[data-layout]')!.getAttribute('data-layout')).toBe('overlay');
    expect(failure.textContent).toBe(
      'Preview update failedFFmpeg is required for this conversion but isn’t installed. Install it with your system’s package manager; “Set up Vextrel” shows how.',
    );
    const clipped = [...container.querySelectorAll<HTMLElement>('[style]')].filter((element) => element.style.clipPath);
    expect(clipped.length).toBeGreaterThan(0);
    expect(clipped.some((element) => element.contains(failure))).toBe(false);
  });

  it('says a refusal of the program in the window’s language', async () => {
    shell.handle('plugin:os|locale', () => 'de-DE');
    live.answer = { output: null, stale: false, loading: false, error: '/in/in.png is not a regular file' };
    await show();
    const error = () => container.querySelector('[data-testid="after-error"]')?.textContent;
    await vi.waitFor(() => expect(error()).toBe('/in/in.png ist keine reguläre Datei'), { timeout: scaled(5000), interval: 5 });
  });

  it('shows the run’s result instead of a live preview, and asks for none', async () => {
    live.answer = { output: { src: 'blob:live', stage: 'full' }, stale: false, loading: false, error: 'An old failure' };
    await show({ finalOutput: [{ tempFilePath: '/out/in.jpg', filename: 'in.jpg' }] });
    expect(live.requests.length).toBeGreaterThan(0);
    expect(live.requests.every((request) => request === null)).toBe(true);
    expect(shell.commands('allow_portable_preview')).toContainEqual({ path: '/out/in.jpg' });
    expect(afterMedia()?.getAttribute('src')).toBe('vxl-asset://localhost/%2Fout%2Fin.jpg');
    expect(container.textContent).toContain('After · 2.5 KB');
    expect(container.querySelector('[data-testid="after-failure"]')).toBeNull();
    expect(afterSide().getAttribute('data-preview-stage')).toBe('full');
  });

  it('says why a result of the run cannot be shown, instead of waiting for it', async () => {
    await show({ finalOutput: [{ filename: 'in.jpg' } as unknown as ConversionResult] });
    expect(afterSide().getAttribute('data-preview-state')).toBe('error');
    expect(container.querySelector('[data-testid="after-error"]')?.textContent).toBe('This output cannot be previewed here.');
  });

  it('acknowledges an output once its element has loaded it, and never a result of the run', async () => {
    const output: LiveOutput = { src: 'blob:new', stage: 'full' };
    live.answer = { output, stale: false, loading: false, error: null };
    await show();
    expect(live.acknowledged).toEqual([]);
    await act(async () => afterMedia()!.dispatchEvent(new Event('load')));
    expect(live.acknowledged).toEqual([output]);

    await show({ finalOutput: [{ tempFilePath: '/out/in.jpg', filename: 'in.jpg' }] });
    await act(async () => afterMedia()!.dispatchEvent(new Event('load')));
    expect(live.acknowledged).toEqual([output]);
  });

  it('runs the live preview once there is no result', async () => {
    await show();
    expect(live.requests.at(-1)).toMatchObject({ path: '/in/in.png', format: 'jpg' });
  });
});

describe('the two sides', () => {
  it.each([
    ['png', 'image', 'jpg', 'overlay'],
    ['mp4', 'video', 'webm', 'overlay'],
    ['gif', 'image', 'gif', 'overlay'],
    // The sound of a video is no picture to lay over the frame, nor is a page.
    ['mp4', 'video', 'mp3', 'side-by-side'],
    ['mp4', 'video', 'png', 'side-by-side'],
    ['docx', 'document', 'pdf', 'side-by-side'],
  ] as const)('%s (%s) into %s lie %s', async (source, kind, target, layout) => {
    live.answer = { output: { src: 'blob:out', stage: 'full' }, stale: false, loading: false, error: null };
    await show({ source, kind, target });
    expect(container.querySelector('[data-layout]')!.getAttribute('data-layout')).toBe(layout);
    const clipped = [...container.querySelectorAll<HTMLElement>('[style]')].some((element) => element.style.clipPath);
    expect(clipped).toBe(layout === 'overlay');
  });

  it('draws a PDF result with the page’s own reader instead of a frame', async () => {
    live.answer = { output: { src: 'blob:report', stage: 'full' }, stale: false, loading: false, error: null };
    await show({ source: 'docx', kind: 'document', target: 'pdf' });
    expect(container.querySelector('iframe')).toBeNull();
    const page = container.querySelector('[data-testid="after-document"]')!;
    expect(page.getAttribute('data-document-kind')).toBe('pdf');
    expect(page.getAttribute('aria-label')).toBe('After PDF preview');
  });
});

describe('the compression slider', () => {
  it('marks where the output is lossless', async () => {
    await show({ target: 'webp' });
    const mark = container.querySelector<HTMLElement>('[data-testid="lossless-mark"]')!;
    expect(mark.getAttribute('data-lossless')).toBe('point');
    expect(mark.title).toBe('Lossless');
    expect(mark.style.left).toBe('calc(0% - 2px)');
  });
});

describe('"Remove file"', () => {
  it('hands back the shown file’s place, and waits while the editor is disabled', async () => {
    const removed: number[] = [];
    await show({ onRemove: (index) => removed.push(index), disabled: true });
    const button = container.querySelector<HTMLButtonElement>('button[aria-label="Remove file"]')!;
    expect(button.disabled).toBe(true);
    await show({ onRemove: (index) => removed.push(index) });
    await act(async () => button.click());
    expect(removed).toEqual([2]);
  });

  it('is offered only to a host that can remove', async () => {
    await show();
    expect(container.querySelector('button[aria-label="Remove file"]')).toBeNull();
  });
});

const clip: SourceParts = { name: 'in.mp4', size: 10, originalPath: '/in/in.mp4' };

/** An MP4 into WebM in the editor, its Before video loaded to a 60 s duration unless `loaded` is false. */
async function showVideo(
  extra: { media?: SourceMediaInfo; onArgs?: (args: string[]) => void; limitKnown?: boolean; loaded?: boolean; args?: string[] } = {},
) {
  await act(async () =>
    root.render(
      <LanguageProvider>
        <PortableEditor
          file={clip}
          target="webm"
          source="mp4"
          args={extra.args ?? []}
          large={false}
          limitBytes={100 * 1024 * 1024}
          limitKnown={extra.limitKnown}
          onArgs={extra.onArgs ?? (() => undefined)}
          path="/in/in.mp4"
          kind="video"
          canCrop={false}
          canTrim={false}
          canAdjust
          disabled={false}
          crop={null}
          trim={null}
          onCrop={() => undefined}
          onTrim={() => undefined}
          media={extra.media}
        />
      </LanguageProvider>,
    ),
  );
  await settle();
  const video = container.querySelector<HTMLVideoElement>('video[data-testid="preview-media"]')!;
  if (extra.loaded !== false) {
    Object.defineProperty(video, 'duration', { configurable: true, value: 60 });
    await act(async () => video.dispatchEvent(new Event('loadedmetadata')));
    await settle();
  }
  return video;
}

describe('a video the page cannot play', () => {
  it.each([
    ['/in/in.mp4: Invalid data found when processing input\n', 'This file cannot be read as a video: it is damaged, or it is not a video.'],
    [
      "Input #0, matroska,webm, from '/in/in.mp4':\n  Duration: 00:00:02.00\n  Stream #0:0: Video: hevc (Main), yuv420p(tv), 320x240, 25 fps\n",
      'This video codec cannot be played here. You can still convert the file.',
    ],
  ])('with FFmpeg reading %j says %j, whole beside the After side', async (header, message) => {
    clearSourceMediaCacheForTests();
    shell.handle('compression_source_headers', () => header);
    shell.handle('video_encoder_pixel_formats', () => ({}));
    const video = await showVideo({ loaded: false });
    await act(async () => video.dispatchEvent(new Event('error')));
    // What FFmpeg reads of the file comes on its own time.
    const failure = () => container.querySelector<HTMLElement>('[data-testid="before-failure"]');
    await vi.waitFor(() => expect(shell.commands('compression_source_headers')).toHaveLength(1), { timeout: scaled(10_000), interval: 20 });
    await settle();
    expect(failure()?.textContent).toBe(message);
    expect(container.querySelector('[data-layout]')!.getAttribute('data-layout')).toBe('side-by-side');
    const clipped = [...container.querySelectorAll<HTMLElement>('[style]')].filter((element) => element.style.clipPath);
    expect(clipped).toEqual([]);
    expect(container.contains(failure())).toBe(true);
  });
});

describe('the compression slider of a video', () => {
  beforeEach(() => {
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
    vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => undefined);
  });
  afterEach(() => vi.restoreAllMocks());

  const slider = () => container.querySelector<HTMLInputElement>('input[type="range"][aria-label="Compression"]')!;
  const playToggle = () => container.querySelector<HTMLButtonElement>('[data-testid="preview-play"]')!;
  async function move(to: number) {
    const input = slider();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, String(to));
    await act(async () => input.dispatchEvent(new Event('input', { bubbles: true })));
    await settle();
  }

  it('pauses playback, previews around where it stands and hands back the strength as arguments', async () => {
    const given: string[][] = [];
    const video = await showVideo({ onArgs: (args) => given.push(args) });
    await act(async () => playToggle().click());
    expect(playToggle().getAttribute('aria-label')).toBe('Pause');
    Object.defineProperty(video, 'currentTime', { configurable: true, writable: true, value: 12 });
    await move(80);
    expect(playToggle().getAttribute('aria-label')).toBe('Play');
    expect(live.requests.at(-1)).toMatchObject({ position: 12 });
    expect(given).toHaveLength(1);
    expect(given[0]).toContain('-crf');
  });

  it('moves one value of the encoder’s own scale per arrow key, both ways', async () => {
    let args = ['-c:v', 'libvpx', '-crf', '6'];
    const onArgs = (next: string[]) => (args = next);
    await showVideo({ args, onArgs });
    const crfs: string[] = [];
    for (const key of ['ArrowRight', 'ArrowRight', 'ArrowUp', 'ArrowLeft', 'ArrowDown']) {
      await act(async () => slider().dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })));
      await showVideo({ args, onArgs });
      crfs.push(args[args.indexOf('-crf') + 1]!);
    }
    expect(crfs).toEqual(['7', '8', '9', '8', '7']);
  });

  it('follows what the source holds: an MP4 of sound alone is compressed by its audio bitrate', async () => {
    const given: string[][] = [];
    await showVideo({ onArgs: (args) => given.push(args), media: { audioCodec: 'aac', values: { acodec: 'aac' }, diagnostic: '' } });
    await move(80);
    expect(given[0]).toContain('-b:a');
    expect(given[0]).not.toContain('-crf');
  });
});

describe('before the memory limit is read from the settings', () => {
  it('runs no live preview and says why', async () => {
    await showVideo({ limitKnown: false });
    expect(live.requests.every((request) => request === null)).toBe(true);
    expect(afterSide().textContent).toContain('Preview paused by the memory limit in Settings.');
    await showVideo({ limitKnown: true });
    expect(live.requests.at(-1)).toMatchObject({ path: '/in/in.mp4', format: 'webm' });
    expect(afterSide().textContent).not.toContain('Preview paused');
  });
});
