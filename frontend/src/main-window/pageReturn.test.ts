import { describe, expect, it } from 'vitest';
import type { FileRecord } from '../files/pathFiles';
import { keptSelectionOf, readKeptSelection } from './pageReturn';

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
