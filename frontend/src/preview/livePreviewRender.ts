// One render of the live preview: the stages of a request converted one after the other, each
// answer turned into an output the After side can show and published as it arrives. The
// effects (converting, native commands, files) come in, so the order of the work and what is
// released when can be checked without the program.
import type { TargetFormat } from '../catalogue/targetFormat';
import { textKey } from '../i18n/translate';
import { extensionOf } from '../paths/paths';
import { keepsSmallerSource } from '../tools/passThrough';
import { requireMemoryBudget } from '../files/pathFiles';
import { engineSource, isFileResult, type ConversionResult, type EngineFile, type JobOutcome, type SourceParts } from '../engine/types';
import { CANNOT_PREVIEW, ownedOutput, pickPreviewOutput, releaseOutput, type LiveOutput, type ReleaseEffects } from './liveOutput';
import { PagePdfCache, pageOnlyPdf } from './pdfPages';
import { prepareGifPlayback, previewFile } from './previewFiles';
import { applyPreviewSizeGuard, boundedPreviewEstimate, mayCopySource } from './sizeGuards';
import {
  pdfStagePlan,
  previewTimeline,
  sampledPreviewBytes,
  stageArgs,
  stageOutputSeconds,
  timelineStages,
  type PageStage,
  type StageName,
  type TimeStage,
} from './stagePlan';
import type { RenderContext } from './latestRunner';

export const LARGE_PAUSED = textKey('Automatic preview is paused for this large file. Convert to create the output.');

export interface LivePreviewRequest {
  file: SourceParts;
  path: string;
  /** The source's format; the file name's extension when unset. */
  source?: string;
  format: TargetFormat;
  args: string[];
  temporal: boolean;
  duration?: number;
  large: boolean;
  /** The source time the staged preview centres on; the trim start when unset. */
  position?: number;
}

export interface RenderEffects extends ReleaseEffects {
  /** Inside the shell: native commands and files on disk exist. */
  native: boolean;
  limitBytes: number;
  convert(request: { file: EngineFile; args: string[] }): Promise<JobOutcome>;
  /** Lets the window load a converter-owned file and answers its URL. */
  admit(path: string): Promise<string>;
  size(path: string): Promise<number | undefined>;
  writeTemp(bytes: Uint8Array, extension: string): Promise<string>;
  gifMovie(path: string): Promise<string>;
  /** The native PDF sampler: a converter-owned PDF of the first pages, or a poster PNG. */
  samplePdf(path: string, pages: number, poster: boolean): Promise<string>;
  pdfPoster(file: SourceParts): Promise<Blob>;
  objectUrl(blob: Blob): string;
  /** The editor already shows an output (a draft would only cover it). */
  hasOutput(): boolean;
}

/** A large source that is neither temporal nor a PDF is not previewed automatically. */
export function pausedForSize(request: LivePreviewRequest): boolean {
  const source = (request.source ?? extensionOf(request.file.name)).toLowerCase();
  return request.large && !request.temporal && source !== 'pdf';
}

type Stage = { kind: 'time'; time: TimeStage } | { kind: 'page'; page: PageStage } | { kind: 'full' };

const stageName = (stage: Stage): StageName => (stage.kind === 'time' ? stage.time.name : stage.kind === 'page' ? stage.page.name : 'full');

/** The stages a request goes through, in order. */
export function requestStages(request: LivePreviewRequest): Stage[] {
  const source = (request.source ?? extensionOf(request.file.name)).toLowerCase();
  if (source === 'pdf') return pdfStagePlan(request.format).map((page) => ({ kind: 'page', page }));
  if (request.temporal) {
    const timeline = previewTimeline(request.args, request.duration);
    return timelineStages(timeline, request.position, request.large).map((time) => ({ kind: 'time', time }));
  }
  return [{ kind: 'full' }];
}

const pagePdfs = new PagePdfCache<SourceParts>();

/** A PDF record's first pages as a record of their own, and the temporary file to remove after. */
async function pageInput(
  request: LivePreviewRequest,
  pages: number,
  effects: RenderEffects,
): Promise<{ file: SourceParts; path?: string; cleanup?: string; pages: number }> {
  const { file, path } = request;
  if (effects.native && path && request.large) {
    try {
      const sampled = await effects.samplePdf(path, pages, false);
      return { file: { name: file.name, path: sampled }, path: sampled, cleanup: sampled, pages };
    } catch {
      // The native sampler is not on every platform: the pages are copied here instead.
    }
  }
  const cached = path ? undefined : pagePdfs.get(file, pages);
  let made = cached;
  if (!made) {
    requireMemoryBudget(file.size, effects.limitBytes);
    if (!file.arrayBuffer) throw new Error(CANNOT_PREVIEW);
    made = await pageOnlyPdf(new Uint8Array(await file.arrayBuffer()), pages);
    if (!path) pagePdfs.put(file, pages, made, effects.limitBytes);
  }
  const bytes = made.bytes;
  const record: SourceParts = { name: file.name, size: bytes.byteLength, arrayBuffer: async () => bytes.slice().buffer as ArrayBuffer };
  return { file: record, pages: made.pages };
}

