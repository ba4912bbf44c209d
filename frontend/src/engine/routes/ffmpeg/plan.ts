// The FFmpeg plan: what one step runs, worked out from the request and the facts read about its
// source (facts.ts), with no call to the native side. Each named step below answers a new
// argument list and may add log lines; `planPasses` then lays out the runs (one, two passes, or a
// palette and the GIF drawn with it). The native side changes each run's list once more before
// FFmpeg starts (src/conversion_jobs/local_tool.cpp): `rewrite_ffmpeg_args`, the hook of
// tool_run_hooks.hpp set in src/media_commands/ (input bounds, libvpx decoders for WebM inputs with
// alpha that name none, the AVIF alpha rewrite), then `confine_tool_run`
// (src/conversion_jobs/confinement.cpp). A reader asking why a run has an option looks there next.
import { audioFormats, videoFormats } from '../../../catalogue/formats';
import type { TargetFormat } from '../../../catalogue/targetFormat';
import type { SourceMediaInfo } from '../../../compression/sourceHeaders';
import type { TrimEdit } from '../../../compression/trimEdit';
import { audioFormatRules } from '../../../settings/audioRules';
import { videoFormatRules } from '../../../settings/videoRules';
import { isPassThroughCandidate } from '../../../tools/passThrough';
import { filterToolArgs } from '../../allowListsFilter';
import { EngineError, failureText } from '../../errors';
import { formatFfmpegCommandArguments } from '../../toolLog';
import { has, hasComplexFilter } from './argList';
import { audioOutputRules } from './audioOnly';
import { sourceRelativeBudget, type Budget } from './budget';
import { buildGifCommandArgs, buildGifPaletteCommandArgs, planOptimizedGifPipeline } from './gif';
import { uprightArgs } from './orientation';
import { withPreviewStart, type Pseudo } from './pseudoArgs';
import { addAdditionalArgs, avifStillArgs } from './rewrite';
import { ALAC_LAYOUT, alacLayoutArgs, applySourceDefaults, ensureFlacBitDepth } from './sourceDefaults';
import { withSoundStreamTags } from './streamTags';
import { applyTrimEdit } from './trimArgs';
import {
  buildTwoPassControl,
  normalizeTwoPassRateControl,
  removeTwoPassSentinel,
  selectTwoPassDefaultVideoBitrate,
  withTwoPassControl,
} from './twoPass';
import { alphaDecoderArgs, compatibilityDefaults, decideVideoCodec, type VideoDecision } from './videoCodecs';

const audio = new Set(audioFormats);
const video = new Set(videoFormats);

/** What was read about the source before planning; a failed read keeps its error. */
export interface FfmpegFacts {
  /** The source on disk and the empty output file FFmpeg writes. */
  input: string;
  output: string;
  /** The source's header, when it was read. */
  media?: SourceMediaInfo;
  mediaError?: unknown;
  /** A TIFF's orientation tag, or why it could not be read. */
  orientation?: number;
  orientationError?: string;
  /** The source's size in bytes (NaN when unknown), read for a size budget or two passes. */
  sizeBytes: number;
}

/** What the plan reads of the step: the source and target formats and the user's arguments. */
export interface FfmpegPlanRequest {
  sourceName: string;
  outputName: string;
  source: string;
  target: TargetFormat;
  pseudo: Pseudo;
}

export type PassKind = 'single' | 'twoPass' | 'palette';

export interface FfmpegPlan {
  kind: PassKind;
  /** The arguments between the input and the output, as every pass takes them. */
  args: string[];
  /** The options before "-i" and the input itself. */
  inputArgs: string[];
  decision: VideoDecision;
  lines: string[];
  /** The error that stopped the plan, after `lines`. */
  failure?: unknown;
  budget?: Budget;
  /** Whether a smaller source is kept instead of an output that came out larger. */
  keepsSmallerSource: boolean;
  /** Whether a still or clip into RealMedia searches the finest quality whose packets fit. */
  realMediaFit: boolean;
}

