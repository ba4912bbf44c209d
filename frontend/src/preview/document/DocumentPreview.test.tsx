// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { LanguageProvider } from '../../ThemeChanger';
import { mountScreen, settle, stubColorScheme, type MountedScreen } from '../../testing/mountScreen';
import { DocumentPreview } from './DocumentPreview';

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
