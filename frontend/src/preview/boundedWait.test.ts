import { afterEach, describe, expect, it, vi } from 'vitest';
import { withinTime } from './boundedWait';

const never = () => new Promise<void>(() => undefined);

afterEach(() => vi.useRealTimers());

describe('withinTime', () => {
  it.each([
    ['settles', () => Promise.resolve(7), { kind: 'settled', value: 7 }],
    ['fails', () => Promise.reject(new Error('gone')), { kind: 'failed', error: new Error('gone') }],
    [
      'throws at once',
      () => {
        throw new Error('thrown');
      },
      { kind: 'failed', error: new Error('thrown') },
    ],
    ['never settles', never, { kind: 'overran' }],
  ])('answers what the work did when it %s', async (_, work, expected) => {
    vi.useFakeTimers();
    const waited = withinTime(work as () => Promise<unknown>, 2000);
    await vi.advanceTimersByTimeAsync(2000);
    expect(await waited).toEqual(expected);
  });
});
