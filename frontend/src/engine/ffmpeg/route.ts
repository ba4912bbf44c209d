// The FFmpeg route: builds FFmpeg's whole argument list for one step and has the native side
// run the local ffmpeg under the window's conversion, copying its output lines into the log.
import { audioFormats, videoFormats } from '../../catalogue/formats';
import { applySourceDefaults, ensureFlacBitDepth, readSourceMediaInfo } from '../../compression/sourceDefaults';
import { sourceChannelLayout, type SourceMediaInfo } from '../../compression/sourceHeaders';
import { speedSegments, type TrimEdit } from '../../compression/trimEdit';
import { audioFormatRules } from '../../settings/audioRules';
import { videoFormatRules } from '../../settings/videoRules';
import { fs } from '../../shell/components';
import { callCommand } from '../../shell/commands';
import { type Unlisten } from '../../shell/invoke';
import { textKey } from '../../i18n/translate';
import { isPassThroughCandidate } from '../../tools/passThrough';
import { filterToolArgs } from '../allowListsFilter';
import { EngineError, failureText, isCancellation } from '../errors';
import { invokeForConversion, throwIfConversionCancelled } from '../jobRunner';
import { outputFilenameFor } from '../outputNames';
import { extensionOf } from '../../paths/paths';
import { manualToolPath } from '../routes/toolLocation';
import { sourceOnDisk, writeOwnedTempFile } from '../tempFiles';
import { filePathOf, type FileResult, type RouteContext } from '../types';
import { audioCodec, has, hasComplexFilter } from './argList';
import { audioOutputRules, isAudioTarget } from './audioOnly';
import { sourceRelativeBudget, type Budget } from './budget';
import { cleanupFfmpegTemporaryFiles } from './cleanup';
import { buildGifCommandArgs, buildGifPaletteCommandArgs, planOptimizedGifPipeline } from './gif';
import { FFMPEG_REQUIRED, formatFfmpegCommandArguments, isFfmpegMissingExecutableError, isFfmpegMissingExecutableResult } from './missingTool';
import { orientedArgs } from './orientation';
import { fitRealMediaQuality } from './realMedia';
import { addAdditionalArgs, avifStillArgs, isStillFormat } from './rewrite';
import { applyTrimEdit } from './trimArgs';
import {
  buildTwoPassControl,
  normalizeTwoPassRateControl,
  removeTwoPassSentinel,
  resolveTwoPassInputSizeBytes,
  selectTwoPassDefaultVideoBitrate,
  withTwoPassControl,
} from './twoPass';
import { compatibilityDefaults, decideVideoCodec } from './videoCodecs';
import { followToolLog } from '../toolLog';

export const INVALID_PREVIEW_START = textKey('Invalid preview start time');
export const FFMPEG_FAILED = textKey('FFmpeg conversion failed: {message}');
export const NO_SOUND = textKey('This file has no sound to convert to {format}.');
// What FFmpeg says when it was asked for sound the source does not have: the map of the sound
// matches nothing, or the output gets no stream.
const NO_STREAM = /Stream map '0:a[^']*' matches no streams|Output file #\d+ does not contain any stream/;
export const ALAC_LAYOUT = textKey(
  'ALAC cannot preserve the source {layout} speaker layout. Choose FLAC or PCM to keep it unchanged, or explicitly set Audio channels to remap it.',
);

const ALAC_LAYOUTS = new Set(['mono', 'stereo', '3.0', '4.0', '5.0', '5.1', '6.1(back)', '7.1(wide)']);
const audio = new Set(audioFormats);
const video = new Set(videoFormats);

export interface FfmpegAnswer extends FileResult {
  estimatedBytesPerSecond?: number;
}

interface Pseudo {
  args: string[];
  trimEdit?: TrimEdit;
  preserveAnimation: boolean;
  previewStart?: number;
}

