import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeShell } from './fake';
import { mirrorSnapshots, RevisionGate } from './mirror';

interface Snapshot {
  revision: number;
  text: string;
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('RevisionGate', () => {
  it('applies only strictly higher revisions, starting below 0', () => {
    const gate = new RevisionGate();
    expect([0, 0, 2, 1, 3, -5].map((revision) => gate.accept({ revision }))).toEqual([true, false, true, false, true, false]);
    expect(gate.accept({})).toBe(false);
    expect(gate.accept(null)).toBe(false);
    expect(gate.revision).toBe(3);
  });
});

describe('mirrorSnapshots', () => {
  let shell: FakeShell;
  let answer: (snapshot: Snapshot) => void;
  beforeEach(() => {
    shell = new FakeShell('log').install();
    shell.handle('log_snapshot', () => new Promise<Snapshot>((resolve) => (answer = resolve)));
  });
  afterEach(() => shell.uninstall());

  it('subscribes before it reads, and an older answer never rolls back a newer event', async () => {
    const applied: Snapshot[] = [];
    mirrorSnapshots<Snapshot>({
      event: 'log://snapshot',
      read: () => shell.invoke('log_snapshot') as Promise<Snapshot>,
      apply: (s) => applied.push(s),
    });
    await tick();
    expect(shell.listenerCount('log://snapshot')).toBe(1);
    expect(shell.commands('log_snapshot')).toHaveLength(1);
    shell.emit('log://snapshot', { revision: 5, text: 'event' });
    answer({ revision: 4, text: 'answer' });
    await tick();
    expect(applied).toEqual([{ revision: 5, text: 'event' }]);
  });

  it('applies the answer when it is the newest', async () => {
    const applied: Snapshot[] = [];
    mirrorSnapshots<Snapshot>({
      event: 'log://snapshot',
      read: () => shell.invoke('log_snapshot') as Promise<Snapshot>,
      apply: (s) => applied.push(s),
    });
    await tick();
    answer({ revision: 0, text: 'first' });
    await tick();
    shell.emit('log://snapshot', { revision: 0, text: 'same revision' });
    shell.emit('log://snapshot', { revision: 1, text: 'next' });
    expect(applied.map((s) => s.text)).toEqual(['first', 'next']);
  });

  it('after stop releases the subscription and ignores late answers', async () => {
    const applied: Snapshot[] = [];
    const errors: unknown[] = [];
    const stop = mirrorSnapshots<Snapshot>({
      event: 'log://snapshot',
      read: () => shell.invoke('log_snapshot') as Promise<Snapshot>,
      apply: (s) => applied.push(s),
      onError: (e) => errors.push(e),
    });
    await tick();
    stop();
    answer({ revision: 1, text: 'late' });
    await tick();
    expect(applied).toEqual([]);
    expect(shell.listenerCount('log://snapshot')).toBe(0);
  });

  it('unsubscribes at once when stopped before the subscription was made', async () => {
    const stop = mirrorSnapshots<Snapshot>({
      event: 'log://snapshot',
      read: () => shell.invoke('log_snapshot') as Promise<Snapshot>,
      apply: () => {},
    });
    stop();
    await tick();
    expect(shell.listenerCount('log://snapshot')).toBe(0);
    expect(shell.commands('log_snapshot')).toHaveLength(0);
  });

  it('reports a failed read', async () => {
    shell.handle('log_snapshot', () => Promise.reject('The log is gone'));
    const errors: unknown[] = [];
    mirrorSnapshots<Snapshot>({
      event: 'log://snapshot',
      read: () => shell.invoke('log_snapshot') as Promise<Snapshot>,
      apply: () => {},
      onError: (e) => errors.push(e),
    });
    await tick();
    expect(errors).toEqual(['The log is gone']);
  });
});
