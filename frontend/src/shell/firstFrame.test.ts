// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { exposeTestHooks } from './automation';
import { FakeShell } from './fake';
import { recordFirstFrameAfterMount } from './firstFrame';

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

describe('the first frame after mount', () => {
  let shell: FakeShell;
  afterEach(() => {
    shell.uninstall();
    delete window.__VXL_TEST__;
  });

  it('is recorded under automation once the root gets content, not before', async () => {
    shell = new FakeShell('main', true).install();
    exposeTestHooks();
    const root = document.createElement('div');
    recordFirstFrameAfterMount(root);
    await nextFrame();
    expect(window.__VXL_TEST__?.firstFrameAt).toBeUndefined();
    const before = Date.now();
    root.append(document.createElement('main'));
    await Promise.resolve();
    await nextFrame();
    await nextFrame();
    const at = window.__VXL_TEST__?.firstFrameAt as number;
    expect(at).toBeGreaterThanOrEqual(before);
    expect(at).toBeLessThanOrEqual(Date.now());
  });

  it('leaves no trace outside automation', async () => {
    shell = new FakeShell('main', false).install();
    exposeTestHooks();
    const root = document.createElement('div');
    recordFirstFrameAfterMount(root);
    root.append(document.createElement('main'));
    await nextFrame();
    expect(window.__VXL_TEST__).toBeUndefined();
  });
});