/** Takes the engine's own options out of the list and checks them. */
export function takePseudoArgs(argsIn: readonly string[]): Pseudo {
  const args: string[] = [];
  const pseudo: Pseudo = { args, preserveAnimation: false };
  for (let i = 0; i < argsIn.length; i += 1) {
    const arg = argsIn[i]!;
    if (arg === '-vxl-trim-edit') {
      const edit = JSON.parse(argsIn[i + 1] ?? 'null') as TrimEdit;
      speedSegments(edit);
      pseudo.trimEdit = edit;
      i += 1;
    } else if (arg === '-vxl-preserve-animation') {
      pseudo.preserveAnimation = true;
    } else if (arg === '-vxl-preview-start') {
      const start = Number(argsIn[i + 1]);
      if (argsIn[i + 1] === undefined || argsIn[i + 1]!.trim() === '' || !Number.isFinite(start) || start < 0)
        throw new EngineError(INVALID_PREVIEW_START);
      pseudo.previewStart = start;
      i += 1;
    } else {
      args.push(arg);
    }
  }
  return pseudo;
}

/** "-ss" at the preview start, before the first input (before the output for MPEG transport streams). */
export function withPreviewStart(command: readonly string[], start: number | undefined, source: string): string[] {
  if (start === undefined) return [...command];
  const out = [...command];
  const at = ['ts', 'mts', 'm2ts'].includes(source) ? out.length - 1 : out.indexOf('-i');
  out.splice(Math.max(0, at), 0, '-ss', String(start));
  return out;
}

/** The ALAC layout rule: keep the source's speaker layout or refuse when ALAC cannot hold it. */
export function alacLayoutArgs(args: readonly string[], target: string, header: string | undefined): string[] {
  const codec = audioCodec(args) ?? audioFormatRules[target]?.defaultCodec;
  if (codec !== 'alac' || has(args, '-ac', '-channels', '-af', '-filter_complex', '-channel_layout', '-ch_layout') || !header) return [...args];
  const layout = sourceChannelLayout(header);
  if (!layout) return [...args];
  if (!ALAC_LAYOUTS.has(layout)) throw new EngineError(ALAC_LAYOUT, { layout });
  return [...args, '-channel_layout', layout];
}

async function stoppable<T>(work: Promise<T>): Promise<T> {
  const answer = await work;
  throwIfConversionCancelled();
  return answer;
}

async function emptyOwnedFile(extension: string): Promise<string> {
  return writeOwnedTempFile(new Uint8Array(), extension);
}

/** What the FFmpeg route reads of a step. */
export type FfmpegRequest = Pick<RouteContext, 'file' | 'target' | 'onLog'> & { args: readonly string[]; originalFilePath?: string | undefined };

