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
