import { fromToMappings, matrixTargets } from '../catalogue/matrix';
import { targetFormat } from '../catalogue/targetFormat';
import type { ConversionMatrix, ConversionPath, ConversionStep, FormatId } from '../catalogue/types';
import * as kinds from './formatKinds';
import { GIF, IMAGE, searchGraph, VIDEO, type SearchGraph } from './searchGraph';

export const DEFAULT_MAX_STEPS = 3;

// Document targets a subtitle may reach through HTML: bibliographies and outlines hold no
// running text, so a subtitle makes no sense there.
const subtitleDocumentExclusions: ReadonlySet<FormatId> = new Set(['bib', 'biblatex', 'csljson', 'ris', 'opml']);

// Plain-text outputs of a picture or a movie would be empty.
const textTargets: ReadonlySet<FormatId> = new Set(['txt', 'plain', 'opml']);

// Only pairs of the full catalogue's document list count when a subtitle aims at a document.
const catalogueDocumentTargets: ReadonlySet<FormatId> = new Set(matrixTargets.doc);

// Still images reach video through a PNG, or through one of these first when the image
// cannot become a PNG directly.
const stillImageDetours = ['tiff', 'bmp'] as const;

function step(from: FormatId, to: FormatId): ConversionStep {
  return Object.freeze({ from, to: targetFormat(to) });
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
 * Paths through intermediates that lose what the target needs, for one source and target. A
 * path of two or more steps is rejected when `all` holds, when one of its intermediates has a
 * kind bit of `intermediates`, or, with `gif`, when any of its steps goes to a GIF.
 */
interface Rejection {
  readonly all: boolean;
  readonly intermediates: number;
  readonly gif: boolean;
}

function rejectionFor(source: kinds.SourceKinds, target: FormatId): Rejection {
  const targetIsAudio = kinds.audio.has(target);
  return {
    // Sound alone has no picture, and a picture or a movie has no text.
    all: (source.audioOnly && (kinds.image.has(target) || target === 'gif')) || ((source.image || source.video) && textTargets.has(target)),
    // A picture or a movie made from a text or a still image has no sound to extract.
    intermediates: ((source.email || source.document) && targetIsAudio ? IMAGE | VIDEO : 0) | (source.image && targetIsAudio ? VIDEO : 0),
    // A GIF drops the sound of whatever passes through it.
    gif: source.audioOnly,
  };
}

/**
 * Whether a path of `steps` steps is rejected; `intermediateBits` are the kind bits of every
 * format it passes before its last step, `lastBits` those of where its last step goes. A single
 * step never is.
 */
function isRejected(rule: Rejection, steps: number, intermediateBits: number, lastBits: number): boolean {
  if (steps < 2) return false;
  return rule.all || (intermediateBits & rule.intermediates) !== 0 || (rule.gif && ((intermediateBits | lastBits) & GIF) !== 0);
}

// Subtitles are converted by the page itself into PNG, PDF or HTML first; the rest of the way
// is an ordinary search from there.
function subtitlePath(graph: SearchGraph, source: FormatId, target: FormatId, maxSteps: number): ConversionPath | null {
  const asImage = kinds.image.has(target);
  const asDocument = graph.isTarget(target) && catalogueDocumentTargets.has(target) && !subtitleDocumentExclusions.has(target);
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

// The queue of a search, as parallel arrays: per entry the format it reached (by number), the
// entry it came from (-1 for the source), its number of steps and the kind bits of the
// formats its steps went to.
interface SearchQueue {
  readonly format: number[];
  readonly parent: number[];
  readonly steps: number[];
  readonly bits: number[];
}

function pathTo(graph: SearchGraph, queue: SearchQueue, entry: number, target: FormatId): ConversionPath {
  const formats = [target];
  for (let at = entry; at >= 0; at = queue.parent[at]!) formats.unshift(graph.formats[queue.format[at]!]!);
  return path(...formats.slice(1).map((to, i) => step(formats[i]!, to)));
}

// Breadth first, so shorter paths win; among equal lengths, neighbour order decides.
function breadthFirst(graph: SearchGraph, source: FormatId, target: FormatId, maxSteps: number): ConversionPath | null {
  const from = graph.idOf(source);
  const to = graph.idOf(target);
  if (from < 0 || to < 0) return null;
  const rule = rejectionFor(kinds.sourceKinds(source), target);
  const targetBits = graph.kindBits(to);
  const seen = new Uint8Array(graph.formats.length);
  seen[from] = 1;
  const queue: SearchQueue = { format: [from], parent: [-1], steps: [0], bits: [0] };
  for (let head = 0; head < queue.format.length; head += 1) {
    const format = queue.format[head]!;
    const steps = queue.steps[head]!;
    const bits = queue.bits[head]!;
    if (steps >= maxSteps) continue;
    if (steps === maxSteps - 1) {
      // The last step can only go to the target itself, so no need to walk every neighbour.
      if (format !== to && graph.hasEdgeBetween(format, to) && !isRejected(rule, steps + 1, bits, targetBits)) {
        return pathTo(graph, queue, head, target);
      }
      continue;
    }
    for (const next of graph.neighbourIds(format)) {
      if (next === format) continue;
      if (next === to) {
        // The target is never marked as seen: a later, acceptable path may still reach it.
        if (!isRejected(rule, steps + 1, bits, targetBits)) return pathTo(graph, queue, head, target);
        continue;
      }
      if (seen[next]) continue;
      // Marked even when the path that reached it is rejected: the first way to a format is
      // the only one tried.
      seen[next] = 1;
      const nextBits = graph.kindBits(next);
      if (isRejected(rule, steps + 1, bits, nextBits)) continue;
      queue.format.push(next);
      queue.parent.push(head);
      queue.steps.push(steps + 1);
      queue.bits.push(bits | nextBits);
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
