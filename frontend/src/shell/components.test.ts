import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { DRAG_DROP_EVENT } from './api';
import { httpFetch, onDragDrop, opener, path } from './components';
import { FakeShell } from './fake';

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('component calls', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell('main').install();
  });
  afterEach(() => shell.uninstall());

  it('send the argument shapes of the contract', async () => {
    shell.handle('plugin:path|resolve_directory', (a) => `/home/u/${String(a.directory)}`);
    shell.handle('plugin:path|join', (a) => (a.paths as string[]).join('/'));
    shell.handle('plugin:opener|reveal_item_in_dir', () => null);
    await path.documentDir();
    await path.join('/a', 'b');
    await opener.revealItemInDir('/a/b.png');
    expect(shell.calls.map((c) => [c.command, c.args])).toEqual([
      ['plugin:path|resolve_directory', { directory: 'document' }],
      ['plugin:path|join', { paths: ['/a', 'b'] }],
      ['plugin:opener|reveal_item_in_dir', { paths: ['/a/b.png'] }],
    ]);
  });

  it('fetch over HTTP answers the head, then the body through the binary channel', async () => {
    shell.handle('plugin:http|fetch', (a) => ({ status: 200, statusText: 'OK', url: String(a.url), headers: [['content-type', 'image/png']] }));
    shell.handle('plugin:http|fetch_read_body', () => new Uint8Array([137, 80, 78, 71]));
    const response = await httpFetch('https://example.org/a.png');
    expect(response.status).toBe(200);
    expect([...(await response.bytes())]).toEqual([137, 80, 78, 71]);
    const [fetchArgs] = shell.commands('plugin:http|fetch');
    expect(shell.commands('plugin:http|fetch_read_body')).toEqual([{ requestId: fetchArgs?.requestId }]);
  });

  it('cancels a fetch in flight when its signal aborts', async () => {
    shell.handle('plugin:http|fetch', () => new Promise(() => {}));
    shell.handle('plugin:http|fetch_cancel', () => null);
    const controller = new AbortController();
    void httpFetch('https://example.org/slow', { signal: controller.signal }).catch(() => undefined);
    await tick();
    controller.abort();
    const [fetchArgs] = shell.commands('plugin:http|fetch');
    expect(shell.commands('plugin:http|fetch_cancel')).toEqual([{ requestId: fetchArgs?.requestId }]);
  });

  it('hands dropped paths to the drop handler', async () => {
    const drops: string[][] = [];
    const stop = await onDragDrop((paths) => drops.push(paths));
    shell.emit(DRAG_DROP_EVENT, { paths: ['/home/u/a.mp4', '/home/u/b c.png'], position: { x: 1, y: 2 } });
    shell.emit(DRAG_DROP_EVENT, null);
    stop();
    shell.emit(DRAG_DROP_EVENT, { paths: ['/late'] });
    expect(drops).toEqual([['/home/u/a.mp4', '/home/u/b c.png']]);
  });
});