/** The first page as a PNG draft; none when it cannot be drawn. */
async function pdfDraft(request: LivePreviewRequest, effects: RenderEffects): Promise<LiveOutput | null> {
  if (effects.native && request.path) {
    try {
      const poster = await effects.samplePdf(request.path, 1, true);
      return { src: await effects.admit(poster), stage: 'draft', draft: true, tempFilePath: poster, pages: 1, format: 'png' };
    } catch {
      // Falls back to drawing the page here.
    }
  }
  try {
    const url = effects.objectUrl(await effects.pdfPoster(request.file));
    return { src: url, url, stage: 'draft', draft: true, pages: 1, format: 'png' };
  } catch {
    return null;
  }
}

/** Makes an answer's output loadable: inside the shell a page URL becomes a converter-owned file. */
async function makeShowable(output: LiveOutput, result: ConversionResult, effects: RenderEffects): Promise<void> {
  if (effects.native && !isFileResult(result)) {
    const extension = extensionOf(result.filename) || 'bin';
    output.tempFilePath = await previewFile({ url: result.url, blob: result.blob }, extension, effects.limitBytes, { write: effects.writeTemp });
    if (output.url) effects.revoke(output.url);
    output.url = undefined;
  }
  if (output.tempFilePath) {
    output.src = await effects.admit(output.tempFilePath);
    output.bytes = await effects.size(output.tempFilePath);
  }
}

async function outputOf(outcome: JobOutcome, stage: StageName, format: string, effects: RenderEffects): Promise<LiveOutput> {
  const picked = pickPreviewOutput(outcome);
  for (const unused of picked.unused) releaseOutput(ownedOutput(unused, stage), effects);
  const output = ownedOutput(picked.primary, stage);
  const resources = picked.resources.map((resource) => ownedOutput(resource, stage));
  if (resources.length > 0) output.resources = resources;
  try {
    await makeShowable(output, picked.primary, effects);
    for (const [i, resource] of resources.entries()) await makeShowable(resource, picked.resources[i]!, effects);
    if (effects.native && format.toLowerCase() === 'gif' && output.tempFilePath) {
      const movie = await prepareGifPlayback(output.tempFilePath, effects.gifMovie);
      if (movie) {
        output.playbackPath = movie;
        output.playbackSrc = await effects.admit(movie);
      }
    }
    output.format = format;
    return output;
  } catch (error) {
    releaseOutput(output, effects);
    throw error;
  }
}

/** Converts the request's stages in order and publishes each output; a failing stage releases its output. */
export async function renderLivePreview(request: LivePreviewRequest, context: RenderContext<LiveOutput>, effects: RenderEffects): Promise<void> {
  const stages = requestStages(request);
  const timeline = request.temporal ? previewTimeline(request.args, request.duration) : undefined;
  // A run that keeps its source when the output comes out bigger never ends up above the
  // source's size, so neither does what the preview says of it.
  const keepsSource = keepsSmallerSource(request.source ?? extensionOf(request.file.name), request.format, request.args);
  let published = false;
  for (const stage of stages) {
    if (context.cancelled) return;
    const name = stageName(stage);
    if (stage.kind === 'page' && stage.page.name === 'draft') {
      if (published || effects.hasOutput()) continue;
      const draft = await pdfDraft(request, effects);
      if (!draft) continue;
      if (context.publish(draft)) published = true;
      continue;
    }
    let input: { file: SourceParts; path?: string; cleanup?: string; pages?: number } = {
      file: request.file,
      path: request.path || undefined,
    };
    let args = request.args;
    if (stage.kind === 'page') input = await pageInput(request, stage.page.pages, effects);
    if (stage.kind === 'time') args = stageArgs(request.args, stage.time);
    let outcome: JobOutcome;
    try {
      outcome = await effects.convert({ file: engineSource(input.file, input.path), args });
    } finally {
      if (input.cleanup) void effects.remove(input.cleanup).catch(() => undefined);
    }
    let output = await outputOf(outcome, name, request.format, effects);
    try {
      if (stage.kind === 'page') output.pages = input.pages;
      if (stage.kind === 'time' && timeline) {
        const time = stage.time;
        output.timeline = timeline;
        output.start = time.start;
        output.position = time.position;
        output.previewDuration = stageOutputSeconds(timeline, time);
        const copies = mayCopySource(request.args, keepsSource);
        if (time.name !== 'full' && output.bytes !== undefined && output.previewDuration !== undefined && timeline.trimmed !== undefined) {
          const estimate = sampledPreviewBytes(output.bytes, output.previewDuration, timeline.trimmed);
          const bound = boundedPreviewEstimate(estimate, request.file.size, copies);
          const sourceSrc = bound.capped ? await effects.admit(request.path) : '';
          output = applyPreviewSizeGuard(output, bound, { src: sourceSrc, bytes: request.file.size });
        } else if (time.name === 'full' && keepsSource) {
          // The whole output, bigger than its source: the run will keep the source instead.
          const bound = boundedPreviewEstimate(output.bytes, request.file.size, true);
          if (bound.capped) output = applyPreviewSizeGuard(output, bound, { src: await effects.admit(request.path), bytes: request.file.size });
        }
      }
    } catch (error) {
      releaseOutput(output, effects);
      throw error;
    }
    if (context.publish(output)) published = true;
  }
}
