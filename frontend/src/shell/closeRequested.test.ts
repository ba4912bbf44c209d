import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { CLOSE_ANSWER, CLOSE_INTERCEPT, CLOSE_REQUESTED_EVENT } from './api';
import { onCloseRequested } from './closeRequested';
import { FakeShell } from './fake';

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('close requests', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell('settings').install();
    shell.handle(CLOSE_INTERCEPT, () => null).handle(CLOSE_ANSWER, () => null);
  });
  afterEach(() => shell.uninstall());

  it('intercepts while a listener exists and answers whether one prevented the close', async () => {
    let prevent = true;
    const stop = await onCloseRequested(async (request) => {
      await tick();
      if (prevent) request.preventDefault();
    });
    expect(shell.commands(CLOSE_INTERCEPT)).toEqual([{ intercept: true }]);
    shell.emit(CLOSE_REQUESTED_EVENT, { id: 1 });
    await tick();
    await tick();
    prevent = false;
    shell.emit(CLOSE_REQUESTED_EVENT, { id: 2 });
    await tick();
    await tick();
    expect(shell.commands(CLOSE_ANSWER)).toEqual([
      { id: 1, prevent: true },
      { id: 2, prevent: false },
    ]);
    stop();
    await tick();
    expect(shell.commands(CLOSE_INTERCEPT)).toEqual([{ intercept: true }, { intercept: false }]);
    expect(shell.listenerCount(CLOSE_REQUESTED_EVENT)).toBe(0);
  });

  it('still answers when a listener throws', async () => {
    const stop = await onCloseRequested(() => {
      throw new Error('broken screen');
    });
    const original = console.error;
    console.error = () => {};
    shell.emit(CLOSE_REQUESTED_EVENT, { id: 9 });
    await tick();
    console.error = original;
    expect(shell.commands(CLOSE_ANSWER)).toEqual([{ id: 9, prevent: false }]);
    stop();
  });
});