/** Converts one file with the local FFmpeg. */
export async function ffmpegLocal(request: FfmpegRequest): Promise<FfmpegAnswer> {
  const { file, onLog, originalFilePath } = request;
  const argsIn = request.args;
  const { target } = request;
  const owned: string[] = [];
  let output: string | undefined;
  let succeeded = false;
  let unlisten: Unlisten | undefined;
  try {
    const pseudo = takePseudoArgs(argsIn);
    let args = pseudo.args;
    const source = extensionOf(file.name);
    const filename = outputFilenameFor(file.name, target);
    const passThrough = !pseudo.trimEdit && isPassThroughCandidate(source, target, args);
    const toolPath = await manualToolPath('ffmpeg_install_location');

    const knownPath = filePathOf(file, originalFilePath);
    if (knownPath) onLog(`Original file path: ${knownPath}`);
    onLog('Making temporary copy of file...');
    const { path: input, staged } = await sourceOnDisk(file, knownPath, onLog);
    if (staged) owned.push(input);

    if (pseudo.preserveAnimation && source === 'webp' && target === 'png') {
      const prepared = await stoppable(
        invokeForConversion('prepare_animated_image', { inputPath: input }).catch((error) => {
          if (isCancellation(error)) throw error;
          onLog(`Animated image preparation skipped: ${failureText(error)}`);
          return null;
        }),
      );
      if (prepared) {
        onLog('Preserved every animation frame in a lossless PNG intermediate');
        succeeded = true;
        return { tempFilePath: prepared, filename };
      }
    }

    output = await emptyOwnedFile(target);
    onLog(`Created temporary output file: ${output}`);

    let media: SourceMediaInfo | undefined;
    const readMedia = async () => {
      if (media) return media;
      // An audio output picks no pixel format: the encoders' help is not read for it.
      media = await readSourceMediaInfo(input, { customPath: toolPath, encoderPixels: !audio.has(target) || video.has(target) });
      return media;
    };
    const mediaPair = (videoFormatRules[source] && videoFormatRules[target]) || (audioFormatRules[source] && audioFormatRules[target]);
    if (!args.includes('-video_size_percent') && mediaPair) {
      try {
        const info = await readMedia();
        args = applySourceDefaults(args, info, target);
        args = alacLayoutArgs(args, target, info.diagnostic);
        args = ensureFlacBitDepth(args, info, target);
      } catch (error) {
        if (error instanceof EngineError && error.source === ALAC_LAYOUT) throw error;
        onLog(`Source details unavailable, keeping the given settings: ${failureText(error)}`);
      }
    }

    args = addAdditionalArgs(args, source, target);
    args = avifStillArgs(filterToolArgs(args, 'ffmpeg', onLog), source, target);
    args = await orientedArgs(args, source, input, onLog);

    if (pseudo.trimEdit) {
      args = applyTrimEdit(args, pseudo.trimEdit, { video: !audio.has(target) || video.has(target), previewStart: pseudo.previewStart });
    }
    args = audioOutputRules(args, source, target);

    let budget: Budget | undefined;
    let estimatedBytesPerSecond: number | undefined;
    if (args.includes('-video_size_percent')) {
      const info = await readMedia();
      const sizeBytes = await resolveTwoPassInputSizeBytes(file, input);
      budget = sourceRelativeBudget({ args, source, target, sizeBytes, media: info, passThrough });
      args = budget.args;
      estimatedBytesPerSecond = budget.estimatedBytesPerSecond;
      onLog(`Source-relative budget: ${JSON.stringify(budget.evidence)}`);
      onLog(`Source-relative estimate: ${estimatedBytesPerSecond} bytes/s`);
    }

    const twoPass = removeTwoPassSentinel(args);
    if (twoPass) {
      const size = await resolveTwoPassInputSizeBytes(file, input);
      const bitrate = selectTwoPassDefaultVideoBitrate(source, size);
      const userRate = args.includes('-b:v');
      args = normalizeTwoPassRateControl(args, bitrate);
      if (!userRate) onLog(`Two-pass implicit rate control: input=${source} size=${Number.isFinite(size) ? size : 'unknown'} bitrate=${bitrate}`);
    }
    const palette = target === 'gif' && !hasComplexFilter(args);

    onLog(`Local FFmpeg: converting ${file.name} -> ${filename}`);
    onLog(`Extra ffmpeg arguments: ${formatFfmpegCommandArguments(args)}`);
    if (twoPass && !palette)
      onLog('Two-pass encoding enabled - this will take approximately twice as long but provide more precise bitrate allocation');

    const decision = decideVideoCodec(args, source, target, media, onLog);
    args = decision.args;

    unlisten = await followToolLog('ffmpeg-log', onLog);
    const run = async (command: string[]): Promise<string> => {
      const answer = await stoppable(
        invokeForConversion('call_local_tool', {
          tool: 'ffmpeg',
          args: withPreviewStart(command, pseudo.previewStart, source),
          manualToolPath: toolPath,
          workingDir: null,
        }),
      );
      if (isFfmpegMissingExecutableResult(answer)) throw new EngineError(FFMPEG_REQUIRED);
      return typeof answer === 'string' ? answer : '';
    };

    if (palette) {
      onLog('GIF conversion: Generating optimized color palette...');
      const palettePath = await emptyOwnedFile('png');
      owned.push(palettePath);
      const plan = planOptimizedGifPipeline(args);
      const paletteCommand = buildGifPaletteCommandArgs(input, palettePath, plan.remainingArgs, plan.userFilters);
      onLog(`Palette generation command: ffmpeg ${formatFfmpegCommandArguments(paletteCommand)}`);
      await run(paletteCommand);
      onLog('Palette generated. Creating GIF with optimized colors...');
      const gifCommand = buildGifCommandArgs(input, palettePath, plan.remainingArgs, plan.userFilters, output);
      onLog(`GIF creation command: ffmpeg ${formatFfmpegCommandArguments(gifCommand)}`);
      await run(gifCommand);
      onLog('High-quality GIF created successfully!');
    } else if (twoPass) {
      onLog('Starting Pass 1/2: Analysis pass...');
      const prefix = await emptyOwnedFile('ffmpeg-passlog');
      const defaults = compatibilityDefaults(args, target, decision, true);
      const first = buildTwoPassControl(1, prefix, decision.codec);
      const second = buildTwoPassControl(2, prefix, decision.codec);
      owned.push(...first.ownedPaths);
      const throwaway = await emptyOwnedFile(target);
      owned.push(throwaway);
      const pass1 = ['-hide_banner', '-nostdin', '-y', '-i', input, ...defaults, ...withTwoPassControl(args, first), '-an', throwaway];
      onLog(`Pass 1 command: ffmpeg ${formatFfmpegCommandArguments(pass1)}`);
      await run(pass1);
      onLog('Pass 1 completed. Starting Pass 2/2: Final encoding...');
      const pass2 = ['-hide_banner', '-nostdin', '-y', '-i', input, ...defaults, ...withTwoPassControl(args, second), output];
      onLog(`Pass 2 command: ffmpeg ${formatFfmpegCommandArguments(pass2)}`);
      await run(pass2);
      onLog('Two-pass encoding completed successfully!');
    } else {
      const command = ['-hide_banner', '-nostdin', '-y', '-i', input, ...compatibilityDefaults(args, target, decision), ...args, output];
      let answer: string;
      if (isStillFormat(source) && target === 'rm') {
        answer = await fitRealMediaQuality(command, run, onLog);
      } else {
        onLog(`Local FFmpeg command: ffmpeg ${formatFfmpegCommandArguments(command)}`);
        answer = await run(command);
      }
      onLog(answer.trim() === '' ? 'Local FFmpeg finished successfully' : answer);
    }

    if (!pseudo.trimEdit && pseudo.previewStart === undefined && (passThrough || budget?.args.includes('copy'))) {
      const originalBytes = budget?.evidence.sourceBytes ?? (await fs.stat(input)).size;
      const encodedBytes = (await fs.stat(output)).size;
      if (encodedBytes >= originalBytes) {
        await stoppable(callCommand('copy_file_preserving_resources', { source: input, destination: output }));
        onLog(`Source preservation: ${JSON.stringify({ originalBytes, encodedBytes })}`);
        onLog('The original is already smaller. Kept its exact quality and size.');
      }
    }

    succeeded = true;
    const answer: FfmpegAnswer = { tempFilePath: output, filename };
    if (estimatedBytesPerSecond !== undefined) answer.estimatedBytesPerSecond = estimatedBytesPerSecond;
    return answer;
  } catch (error) {
    throwIfConversionCancelled();
    if (isCancellation(error)) throw error;
    if (isFfmpegMissingExecutableError(error)) throw new EngineError(FFMPEG_REQUIRED);
    const message = failureText(error);
    if (isAudioTarget(extensionOf(file.name), target) && NO_STREAM.test(message)) throw new EngineError(NO_SOUND, { format: target.toUpperCase() });
    throw new EngineError(FFMPEG_FAILED, { message });
  } finally {
    unlisten?.();
    await cleanupFfmpegTemporaryFiles(succeeded || !output ? owned : [...owned, output], onLog);
  }
}

/** The route entry the dispatcher calls. */
export function ffmpegRoute(context: RouteContext): Promise<FfmpegAnswer> {
  return ffmpegLocal(context);
}
