import { bench, describe } from 'vitest';
import { fromToMappings } from '../src/catalogue/matrix';
import { matrixCategories, type ConversionMatrix } from '../src/catalogue/types';
import { everySourceHasPath, findConversionPath } from '../src/planner/pathSearch';

// Every (source, target) combination of the matrix: 103 × 117 searches per iteration.
const pairs = matrixCategories.flatMap((category) => fromToMappings[category]);
const sources = [...new Set(pairs.map((pair) => pair.from))];
const targets = [...new Set(pairs.map((pair) => pair.to))];

function searchEveryPair(matrix: ConversionMatrix): number {
  let found = 0;
  for (const source of sources) {
    for (const target of targets) {
      if (findConversionPath(source, target, matrix)) found += 1;
    }
  }
  return found;
}

// Warm: the matrix's graph is built once and kept, as on a page that has searched before.
searchEveryPair(fromToMappings);

describe('path search over every pair', () => {
  bench('warm search, graph kept per matrix', () => {
    searchEveryPair(fromToMappings);
  });

  // Side by side: the same searches on a matrix object never searched before, so the graph
  // is built first, as on a freshly loaded page.
  bench('first use, graph built for a new matrix object', () => {
    searchEveryPair({ ...fromToMappings });
  });

  bench('batch check answered from the cache', () => {
    for (const target of targets) everySourceHasPath(sources, target, fromToMappings);
  });
});
