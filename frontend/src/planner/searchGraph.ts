import { matrixCategories, type ConversionMatrix, type FormatId } from '../catalogue/types';
import * as kinds from './formatKinds';

/** Kind bits of a format, the ones path rejection looks at. */
export const IMAGE = 1;
export const VIDEO = 2;
export const GIF = 4;

/**
 * The matrix read as a graph: its edge list in matrix order (category after category, pairs in
 * list order) and each format's neighbours in that order, which decides the path a search
 * takes among paths of equal length. Formats are numbered so that a search works on small
 * integers instead of texts.
 */
export interface SearchGraph {
  readonly edgeCount: number;
  /** Number → format id. */
  readonly formats: readonly FormatId[];
  /** The format's number, or -1 when no pair of the matrix names it. */
  idOf(format: FormatId): number;
  hasEdge(from: FormatId, to: FormatId): boolean;
  hasEdgeBetween(from: number, to: number): boolean;
  /** The targets of a format's pairs, by number, in edge-list order and each once. */
  neighbourIds(from: number): readonly number[];
  neighbours(from: FormatId): readonly FormatId[];
  /** IMAGE, VIDEO and GIF bits of a format, by number. */
  kindBits(id: number): number;
  /** Whether some pair of the matrix has this format as target. */
  isTarget(format: FormatId): boolean;
}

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

function kindBitsOf(format: FormatId): number {
  return (kinds.image.has(format) ? IMAGE : 0) | (kinds.video.has(format) ? VIDEO : 0) | (format === 'gif' ? GIF : 0);
}

function buildGraph(matrix: ConversionMatrix): SearchGraph {
  const ids = new Map<FormatId, number>();
  const formats: FormatId[] = [];
  const idFor = (format: FormatId): number => {
    let id = ids.get(format);
    if (id === undefined) {
      id = formats.length;
      ids.set(format, id);
      formats.push(format);
    }
    return id;
  };
  const pairs = matrixCategories.flatMap((category) => matrix[category] ?? []);
  const numbered = pairs.map(({ from, to }) => [idFor(from), idFor(to)] as const);
  const size = formats.length;
  const edges = new Uint8Array(size * size);
  const adjacency: number[][] = formats.map(() => []);
  const targets = new Uint8Array(size);
  for (const [from, to] of numbered) {
    targets[to] = 1;
    // A pair listed again (in a later category) keeps its first place among the neighbours.
    if (edges[from * size + to]) continue;
    edges[from * size + to] = 1;
    adjacency[from]!.push(to);
  }
  const kindBits = Uint8Array.from(formats, kindBitsOf);
  const hasEdgeBetween = (from: number, to: number) => from >= 0 && to >= 0 && edges[from * size + to] === 1;
  const idOf = (format: FormatId) => ids.get(format) ?? -1;
  return {
    edgeCount: pairs.length,
    formats,
    idOf,
    hasEdge: (from, to) => hasEdgeBetween(idOf(from), idOf(to)),
    hasEdgeBetween,
    neighbourIds: (from) => adjacency[from] ?? [],
    neighbours: (from) => (adjacency[idOf(from)] ?? []).map((id) => formats[id]!),
    kindBits: (id) => kindBits[id] ?? 0,
    isTarget: (format) => targets[idOf(format)] === 1,
  };
}
