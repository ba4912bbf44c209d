import { fromToMappings } from '../catalogue/matrix';
import type { ConversionMatrix, ConversionPath, ConversionStep, FormatId } from '../catalogue/types';
import * as kinds from './formatKinds';
import { searchGraph, type SearchGraph } from './searchGraph';

export const DEFAULT_MAX_STEPS = 3;

// Document targets a subtitle may reach through HTML: bibliographies and outlines hold no
// running text, so a subtitle makes no sense there.
const subtitleDocumentExclusions: ReadonlySet<FormatId> = new Set(['bib', 'biblatex', 'csljson', 'ris', 'opml']);

// Plain-text outputs of a picture or a movie would be empty.
const textTargets: ReadonlySet<FormatId> = new Set(['txt', 'plain', 'opml']);

// Only pairs of the full catalogue's document list count when a subtitle aims at a document.
const catalogueDocumentTargets: ReadonlySet<FormatId> = new Set(fromToMappings.doc.map((pair) => pair.to));

// Still images reach video through a PNG, or through one of these first when the image
// cannot become a PNG directly.
const stillImageDetours = ['tiff', 'bmp'] as const;

function step(from: FormatId, to: FormatId): ConversionStep {
  return Object.freeze({ from, to });
}

function path(...steps: ConversionStep[]): ConversionPath {
  return Object.freeze(steps);
}

/** Kinds of conversion that no chain of tools does well, whatever path the matrix allows. */
function isBanned(source: kinds.SourceKinds, target: kinds.TargetKinds): boolean {
  return (
    (source.comic && (target.audio || target.video)) ||
    ((source.audio || source.video) && target.comic) ||
    (source.email && target.comic) ||
    (source.comic && target.email) ||
    (source.email && (target.image || target.video || target.audio)) ||
    (source.document && target.comic) ||
    (source.comic && target.document) ||
    (source.audioOnly && target.document) ||
    (source.videoOnly && target.document)
  );
}

/**
 * Paths through intermediates that lose what the target needs (a single step never is). A path
 * is given by where its steps go: the formats after the source, in order.
 */
function isRejected(source: kinds.SourceKinds, target: FormatId, stepsTo: readonly FormatId[]): boolean {
  if (stepsTo.length < 2) return false;
  const intermediates = stepsTo.slice(0, -1);
  const targetIsAudio = kinds.audio.has(target);
  if (
    (source.email || source.document) &&
    targetIsAudio &&
    intermediates.some((format) => kinds.image.has(format) || kinds.video.has(format))
  ) {
    return true;
  }
  if (source.image && targetIsAudio && intermediates.some((format) => kinds.video.has(format))) return true;
  if (source.audioOnly && kinds.image.has(target)) return true;
  if (source.audioOnly && (target === 'gif' || stepsTo.includes('gif'))) return true;
  if ((source.image || source.video) && textTargets.has(target)) return true;
  return false;
}

// Subtitles are converted by the page itself into PNG, PDF or HTML first; the rest of the way
// is an ordinary search from there.
function subtitlePath(graph: SearchGraph, source: FormatId, target: FormatId, maxSteps: number): ConversionPath | null {
  const asImage = kinds.image.has(target);
  const asDocument =
    graph.isTarget(target) && catalogueDocumentTargets.has(target) && !subtitleDocumentExclusions.has(target);
  const asComic = target === 'cbz' || target === 'cbt';
  if (!(asImage || asDocument || asComic) || maxSteps < 2) return null;
  const first = asImage ? 'png' : asComic ? 'pdf' : 'html';
  if (!graph.hasEdge(source, first)) return null;
  const rest = search(graph, first, target, maxSteps - 1);
  return rest ? path(step(source, first), ...rest) : null;
}

// A still image becomes a video only as a PNG slideshow; other detours through the matrix
// (an image to some audio format, say) are never tried.
function stillImagePath(graph: SearchGraph, source: FormatId, target: FormatId, maxSteps: number): ConversionPath | null {
  if (maxSteps < 2) return null;
  if (!graph.hasEdge('png', target)) return null;
  if (graph.hasEdge(source, 'png')) return path(step(source, 'png'), step('png', target));
  if (maxSteps < 3) return null;
  for (const detour of stillImageDetours) {
    if (graph.hasEdge(source, detour) && graph.hasEdge(detour, 'png')) {
      return path(step(source, detour), step(detour, 'png'), step('png', target));
    }
  }
  return null;
}

