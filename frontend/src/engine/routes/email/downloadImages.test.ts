// @vitest-environment jsdom
// Web pictures of a message: fetched only when the user asked for them and only inside the
// desktop program, only the pictures (never styles, fonts, frames or SVG references), only
// through the shell's HTTP component, and embedded only when the answer is a picture.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EngineFake } from '../../testSupport';
import { sanitiseEmailHtml } from './fragment';
import { downloadExternalImages } from './render';
import { scaled } from '../../../testing/timeScale';

const PNG = new Uint8Array(Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==', 'base64'));
const remote = 'http://127.0.0.1:9';
const message = [
  `<style>@import url(${remote}/import.css); p{background:url(${remote}/bg.png)} @font-face{font-family:F;src:url(${remote}/font.woff)}</style>`,
  `<link rel="stylesheet" href="${remote}/link.css">`,
  `<img src="${remote}/one.png" srcset="${remote}/one@2x.png 2x">`,
  `<img src="https://example.org/two.gif">`,
  `<img src="${remote}/three.png">`,
  `<img src="${remote}/huge.png">`,
  `<div style="background-image:url(${remote}/div.png)">styled</div>`,
  `<svg><image href="${remote}/svg.png"/></svg><iframe src="${remote}/frame"></iframe>`,
  `<img src="data:image/png;base64,AAAA">`,
].join('');

// The shell's answers by URL: a picture, a page that claims nothing, an error, a picture too big.
const answers: Record<string, { status: number; type: string; body: Uint8Array }> = {
  [`${remote}/one.png`]: { status: 200, type: 'image/png; charset=binary', body: PNG },
  'https://example.org/two.gif': { status: 200, type: 'text/html', body: new TextEncoder().encode('<script>x</script>') },
  [`${remote}/three.png`]: { status: 404, type: 'text/plain', body: new Uint8Array() },
  [`${remote}/huge.png`]: { status: 200, type: 'image/png', body: new Uint8Array(20 * 1024 * 1024 + 1) },
};

let fake: EngineFake;
let fetches: string[];
const pageFetch = vi.fn();

beforeEach(() => {
  fake = new EngineFake();
  fetches = [];
  const byRequest = new Map<string, Uint8Array>();
  fake.shell.handle('plugin:http|fetch', (a) => {
    const url = String(a.url);
    fetches.push(url);
    const answer = answers[url]!;
    byRequest.set(String(a.requestId), answer.body);
    return { status: answer.status, statusText: '', url, headers: [['Content-Type', answer.type]] };
  });
  fake.shell.handle('plugin:http|fetch_read_body', (a) => byRequest.get(String(a.requestId)));
  // The page's own network: whatever reaches it outside the shell's binary channel is recorded.
  const shellFetch = globalThis.fetch;
  pageFetch.mockReset();
  pageFetch.mockImplementation((input: RequestInfo | URL, init?: RequestInit) => shellFetch(input, init));
  globalThis.fetch = pageFetch as typeof fetch;
});
afterEach(() => fake.uninstall());

function body(): HTMLElement {
  const element = document.createElement('div');
  element.innerHTML = sanitiseEmailHtml(message);
  return element;
}
const pageRequests = () => pageFetch.mock.calls.map(([input]) => String(input)).filter((url) => !url.includes('fetch_read_body'));
const options = (downloadImages: boolean) => ({ downloadImages, width: 800, scale: 2 });

describe('downloadExternalImages', () => {
  it.each([
    ['when the user did not ask', true, false],
    ['outside the desktop program', false, true],
  ])('fetches nothing %s and leaves no web address behind', async (_, shell, asked) => {
    if (!shell) fake.uninstall();
    const element = body();
    await downloadExternalImages(element, options(asked), () => {});
    expect(fetches).toEqual([]);
    expect(pageRequests()).toEqual([]);
    expect(element.innerHTML).not.toContain(remote);
    expect(element.innerHTML).not.toContain('example.org');
    // The data picture of the message itself stays.
    expect([...element.querySelectorAll('img')].map((i) => i.getAttribute('src'))).toEqual([null, null, null, null, 'data:image/png;base64,AAAA']);
  });

  it('fetches the pictures alone through the shell when asked, embedding only real pictures', { timeout: scaled(30_000) }, async () => {
    const log: string[] = [];
    const element = body();
    await downloadExternalImages(element, options(true), (line) => log.push(line));
    expect(fetches).toEqual([`${remote}/one.png`, 'https://example.org/two.gif', `${remote}/three.png`, `${remote}/huge.png`]);
    // Everything the page itself sent went to the shell's binary channel, none to the web.
    expect(pageRequests().filter((url) => url.startsWith('http'))).toEqual([]);
    const sources = [...element.querySelectorAll('img')].map((i) => i.getAttribute('src'));
    expect(sources).toEqual([`data:image/png;base64,${Buffer.from(PNG).toString('base64')}`, null, null, null, 'data:image/png;base64,AAAA']);
    expect(element.innerHTML).not.toContain(remote);
    expect(log).toContain('Failed to fetch image 3: HTTP 404');
    expect(log.filter((l) => l.includes('not an image of at most 20971520 bytes'))).toHaveLength(2);
    // The picture over the limit is 20 MB through the fake shell's binary channel.
  });
});
