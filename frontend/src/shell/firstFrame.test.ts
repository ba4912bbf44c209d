// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { exposeTestHooks } from './automation';
import { FakeShell } from './fake';
import { afterNextPaint, markStartup, recordFirstFrameAfterMount } from './firstFrame';

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

describe('the first frame after mount', () => {
  let shell: FakeShell;
  afterEach(() => {
    shell.uninstall();
    delete window.__VXL_TEST__;
    performance.clearMarks();
  });
  const marks = () => performance.getEntriesByType('mark').map((mark) => mark.name);

  it('is recorded under automation once the root gets content, not before, with the scripts asked for by then', async () => {
    shell = new FakeShell('main', true).install();
    exposeTestHooks();
    const preload = (href: string) => document.head.append(Object.assign(document.createElement('link'), { rel: 'modulepreload', href }));
    preload('vxl://localhost/assets/App.js');
    const root = document.createElement('div');
    recordFirstFrameAfterMount(root);
    await nextFrame();
    expect(window.__VXL_TEST__?.firstFrameAt).toBeUndefined();
    const before = Date.now();
    root.append(document.createElement('main'));
    await Promise.resolve();
    await nextFrame();
    preload('vxl://localhost/assets/later.js');
    await nextFrame();
    const at = window.__VXL_TEST__?.firstFrameAt as number;
    expect(at).toBeGreaterThanOrEqual(before);
    expect(at).toBeLessThanOrEqual(Date.now());
    expect(window.__VXL_TEST__?.firstFrameScripts).toEqual(['vxl://localhost/assets/App.js']);
    expect(marks()).toEqual(['vxl:mounted', 'vxl:first-frame']);
    document.head.replaceChildren();
  });

  it('leaves no trace outside automation', async () => {
    shell = new FakeShell('main', false).install();
    exposeTestHooks();
    markStartup('entry');
    const root = document.createElement('div');
    recordFirstFrameAfterMount(root);
    root.append(document.createElement('main'));
    await nextFrame();
    expect(window.__VXL_TEST__).toBeUndefined();
    expect(marks()).toEqual([]);
  });
});

describe('work after the next paint', () => {
  it('runs after every callback of the next frame, and not at all once called off', async () => {
    const order: string[] = [];
    afterNextPaint(() => order.push('after the paint'));
    const off = afterNextPaint(() => order.push('called off'));
    requestAnimationFrame(() => order.push('in the frame'));
    off();
    await nextFrame();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(order).toEqual(['in the frame', 'after the paint']);
  });
});
