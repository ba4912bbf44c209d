import { describe, expect, it } from 'vitest';
import type { ConversionResult } from '../engine/types';
import { finalOutputOf, resultOwners, resultsOfRecord } from './finalOutput';

const file = (name: string, extra: Record<string, unknown> = {}): ConversionResult => ({ tempFilePath: `/tmp/${name}`, filename: name, ...extra });

describe('results of the shown record', () => {
  // Record 0 made two files, record 1 failed, record 2 made one.
  const results = [file('a-1.png'), file('a-2.png'), file('c.png')];
  const owners = resultOwners([2, 0, 1]);

  it.each([
    [0, ['a-1.png', 'a-2.png']],
    [1, []],
    [2, ['c.png']],
    [3, []],
  ])('record %i', (index, names) => {
    expect(resultsOfRecord(results, owners, index).map((r) => r.filename)).toEqual(names);
  });

  it('answers none when the owners do not describe this list', () => {
    expect(resultsOfRecord(results, [0], 0)).toEqual([]);
  });
});

describe('a finished result as the After side shows it', () => {
  const effects = { admit: async (path: string) => `shell://${path}`, size: async (path: string) => path.length };

  it('loads a file through the window and claims nothing of it', async () => {
    const output = await finalOutputOf([file('out.mp4')], effects);
    expect(output).toEqual({ src: 'shell:///tmp/out.mp4', stage: 'full', filename: 'out.mp4', bytes: 12 });
  });

  it('shows a document bundle by its entry file, with the rest as its resources', async () => {
    const members = [file('img.png', { artifactRole: 'asset' }), file('doc.html', { artifactRole: 'primary' })];
    const output = await finalOutputOf(members, effects);
    expect(output?.filename).toBe('doc.html');
    expect(output?.resources?.map((r) => [r.filename, r.src])).toEqual([['img.png', 'shell:///tmp/img.png']]);
  });

  it('shows the first of several plain answers, and a page URL with its blob size', async () => {
    const blob = new Blob(['12345']);
    const output = await finalOutputOf([{ url: 'blob:one', filename: 'p1.png', blob }, file('p2.png')], effects);
    expect(output).toEqual({ src: 'blob:one', stage: 'full', filename: 'p1.png', bytes: 5 });
    expect(output).not.toHaveProperty('url');
  });

  it('has nothing to show for no results', async () => {
    expect(await finalOutputOf([], effects)).toBeNull();
  });
});
