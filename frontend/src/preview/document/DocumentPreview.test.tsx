// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { LanguageProvider } from '../../ThemeChanger';
import { mountScreen, settle, stubColorScheme, type MountedScreen } from '../../testing/mountScreen';
import { scaled } from '../../testing/timeScale';
import { DocumentPreview } from './DocumentPreview';

// The Word renderer keeps the document it is given, for the pictures it would draw.
const rendered = vi.hoisted(() => ({ documents: [] as Blob[] }));
vi.mock('docx-preview', () => ({
  parseAsync: async (data: Uint8Array) => {
    rendered.documents.push(new Blob([data as BlobPart]));
    return {};
  },
  renderDocument: async () => [],
}));

const MB = 1024 * 1024;
let screen: MountedScreen;

/** Serves one body at every URL, with its length declared as a server would. */
function serve(body: string | Uint8Array, declared = typeof body === 'string' ? new TextEncoder().encode(body).length : body.length) {
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => new Response(body as BodyInit, { headers: { 'content-length': String(declared) } })),
  );
}

beforeEach(() => {
  stubColorScheme();
  screen = mountScreen();
});

afterEach(async () => {
  await screen.unmount();
  vi.unstubAllGlobals();
});

async function show(format: string, limitBytes = 100 * MB) {
  await act(async () =>
    screen.root.render(
      <LanguageProvider>
        <DocumentPreview url="vxl-asset://localhost/out" format={format} limitBytes={limitBytes} />
      </LanguageProvider>,
    ),
  );
  await settle(3);
  const figure = screen.container.querySelector('figure')!;
  return { state: figure.dataset.documentState, caption: figure.querySelector('figcaption')?.textContent, text: figure.textContent };
}

describe('document preview', () => {
  test('a 20 MB CBZ under the default 100 MB limit is not read at all', async () => {
    serve(new Uint8Array(16), 20_000_000);
    const shown = await show('cbz');
    expect(shown.state).toBe('error');
    expect(shown.text).toContain('Document preview exceeds the memory limit.');
  });

  test.each([
    ['txt', 'plain words', 'text', 'Text preview', 'plain words'],
    ['txt', '  \n ', 'error', 'Text preview', 'This output contains no text. Scanned pages need text recognition (OCR) to create editable text.'],
    ['html', '<p>Hi <b>there</b></p><script>var x</script>', 'text', 'Text preview', 'Hi there'],
    ['html', '<body><img src="data:image/png;base64,iVBORw0KGgo="></body>', 'images', 'Document preview', ''],
  ])('%s %j shows as %s', async (format, body, state, caption, text) => {
    serve(body);
    const shown = await show(format);
    expect([shown.state, shown.caption]).toEqual([state, caption]);
    expect(shown.text).toContain(text);
    expect(shown.text).not.toContain('var x');
  });
});

describe('a document held while a conversion runs', () => {
  /** Serves `text of <url>` at every URL, each answer waiting for `release()` when `gated`. */
  function serveUrls(gated = false) {
    const asked: string[] = [];
    const waiting: (() => void)[] = [];
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string) => {
        asked.push(url);
        if (gated) await new Promise<void>((resolve) => waiting.push(resolve));
        return new Response(`text of ${url}`);
      }),
    );
    return { asked, release: () => waiting.splice(0).forEach((go) => go()) };
  }

  async function render(url: string, held: boolean) {
    await act(async () =>
      screen.root.render(
        <LanguageProvider>
          <DocumentPreview url={url} format="txt" limitBytes={100 * MB} held={held} />
        </LanguageProvider>,
      ),
    );
    await settle(3);
    const figure = screen.container.querySelector('figure')!;
    return { state: figure.dataset.documentState, text: figure.textContent, spinner: !!figure.querySelector('.loading-spinner') };
  }

  test('is read and drawn only once the run has ended, and drawn once', async () => {
    const served = serveUrls();
    expect(await render('vxl-asset://localhost/a', true)).toMatchObject({ state: 'loading', spinner: false });
    expect(served.asked).toEqual([]);
    expect((await render('vxl-asset://localhost/a', false)).text).toContain('text of vxl-asset://localhost/a');
    // Another run neither hides nor draws again what is shown.
    expect((await render('vxl-asset://localhost/a', true)).text).toContain('text of vxl-asset://localhost/a');
    await render('vxl-asset://localhost/a', false);
    expect(served.asked).toEqual(['vxl-asset://localhost/a']);
  });

  test('a drawing under way when the run starts is given up and begun again after it', async () => {
    const served = serveUrls(true);
    await render('vxl-asset://localhost/a', false);
    expect(served.asked).toHaveLength(1);
    await render('vxl-asset://localhost/a', true);
    served.release();
    await settle(3);
    expect(screen.container.querySelector('figure')!.dataset.documentState).toBe('loading');
    await render('vxl-asset://localhost/a', false);
    expect(served.asked).toHaveLength(2);
    served.release();
    await settle(3);
    expect(screen.container.querySelector('figure')!.textContent).toContain('text of vxl-asset://localhost/a');
  });

  test('a preview replaced by the run’s result while held is never drawn', async () => {
    const served = serveUrls();
    await render('vxl-asset://localhost/preview', true);
    await render('vxl-asset://localhost/result', true);
    expect((await render('vxl-asset://localhost/result', false)).text).toContain('text of vxl-asset://localhost/result');
    expect(served.asked).toEqual(['vxl-asset://localhost/result']);
  });
});

