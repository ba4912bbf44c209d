import { describe, expect, it } from 'vitest';
import { CallChain } from './chain';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('CallChain', () => {
  it('starts each call only after the one before settled, in order', async () => {
    const chain = new CallChain();
    const started: string[] = [];
    const first = deferred<string>();
    const a = chain.append(() => {
      started.push('a');
      return first.promise;
    });
    const b = chain.append(() => {
      started.push('b');
      return 'b';
    });
    await Promise.resolve();
    expect(started).toEqual(['a']);
    first.resolve('a');
    await expect(a).resolves.toBe('a');
    await expect(b).resolves.toBe('b');
    expect(started).toEqual(['a', 'b']);
  });

  it('lets a failed link fail only its own caller and never blocks the next', async () => {
    const chain = new CallChain();
    const failing = chain.append(() => Promise.reject('The converter is closed'));
    const throwing = chain.append(() => {
      throw new Error('sync failure');
    });
    const next = chain.append(() => 'sent');
    await expect(failing).rejects.toBe('The converter is closed');
    await expect(throwing).rejects.toThrow('sync failure');
    await expect(next).resolves.toBe('sent');
  });

  it('flushes to the current tail without rejecting', async () => {
    const chain = new CallChain();
    const gate = deferred<void>();
    let done = false;
    void chain.append(() => gate.promise).catch(() => undefined);
    void chain.append(() => Promise.reject('late failure')).catch(() => undefined);
    const flushed = chain.flush().then(() => {
      done = true;
    });
    await Promise.resolve();
    expect(done).toBe(false);
    gate.resolve();
    await flushed;
    expect(done).toBe(true);
  });
});