function pathThrough(source: FormatId, stepsTo: readonly FormatId[]): ConversionPath {
  return path(...stepsTo.map((to, i) => step(i === 0 ? source : stepsTo[i - 1]!, to)));
}

// Breadth first, so shorter paths win; among equal lengths, neighbour order decides. A queue
// entry is the list of formats its path goes to after the source.
function breadthFirst(graph: SearchGraph, source: FormatId, target: FormatId, maxSteps: number): ConversionPath | null {
  const origin = kinds.sourceKinds(source);
  const seen = new Set<FormatId>([source]);
  const queue: FormatId[][] = [[]];
  for (let head = 0; head < queue.length; head += 1) {
    const stepsTo = queue[head]!;
    if (stepsTo.length >= maxSteps) continue;
    const format = stepsTo.at(-1) ?? source;
    if (stepsTo.length === maxSteps - 1) {
      // The last step can only go to the target itself, so no need to walk every neighbour.
      if (format === target || !graph.hasEdge(format, target)) continue;
      const candidate = [...stepsTo, target];
      if (!isRejected(origin, target, candidate)) return pathThrough(source, candidate);
      continue;
    }
    for (const next of graph.neighbours(format)) {
      if (next === format) continue;
      if (next === target) {
        const candidate = [...stepsTo, target];
        // The target is never marked as seen: a later, acceptable path may still reach it.
        if (!isRejected(origin, target, candidate)) return pathThrough(source, candidate);
        continue;
      }
      if (seen.has(next)) continue;
      // Marked even when the path that reached it is rejected: the first way to a format is
      // the only one tried.
      seen.add(next);
      const extended = [...stepsTo, next];
      if (!isRejected(origin, target, extended)) queue.push(extended);
    }
  }
  return null;
}

function search(graph: SearchGraph, source: FormatId, target: FormatId, maxSteps: number): ConversionPath | null {
  if (graph.hasEdge(source, target)) return path(step(source, target));
  if (source === target || kinds.subtitle.has(target)) return null;
  if (kinds.subtitle.has(source)) return subtitlePath(graph, source, target, maxSteps);
  if (isBanned(kinds.sourceKinds(source), kinds.targetKinds(target))) return null;
  if (kinds.image.has(source) && !kinds.video.has(source) && kinds.video.has(target) && target !== 'gif') {
    return stillImagePath(graph, source, target, maxSteps);
  }
  return breadthFirst(graph, source, target, maxSteps);
}

/**
 * The shortest chain of direct conversions from `source` to `target`, of at most `maxSteps`
 * steps, or null when the system cannot do the conversion. A direct pair (a same-format pair
 * too) is always answered, whatever `maxSteps` is. Formats are compared exactly: callers pass
 * lower-cased extensions. The log callback is accepted for callers that pass one; the search
 * has nothing to report.
 */
export function findConversionPath(
  source: FormatId,
  target: FormatId,
  matrix: ConversionMatrix = fromToMappings,
  maxSteps: number = DEFAULT_MAX_STEPS,
  _log?: (line: string) => void,
): ConversionPath | null {
  return search(searchGraph(matrix), source, target, maxSteps);
}

// Batch checks run on every selection change; the matrix never changes, so neither do answers.
const batchCache = new WeakMap<ConversionMatrix, Map<string, ConversionPath | null>>();

function cachedPath(source: FormatId, target: FormatId, matrix: ConversionMatrix): ConversionPath | null {
  let cache = batchCache.get(matrix);
  if (!cache) {
    cache = new Map();
    batchCache.set(matrix, cache);
  }
  const key = `${source}\u0000${target}`;
  if (cache.has(key)) return cache.get(key)!;
  const found = findConversionPath(source, target, matrix, DEFAULT_MAX_STEPS);
  cache.set(key, found);
  return found;
}

/** Whether every one of the sources (there must be some) can be converted to the target. */
export function everySourceHasPath(
  sources: readonly FormatId[],
  target: FormatId | null | undefined,
  matrix: ConversionMatrix = fromToMappings,
): boolean {
  if (sources.length === 0 || !target) return false;
  return sources.every((source) => (cachedPath(source, target, matrix)?.length ?? 0) > 0);
}