describe('pictures over the pixel budget', () => {
  const be32 = (v: number) => [(v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255];
  // A PNG header alone: enough to declare its size, never decodable.
  const png = (w: number, h: number) =>
    Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10, ...be32(13), 0x49, 0x48, 0x44, 0x52, ...be32(w), ...be32(h), 8, 2, 0, 0, 0]);
  const sentence = (name: string) => `A picture in ${name} is 16000 × 16000 pixels (256 megapixels); the limit is 100 megapixels.`;

  async function render(element: React.ReactElement) {
    await act(async () => screen.root.render(<LanguageProvider>{element}</LanguageProvider>));
    const figure = screen.container.querySelector('figure')!;
    await vi.waitFor(() => expect(figure.dataset.documentState).not.toBe('loading'), { timeout: scaled(10_000) });
    return {
      state: figure.dataset.documentState,
      refused: [...figure.querySelectorAll('[data-testid=preview-picture-refused]')].map((p) => p.textContent),
      images: [...figure.querySelectorAll('img')].map((img) => img.getAttribute('src')),
      placeholders: [...figure.querySelectorAll('[role=img]')].map((p) => p.textContent),
    };
  }

  test('a Markdown picture over the budget is shown as its alternative text, the one within as a picture, and why is said once', async () => {
    const files: Record<string, Uint8Array> = { 'blob:big': png(16000, 16000), 'blob:huge': png(16000, 16000), 'blob:small': png(32, 32) };
    vi.stubGlobal(
      'fetch',
      vi.fn(
        async (url: string) =>
          new Response(
            (url in files
              ? files[url]
              : new TextEncoder().encode('# Maps\n![Big map](big.png) ![Also big](huge.png) ![Small map](small.png)')) as BodyInit,
          ),
      ),
    );
    const resources = new Map([
      ['big.png', 'blob:big'],
      ['huge.png', 'blob:huge'],
      ['small.png', 'blob:small'],
    ]);
    const shown = await render(<DocumentPreview url="vxl-asset://localhost/maps.md" format="md" limitBytes={100 * MB} resources={resources} />);
    expect(shown).toEqual({ state: 'pieces', refused: [sentence('maps.md')], images: ['blob:small'], placeholders: ['Big map', 'Also big'] });
  });

  test('a Word document is drawn with a placeholder where its picture over the budget was, and why is said once', async () => {
    const { default: JSZip } = await import('jszip');
    const zip = new JSZip();
    zip.file('word/document.xml', '<w:document/>');
    zip.file('word/media/image1.png', png(16000, 16000));
    zip.file('word/media/image2.png', png(32, 32));
    const docx = await zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
    serve(docx);
    rendered.documents.length = 0;
    const shown = await render(<DocumentPreview url="vxl-asset://localhost/report.docx" format="docx" limitBytes={100 * MB} />);
    expect([shown.state, shown.refused]).toEqual(['docx', [sentence('report.docx')]]);
    await vi.waitFor(() => expect(rendered.documents).toHaveLength(1), { timeout: scaled(10_000) });
    const drawn = await JSZip.loadAsync(await rendered.documents[0]!.arrayBuffer());
    const sizes = await Promise.all(
      ['word/media/image1.png', 'word/media/image2.png'].map(async (name) => [...(await drawn.file(name)!.async('uint8array')).subarray(16, 24)]),
    );
    expect(sizes).toEqual([
      [0, 0, 0, 1, 0, 0, 0, 1],
      [...be32(32), ...be32(32)],
    ]);
    expect(await drawn.file('word/document.xml')!.async('string')).toBe('<w:document/>');
  });
});