/** The files the passes need besides the input and output, made once the plan is known. */
export interface PassFiles {
  palette?: string;
  passLog?: string;
  throwaway?: string;
}

/** One run of FFmpeg: the lines logged before it, its arguments, the lines after it. */
export interface FfmpegPass {
  before: string[];
  args: string[];
  after: string[];
  /** The run's own answer is logged after it ("Local FFmpeg finished successfully" when empty). */
  reportsAnswer?: boolean;
  /**
   * The run goes through the RealMedia quality search, which varies "-q:v" in `command` (the list
   * as logged) and logs each attempt; each attempt runs with the preview's start, as `args` does.
   */
  realMediaFit?: { command: string[]; previewStart?: number; source: string };
  /** Files the run makes that are removed afterwards (two passes' statistics). */
  owned: string[];
  /** Why this run cannot start: raised once `before` is logged. */
  failure?: unknown;
}

type Step = (args: string[], context: StepContext) => string[];

interface StepContext {
  request: FfmpegPlanRequest;
  facts: FfmpegFacts;
  log: (line: string) => void;
  mediaPair: boolean;
  state: { budget?: Budget; twoPass: boolean };
}

// The source's codecs, pixel format and audio precision where the target can hold them, and
// the ALAC layout rule; a header that could not be read leaves the given settings.
const sourceDefaults: Step = (args, { request, facts, log, mediaPair }) => {
  if (args.includes('-video_size_percent') || !mediaPair) return args;
  try {
    if (!facts.media) throw facts.mediaError;
    let out = applySourceDefaults(args, facts.media, request.target);
    out = alacLayoutArgs(out, request.target, facts.media.diagnostic);
    return ensureFlacBitDepth(out, facts.media, request.target);
  } catch (error) {
    if (error instanceof EngineError && error.source === ALAC_LAYOUT) throw error;
    log(`Source details unavailable, keeping the given settings: ${failureText(error)}`);
    return args;
  }
};

const containerRules: Step = (args, { request, facts }) => addAdditionalArgs(args, request.source, request.target, facts.media?.values.pix_fmt);

const allowedOptions: Step = (args, { request, log }) => avifStillArgs(filterToolArgs(args, 'ffmpeg', log), request.source, request.target);

// A sound stream's own tags (Ogg keeps them there) become the output's when the file has none.
const streamTags: Step = (args, { facts, mediaPair }) => (mediaPair ? withSoundStreamTags(args, facts.media?.diagnostic) : args);

// FFmpeg's TIFF decoder leaves the orientation tag unread: the picture is turned upright.
const orientation: Step = (args, { facts, log }) => {
  if (facts.orientationError !== undefined) {
    log(`Orientation tag not read, keeping the stored layout: ${facts.orientationError}`);
    return args;
  }
  if (facts.orientation === undefined) return args;
  if (facts.orientation !== 1) log(`Orientation tag ${facts.orientation}: turning the picture upright`);
  return uprightArgs(args, facts.orientation);
};

const trimEdit: Step = (args, { request }) => {
  const edit: TrimEdit | undefined = request.pseudo.trimEdit;
  if (!edit) return args;
  const { target } = request;
  return applyTrimEdit(args, edit, { video: !audio.has(target) || video.has(target), previewStart: request.pseudo.previewStart });
};

const audioOutput: Step = (args, { request }) => audioOutputRules(args, request.source, request.target);

// "-video_size_percent": a bitrate measured from the source's header and size.
const sizeBudget: Step = (args, context) => {
  if (!args.includes('-video_size_percent')) return args;
  const { request, facts, log } = context;
  if (!facts.media) throw facts.mediaError;
  const budget = sourceRelativeBudget({
    args,
    source: request.source,
    target: request.target,
    sizeBytes: facts.sizeBytes,
    media: facts.media,
    passThrough: passesThrough(request),
  });
  context.state.budget = budget;
  log(`Source-relative budget: ${JSON.stringify(budget.evidence)}`);
  log(`Source-relative estimate: ${budget.estimatedBytesPerSecond} bytes/s`);
  return budget.args;
};

