import { matrixCategories, type ConversionMatrix, type FormatId } from '../catalogue/types';

/**
 * The matrix read as a graph: its edge list in matrix order (category after category, pairs in
 * list order) and each format's neighbours in that order, which decides the path a search
 * takes among paths of equal length.
 */
export interface SearchGraph {
  readonly edgeCount: number;
  hasEdge(from: FormatId, to: FormatId): boolean;
  neighbours(from: FormatId): readonly FormatId[];
  /** Whether some pair of the matrix has this format as target. */
  isTarget(format: FormatId): boolean;
}

const NO_NEIGHBOURS: readonly FormatId[] = Object.freeze([]);

// The matrix is read-only and fixed for the page's life, so its graph is built once per matrix
// object instead of on every search; a matrix must not be changed after it was searched.
const graphs = new WeakMap<ConversionMatrix, SearchGraph>();

export function searchGraph(matrix: ConversionMatrix): SearchGraph {
  let graph = graphs.get(matrix);
  if (!graph) {
    graph = buildGraph(matrix);
    graphs.set(matrix, graph);
  }
  return graph;
}

function buildGraph(matrix: ConversionMatrix): SearchGraph {
  const adjacency = new Map<FormatId, FormatId[]>();
  const edges = new Map<FormatId, Set<FormatId>>();
  const targets = new Set<FormatId>();
  let edgeCount = 0;
  for (const category of matrixCategories) {
    for (const { from, to } of matrix[category] ?? []) {
      edgeCount += 1;
      targets.add(to);
      let out = edges.get(from);
      if (!out) {
        out = new Set();
        edges.set(from, out);
        adjacency.set(from, []);
      }
      // A pair listed again (in a later category) keeps its first place among the neighbours.
      if (!out.has(to)) {
        out.add(to);
        adjacency.get(from)!.push(to);
      }
    }
  }
  return {
    edgeCount,
    hasEdge: (from, to) => edges.get(from)?.has(to) ?? false,
    neighbours: (from) => adjacency.get(from) ?? NO_NEIGHBOURS,
    isTarget: (format) => targets.has(format),
  };
}
