import { describe, expect, it } from 'vitest';
import { initialFlow, type FlowState } from './converterFlow';
import type { FileRecord } from '../files/pathFiles';
import { endStatus, lastLogLine, runStatus } from './statusLine';

const record = (name: string) => ({ name, size: 1 }) as FileRecord;

describe('endStatus', () => {
  it.each([
    [['a.docx'], 0, false, { text: '{name} converted to {format}.', values: { name: 'a.docx', format: 'PDF' } }],
    [['a.docx'], 1, false, { text: '{name} could not be converted. The log has the details.', values: { name: 'a.docx' } }],
    [['a.mp4', 'b.mp4', 'c.mp4'], 0, false, { text: '{done} of {total} files converted.', values: { done: 3, total: 3 } }],
    [['a.mp4', 'b.mp4', 'c.mp4'], 2, false, { text: '{done} of {total} files converted. The log has the details.', values: { done: 1, total: 3 } }],
    [['a.mp4', 'b.mp4'], 0, true, { text: 'Conversion cancelled' }],
  ])('%j with %i failed (cancelled %s)', (names, failed, cancelled, expected) => {
    expect(endStatus({ names, target: 'pdf', failed, cancelled })).toEqual(expected);
  });

  it('says one failed file with its own sentence, and a batch with its count', () => {
    const failure = { source: '{name} is damaged, or it is not a video.', values: { name: 'a.mp4' } };
    expect(endStatus({ names: ['a.mp4'], target: 'webm', failed: 1, cancelled: false, failure })).toEqual({
      text: failure.source,
      values: failure.values,
    });
    expect(endStatus({ names: ['a.mp4', 'b.mp4'], target: 'webm', failed: 1, cancelled: false, failure })).toEqual({
      text: '{done} of {total} files converted. The log has the details.',
      values: { done: 1, total: 2 },
    });
  });

  // A compression that came out no bigger than the source keeps the source: the status says so.
  it.each([
    [
      ['holiday clip.mp4'],
      0,
      1,
      { text: '{name}: the original is already smaller. Kept its exact quality and size.', values: { name: 'holiday clip.mp4', format: 'MP4' } },
    ],
    [
      ['a.mp4', 'b.mp4', 'c.mp4'],
      0,
      2,
      { text: '{done} of {total} files converted. Originals already smaller, kept unchanged: {kept}.', values: { done: 3, total: 3, kept: 2 } },
    ],
    [['a.mp4', 'b.mp4', 'c.mp4'], 1, 1, { text: '{done} of {total} files converted. The log has the details.', values: { done: 2, total: 3 } }],
  ])('%j with %i failed and %i sources kept', (names, failed, kept, expected) => {
    expect(endStatus({ names, target: 'mp4', failed, cancelled: false, kept })).toEqual(expected);
  });
});

describe('runStatus', () => {
  const running = (records: FileRecord[]): FlowState => ({
    ...initialFlow,
    records,
    phase: 'running',
    runBasis: { target: 'jats_archiving', includeTimestamps: true, argsKey: '' },
    status: { text: 'stale' },
  });

  it('names the file and the target while one runs, the count for a batch, and the kept sentence after', () => {
    expect(runStatus(running([record('a.md')]))).toEqual({
      text: 'Converting {name} to {format}…',
      values: { name: 'a.md', format: 'JATS ARCHIVING' },
    });
    expect(runStatus(running([record('a.md'), record('b.md')]))).toEqual({
      text: 'Converting {count} files to {format}…',
      values: { count: 2, format: 'JATS ARCHIVING' },
    });
    expect(runStatus({ ...running([record('a.md')]), phase: 'cancelling' })).toEqual({ text: 'Cancelling…' });
    expect(runStatus({ ...initialFlow, status: { text: 'kept' } })).toEqual({ text: 'kept' });
    expect(runStatus(initialFlow)).toBeNull();
  });
});

describe('lastLogLine', () => {
  it.each([
    ['', ''],
    ['\n', ''],
    ['only', 'only'],
    ['\nfirst\nsecond', 'second'],
    ['\nfirst\n\n\n', 'first'],
    ['first\n \n', ' '],
    // What LibreOffice says on every run without Java is passed by, tagged with the file or not.
    ['\n[a.docx] Converting\n[a.docx] Warning: failed to launch javaldx - java may not function correctly\n', '[a.docx] Converting'],
    ['\nConverting\nWarning: failed to launch javaldx - java may not function correctly', 'Converting'],
    ['\nWarning: failed to launch javaldx - java may not function correctly', ''],
    // The same words inside another line are that line's own.
    [
      '\n[a.docx] Error: Warning: failed to launch javaldx - java may not function correctly, and then it crashed',
      '[a.docx] Error: Warning: failed to launch javaldx - java may not function correctly, and then it crashed',
    ],
  ])('%j ends with %j', (log, last) => {
    expect(lastLogLine(log)).toBe(last);
  });
});