const twoPasses: Step = (argsIn, context) => {
  const args = [...argsIn];
  context.state.twoPass = removeTwoPassSentinel(args);
  if (!context.state.twoPass) return args;
  const { source } = context.request;
  const size = context.facts.sizeBytes;
  const bitrate = selectTwoPassDefaultVideoBitrate(source, size);
  if (!args.includes('-b:v'))
    context.log(`Two-pass implicit rate control: input=${source} size=${Number.isFinite(size) ? size : 'unknown'} bitrate=${bitrate}`);
  return normalizeTwoPassRateControl(args, bitrate);
};

/** The steps in the order they rewrite the list. */
const STEPS: readonly Step[] = [
  sourceDefaults,
  containerRules,
  allowedOptions,
  streamTags,
  orientation,
  trimEdit,
  audioOutput,
  sizeBudget,
  twoPasses,
];

function passesThrough(request: FfmpegPlanRequest): boolean {
  return !request.pseudo.trimEdit && isPassThroughCandidate(request.source, request.target, request.pseudo.args);
}

/** Whether the source's header is read for the step: a media pair, or a size budget. */
export function readsSourceHeader(source: string, target: string, args: readonly string[]): boolean {
  return isMediaPair(source, target) || isClipToStill(source, target) || args.includes('-video_size_percent');
}

// A still from a clip reads the header too: a clip with alpha needs its decoder named, and its
// transparent surround laid on the background when the still keeps no alpha.
const isClipToStill = (source: string, target: string) => !!videoFormatRules[source] && !videoFormatRules[target] && !audioFormatRules[target];

/** Whether the encoders' pixel formats are read with the header: not for an audio output. */
export const readsEncoderPixels = (target: string): boolean => !audio.has(target) || video.has(target);

const isMediaPair = (source: string, target: string) =>
  !!((videoFormatRules[source] && videoFormatRules[target]) || (audioFormatRules[source] && audioFormatRules[target]));

/** The plan of one step: the arguments every pass shares, its log lines and how it runs. */
export function planFfmpeg(request: FfmpegPlanRequest, facts: FfmpegFacts): FfmpegPlan {
  const lines: string[] = [];
  const log = (line: string) => lines.push(line);
  const context: StepContext = { request, facts, log, mediaPair: isMediaPair(request.source, request.target), state: { twoPass: false } };
  const { source, target } = request;
  const plan: FfmpegPlan = {
    kind: 'single',
    args: [],
    inputArgs: ['-i', facts.input],
    decision: { args: [], lossless: false, codec: undefined },
    lines,
    keepsSmallerSource: false,
    realMediaFit: target === 'rm',
  };
  try {
    let args = [...request.pseudo.args];
    for (const step of STEPS) args = step(args, context);
    const { budget, twoPass } = context.state;
    const palette = target === 'gif' && !hasComplexFilter(args);
    log(`Local FFmpeg: converting ${request.sourceName} -> ${request.outputName}`);
    log(`Extra ffmpeg arguments: ${formatFfmpegCommandArguments(args)}`);
    if (twoPass && !palette)
      log('Two-pass encoding enabled - this will take approximately twice as long but provide more precise bitrate allocation');
    plan.decision = decideVideoCodec(args, source, target, facts.media, log);
    plan.args = plan.decision.args;
    plan.inputArgs = [...(has(plan.args, '-vn') ? [] : alphaDecoderArgs(facts.media)), '-i', facts.input];
    plan.kind = palette ? 'palette' : twoPass ? 'twoPass' : 'single';
    if (budget) plan.budget = budget;
    const untouched = !request.pseudo.trimEdit && request.pseudo.previewStart === undefined;
    plan.keepsSmallerSource = untouched && (passesThrough(request) || !!budget?.args.includes('copy'));
  } catch (error) {
    plan.failure = error;
  }
  return plan;
}

