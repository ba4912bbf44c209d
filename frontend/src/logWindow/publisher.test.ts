import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createLogPublisher, LONGEST_DELAY_MS, publishDelay, PUBLISH_DELAY_MS } from './publisher';
import { sticksToBottom } from './scroll';

describe('log publisher', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('coalesces a burst into one publication of the text current when it fires', async () => {
    let text = '';
    const sent: string[] = [];
    const publisher = createLogPublisher({ read: () => text, send: async (value) => void sent.push(value) });
    for (let i = 1; i <= 10; i += 1) {
      text = `line ${i}`;
      publisher.changed();
    }
    text = 'line 10 and more'; // read at publishing time, not when scheduled
    await vi.advanceTimersByTimeAsync(PUBLISH_DELAY_MS - 1);
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent).toEqual(['line 10 and more']);
    publisher.changed();
    await vi.advanceTimersByTimeAsync(PUBLISH_DELAY_MS);
    expect(sent).toHaveLength(2);
  });

  it('publishes at once in order after slower earlier calls, and stop cancels what is pending', async () => {
    let text = 'a';
    const sent: string[] = [];
    let release: () => void = () => {};
    const publisher = createLogPublisher({
      read: () => text,
      send: (value) =>
        value === 'a' ? new Promise<void>((resolve) => (release = () => resolve(void sent.push(value)))) : Promise.resolve(void sent.push(value)),
    });
    publisher.changed();
    await vi.advanceTimersByTimeAsync(PUBLISH_DELAY_MS);
    text = 'b';
    const now = publisher.publishNow();
    release();
    await now;
    expect(sent).toEqual(['a', 'b']);
    publisher.changed();
    publisher.stop();
    await vi.advanceTimersByTimeAsync(PUBLISH_DELAY_MS * 2);
    expect(sent).toEqual(['a', 'b']);
  });

  it('waits longer as the text grows, so that a long log is not sent whole a dozen times a second', async () => {
    let text = 'x'.repeat(200 * 1024);
    const sent: number[] = [];
    const publisher = createLogPublisher({ read: () => text, send: async (value) => void sent.push(value.length) });
    // A burst of lines over two seconds, one every 20 ms.
    for (let i = 0; i < 100; i += 1) {
      text += '\nline';
      publisher.changed();
      await vi.advanceTimersByTimeAsync(20);
    }
    await vi.advanceTimersByTimeAsync(LONGEST_DELAY_MS);
    expect(sent.length).toBeLessThanOrEqual(3);
    expect(sent.at(-1)).toBe(text.length);
  });

  it.each([
    [0, PUBLISH_DELAY_MS],
    [10_000, PUBLISH_DELAY_MS],
    [100 * 1024, 400],
    [10 * 1024 * 1024, LONGEST_DELAY_MS],
  ])('a text of %i characters waits %i ms', (length, ms) => {
    expect(publishDelay(length)).toBe(ms);
  });

  it('lets the caller of publishNow see its failure', async () => {
    const publisher = createLogPublisher({ read: () => 'x', send: () => Promise.reject('Only the converter can publish its log') });
    await expect(publisher.publishNow()).rejects.toBe('Only the converter can publish its log');
  });
});

describe('sticking to the bottom', () => {
  it.each([
    [1000, 600, 400, true],
    [1000, 577, 400, true],
    [1000, 576, 400, false],
    [300, 0, 400, true],
  ])('height %i, top %i, visible %i → %s', (scrollHeight, scrollTop, clientHeight, want) => {
    expect(sticksToBottom({ scrollHeight, scrollTop, clientHeight })).toBe(want);
  });
});
