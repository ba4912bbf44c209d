import { afterEach, describe, expect, it, vi } from 'vitest';
import { fromToMappings, matrixTargets } from './matrix';
import { matrixCategories } from './types';

describe('matrix targets', () => {
  it.each(matrixCategories)('%s: the targets of its expanded steps, each once, in their order', (category) => {
    expect(matrixTargets[category]).toEqual([...new Set(fromToMappings[category].map((step) => step.to))]);
  });
});

describe('building the matrix', () => {
  afterEach(() => {
    vi.doUnmock('./words');
    vi.resetModules();
  });

  it('waits for the first read of a category: loading the planning modules and the empty picker expand none', async () => {
    vi.resetModules();
    const crossPairs = vi.fn();
    vi.doMock('./words', async (importOriginal) => {
      const words = await importOriginal<typeof import('./words')>();
      crossPairs.mockImplementation(words.crossPairs);
      return { ...words, crossPairs };
    });
    // The format lists cross their own pairs at load; nothing loaded after them may cross more.
    await import('./formats');
    const atLoad = crossPairs.mock.calls.length;
    const [{ fromToMappings: matrix }, { buildFormatOptions }] = await Promise.all([
      import('./matrix'),
      import('../main-window/formatOptions'),
      import('./index'),
      import('../settings/category'),
      import('../engine/routeChoice'),
      import('../tools/stepTools'),
      import('../planner/pathSearch'),
    ]);
    // Every target but the two only the macOS tools make.
    const macOnly = new Set(['icns', 'sd2']);
    expect(buildFormatOptions([]).map((group) => group.options.length)).toEqual(
      matrixCategories.map((c) => matrixTargets[c].filter((target) => !macOnly.has(target)).length),
    );
    expect(crossPairs).toHaveBeenCalledTimes(atLoad);

    const audio = matrix.audio;
    const afterAudio = crossPairs.mock.calls.length;
    expect(afterAudio).toBeGreaterThan(atLoad);
    expect(matrix.audio).toBe(audio);
    expect(Object.keys(matrix)).toEqual(matrixCategories);
    expect(crossPairs).toHaveBeenCalledTimes(afterAudio);
    expect(Object.values(matrix)).toEqual(matrixCategories.map((c) => fromToMappings[c]));
  });
});
