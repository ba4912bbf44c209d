import { describe, expect, it } from 'vitest';
import { DropGuard } from './intake';

describe('duplicate drops', () => {
  it('takes the same paths once within a second, in any order, and again after it', () => {
    let now = 10_000;
    const guard = new DropGuard(() => now);
    const paths = ['/a/1.wav', '/a/2.wav', '/a/3.wav'];
    expect(guard.accept(paths)).toBe(true);
    now += 400;
    expect(guard.accept([...paths].reverse())).toBe(false);
    // The ignored repeat did not move the window: 1001 ms after the first drop it is taken.
    now += 601;
    expect(guard.accept(paths)).toBe(true);
  });

  it('takes other paths at once', () => {
    let now = 0;
    const guard = new DropGuard(() => now);
    expect(guard.accept(['/a.wav'])).toBe(true);
    now += 10;
    expect(guard.accept(['/b.wav'])).toBe(true);
    expect(guard.accept(['/a.wav'])).toBe(true);
  });
});