/** The runs of a plan, with the files `PassFiles` names for a palette or two passes. */
export function planPasses(plan: FfmpegPlan, request: FfmpegPlanRequest, facts: FfmpegFacts, files: PassFiles): FfmpegPass[] {
  const { args, inputArgs, decision } = plan;
  const start = (command: string[]) => withPreviewStart(command, request.pseudo.previewStart, request.source);
  const shown = (command: readonly string[]) => formatFfmpegCommandArguments(command);
  if (plan.kind === 'palette') {
    const opening = 'GIF conversion: Generating optimized color palette...';
    const pipeline = planOptimizedGifPipeline(args);
    let paletteCommand: string[];
    let gifCommand: string[];
    try {
      paletteCommand = buildGifPaletteCommandArgs(inputArgs, files.palette!, pipeline.remainingArgs, pipeline.userFilters);
      gifCommand = buildGifCommandArgs(inputArgs, files.palette!, pipeline.remainingArgs, pipeline.userFilters, facts.output);
    } catch (failure) {
      // A seek or duration the palette cannot take stops the run once the palette was announced.
      return [{ before: [opening], args: [], after: [], owned: [], failure }];
    }
    return [
      {
        before: [opening, `Palette generation command: ffmpeg ${shown(paletteCommand)}`],
        args: start(paletteCommand),
        after: ['Palette generated. Creating GIF with optimized colors...'],
        owned: [],
      },
      {
        before: [`GIF creation command: ffmpeg ${shown(gifCommand)}`],
        args: start(gifCommand),
        after: ['High-quality GIF created successfully!'],
        owned: [],
      },
    ];
  }
  // FFmpeg fails a run when more than two thirds of the packets it decoded were refused, even
  // after writing the whole output (an Ogg film whose sound starts with thousands of empty
  // packets): what was written is judged instead (the program fails a run that encoded nothing,
  // and outputCheck.ts reads back a small result).
  const head = ['-hide_banner', '-nostdin', '-y', '-max_error_rate', '1', ...inputArgs];
  if (plan.kind === 'twoPass') {
    const defaults = compatibilityDefaults(args, request.target, decision, true);
    const first = buildTwoPassControl(1, files.passLog!, decision.codec);
    const second = buildTwoPassControl(2, files.passLog!, decision.codec);
    const pass1 = [...head, ...defaults, ...withTwoPassControl(args, first), '-an', files.throwaway!];
    const pass2 = [...head, ...defaults, ...withTwoPassControl(args, second), facts.output];
    return [
      {
        before: ['Starting Pass 1/2: Analysis pass...', `Pass 1 command: ffmpeg ${shown(pass1)}`],
        args: start(pass1),
        after: ['Pass 1 completed. Starting Pass 2/2: Final encoding...'],
        owned: [...first.ownedPaths, files.throwaway!],
      },
      { before: [`Pass 2 command: ffmpeg ${shown(pass2)}`], args: start(pass2), after: ['Two-pass encoding completed successfully!'], owned: [] },
    ];
  }
  const command = [...head, ...compatibilityDefaults(args, request.target, decision), ...args, facts.output];
  if (plan.realMediaFit) {
    const fit = {
      command,
      source: request.source,
      ...(request.pseudo.previewStart === undefined ? {} : { previewStart: request.pseudo.previewStart }),
    };
    return [{ before: [], args: start(command), after: [], reportsAnswer: true, realMediaFit: fit, owned: [] }];
  }
  return [{ before: [`Local FFmpeg command: ffmpeg ${shown(command)}`], args: start(command), after: [], reportsAnswer: true, owned: [] }];
}
