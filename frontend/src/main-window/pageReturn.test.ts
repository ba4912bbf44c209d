import { describe, expect, it, vi } from 'vitest';
import type { FileRecord } from '../files/pathFiles';
import { keptSelectionOf, LatestKeeper, readKeptSelection } from './pageReturn';

const record = (name: string, originalPath?: string) => ({ name, originalPath }) as FileRecord;

describe('the selection a page keeps with the shell', () => {
  it.each([
    ['files with their paths', [record('a.wav', '/in/a.wav')], { paths: ['/in/a.wav'], target: 'flac' }],
    ['files dropped as page objects', [record('a.wav')], { paths: [], target: null }],
    ['nothing listed', [], { paths: [], target: null }],
  ])('keeps %s as %j', (_what, records, expected) => {
    expect(keptSelectionOf({ records, target: 'flac' })).toEqual(expected);
  });

  it.each([
    [
      { paths: ['/in/a.wav'], target: 'flac' },
      { paths: ['/in/a.wav'], target: 'flac' },
    ],
    [
      { paths: ['/in/a.wav'], target: '' },
      { paths: ['/in/a.wav'], target: null },
    ],
    [{ paths: ['/in/a.wav'] }, { paths: ['/in/a.wav'], target: null }],
    [{ paths: [] }, null],
    [{ paths: ['in/a.wav'] }, null],
    [{ paths: ['/in/a.wav', 3] }, null],
    [['/in/a.wav'], null],
    [null, null],
  ])('reads %j back as %j', (state, expected) => {
    expect(readKeptSelection(state as never)).toEqual(expected);
  });
});

describe('the kept state on its way to the shell', () => {
  it('sends one at a time, the latest of those that came meanwhile next, and goes on after a failure', async () => {
    const sent: string[] = [];
    const answers: (() => void)[] = [];
    const keeper = new LatestKeeper<string>(
      (state) =>
        new Promise<void>((resolve, reject) => {
          sent.push(state);
          answers.push(state === 'b' ? () => reject(new Error('refused')) : resolve);
        }),
    );
    keeper.keep('a');
    keeper.keep('x');
    keeper.keep('b');
    expect(sent).toEqual(['a']);
    answers.shift()!();
    await vi.waitFor(() => expect(sent).toEqual(['a', 'b']));
    keeper.keep('c');
    answers.shift()!();
    await vi.waitFor(() => expect(sent).toEqual(['a', 'b', 'c']));
    answers.shift()!();
    keeper.keep('d');
    await vi.waitFor(() => expect(sent).toEqual(['a', 'b', 'c', 'd']));
  });
});
