// One compression strength from 0 (best, lossless where possible) to 100 (smallest file),
// mapped onto whatever option and range the target's tool and encoder use.
import { audioSettingsFor } from '../settings/audioRules';
import { isMagickPair, isAudioOnly } from '../settings/category';
import { isStillFormat } from '../catalogue/formats';
import {
  AVIF_CLIP_DEFAULT_QUALITY,
  AVIF_STILL_DEFAULT_QUALITY,
  defaultVideoCodec,
  QSCALE_DEFAULT_QUALITY,
  VP8_DEFAULT_QUALITY,
  videoFormatRules,
} from '../settings/videoRules';
import { textKey } from '../i18n/translate';
import { isPassThroughCandidate } from '../tools/passThrough';
import { planPixelFormat } from './pixelFormats';
import { compressionSettingFor, losslessMark } from './presets';
import { chooseVideoEncoder, sharedSourceArgs } from './sourceDefaults';
import type { SourceMediaInfo } from './sourceHeaders';

export const DEFAULT_STRENGTH = 101;
export const INVALID_STRENGTH = textKey('Choose a valid compression setting');

export type LosslessMark = { kind: 'range' | 'point'; position?: number; scope: 'image' | 'audio' | 'video' | 'document' | 'file' };

export interface CompressionControl {
  tool: 'FFmpeg' | 'ImageMagick' | 'PDF compressor';
  codec?: string;
  key: string;
  min: number;
  max: number;
  inverted: boolean;
  choices?: number[];
  audioOnly: boolean;
  defaultValue?: number;
  defaultStrength?: number;
  strength?: number;
  usingDefault: boolean;
  sourceDefault: boolean;
  lossless?: LosslessMark;
  explicitLossless: boolean;
  output: string;
  input: string;
  magick: boolean;
  adjustable: boolean;
  preserveSource: boolean;
}

const CRF_SCALES: Record<string, [number, number, number | undefined]> = {
  libx264: [0, 51, 23],
  libx264rgb: [0, 51, 23],
  libx265: [0, 51, 28],
  libvpx: [4, 63, VP8_DEFAULT_QUALITY],
  'libvpx-vp9': [0, 63, 32],
  'libaom-av1': [0, 63, 32],
};
const FFMPEG_DEFAULT_KBPS = 200;
const BITRATE_CODECS = new Set(['mpeg4', 'mpeg2video', 'mpeg1video', 'libopenh264', 'wmv1', 'wmv2', 'flv', 'libtheora']);
const LOSSLESS_VIDEO = new Set(['ffv1', 'huffyuv', 'utvideo', 'magicyuv', 'png']);
const LOSSLESS_AUDIO = (codec: string) => ['alac', 'flac', 'wavpack', 'tta'].includes(codec) || codec.startsWith('pcm_');

function lastOf(args: readonly string[], flag: string): string | undefined {
  let value: string | undefined;
  for (let i = 0; i < args.length - 1; i += 1) if (args[i] === flag) value = args[i + 1];
  return value;
}
const videoCodecOf = (args: readonly string[]) => lastOf(args, '-c:v') ?? lastOf(args, '-codec:v') ?? lastOf(args, '-vcodec');

export function strengthOf(control: Pick<CompressionControl, 'min' | 'max' | 'inverted'>, value: number): number {
  const { min, max, inverted } = control;
  const raw = inverted ? ((max - value) / (max - min)) * 100 : ((value - min) / (max - min)) * 100;
  return Math.min(100, Math.max(0, raw));
}

export function stripCompressionArgs(args: readonly string[], output: string, audioOnly: boolean): string[] {
  const isVideo = !audioOnly && !!videoFormatRules[output.toLowerCase()];
  const isAudio = audioOnly || (!isVideo && !!audioSettingsFor(output));
  const keys = isVideo
    ? ['crf', 'b:v', 'q:v', 'video_size_percent', 'two_pass', 'lossless']
    : isAudio
      ? ['b:a', 'q:a', 'compression_level']
      : [
          'crf',
          'b:v',
          'b:a',
          'q:a',
          'video_size_percent',
          'two_pass',
          'compression',
          'quality',
          'q:v',
          'compression_level',
          'compressionLevel',
          'lossless',
        ];
  const flags = new Set(keys.map((k) => `-${k}`));
  const out: string[] = [];
  for (let i = 0; i < args.length; i += 1) {
    const arg = args[i]!;
    if (arg === '-x265-params' && args[i + 1] === 'lossless=1') {
      i += 1;
      continue;
    }
    if (flags.has(arg)) {
      if (arg !== '-two_pass') i += 1;
      continue;
    }
    out.push(arg);
  }
  return out;
}

export function describeCompressionControl(
  outputIn: string,
  options: { inputFormat?: string; args?: readonly string[]; media?: SourceMediaInfo } = {},
): CompressionControl | undefined {
  const output = outputIn.toLowerCase();
  const input = (options.inputFormat ?? output).toLowerCase();
  const args = options.args ?? [];
  const media = options.media;
  const hasVideoRules = !!videoFormatRules[output];
  const audioOnly = !!audioSettingsFor(output) && (!hasVideoRules || (!!media?.audioCodec && !media.codec) || isAudioOnly(input));
  const audioRules = audioOnly ? audioSettingsFor(output, sharedSourceArgs(args, media ? [media] : [], output)) : undefined;

  const base = compressionSettingFor(output);
  let key: string;
  let min: number;
  let max: number;
  let defaultValue: number | undefined;
  let inverted = false;
  let choices: number[] | undefined;
  let adjustable = true;
  let lossless: LosslessMark | undefined;

  const magick = (input === 'heic' && output !== 'avif') || isMagickPair(input, output);
  const tool: CompressionControl['tool'] = output === 'pdf' ? 'PDF compressor' : magick ? 'ImageMagick' : 'FFmpeg';
  const codec =
    videoCodecOf(args) ??
    chooseVideoEncoder(media, output) ??
    defaultVideoCodec(output, input) ??
    (output === 'avif' && !magick ? 'libaom-av1' : undefined);

  if (audioOnly && audioRules?.effort) {
    [key, min, max, defaultValue] = ['compression_level', audioRules.effort.min, audioRules.effort.max, audioRules.effort.default];
  } else if (audioOnly && hasVideoRules && (audioRules?.bitrate || audioRules?.bitrateList)) {
    key = 'b:a';
    [min, max, defaultValue] = [0, 0, undefined];
  } else if (base) {
    key = base.key;
    [min, max] = [base.min ?? 0, base.max ?? 100];
    defaultValue = typeof base.default === 'number' ? base.default : undefined;
  } else {
    return undefined;
  }

  if (!audioOnly && hasVideoRules && key !== 'b:a') {
    const crf = codec ? CRF_SCALES[codec] : undefined;
    if (crf) [key, min, max, defaultValue] = ['crf', ...crf];
    // Of the ProRes encoders only prores_ks takes a quantizer: "prores" and prores_aw keep their
    // profile's rate whatever they are given, so their control does not move.
    else if (codec === 'mjpeg' || codec === 'prores_ks') [key, min, max, defaultValue] = ['q:v', 1, 31, QSCALE_DEFAULT_QUALITY[codec]];
    else if (codec === 'rv10' || codec === 'rv20') [key, min, max, defaultValue] = ['q:v', 2, 31, QSCALE_DEFAULT_QUALITY[codec]];
    // Without a rate these encoders run at FFmpeg's bitrate of 200 kb/s, which is where the
    // control shows them.
    else if (codec && BITRATE_CODECS.has(codec)) [key, min, max, defaultValue] = ['b:v', 100, 50000, FFMPEG_DEFAULT_KBPS];
    else adjustable = false;
    if (codec && LOSSLESS_VIDEO.has(codec)) {
      adjustable = false;
      lossless = { kind: 'range', scope: 'video' };
    }
  } else if (key === 'compressionLevel') {
    [min, max, defaultValue] = [0, 9, 3];
  } else if (key === 'compression') {
    if (output === 'avif') {
      if (magick) [key, min, max, inverted] = ['quality', 0, 100, true];
      else [key, min, max, defaultValue] = ['crf', 0, 63, isStillFormat(input) ? AVIF_STILL_DEFAULT_QUALITY : AVIF_CLIP_DEFAULT_QUALITY];
    } else if (output === 'png') {
      [key, min, max, defaultValue] = ['compression_level', 0, 9, magick ? 7 : 6];
      lossless = { kind: 'range', scope: 'image' };
    } else if (magick) {
      [key, min, max, inverted] = ['quality', 1, 100, true];
    } else if (output === 'webp') {
      [key, min, max, inverted, defaultValue] = ['q:v', 1, 100, true, 75];
    } else {
      [key, min, max] = ['q:v', 1, 31];
    }
  }

  if (audioRules) {
    if (audioRules.effort) {
      [key, min, max, inverted, defaultValue] = ['compression_level', audioRules.effort.min, audioRules.effort.max, false, audioRules.effort.default];
      lossless = { kind: 'range', scope: 'audio' };
    } else if (audioRules.quality && (args.includes('-q:a') || (!audioRules.bitrate && !audioRules.bitrateList))) {
      [key, min, max, defaultValue] = ['q:a', audioRules.quality.min, audioRules.quality.max, undefined];
      inverted = audioRules.defaultCodec === 'libvorbis';
    } else if (audioRules.bitrate) {
      [key, min, max, defaultValue] = ['b:a', audioRules.bitrate.min, audioRules.bitrate.max, audioRules.bitrate.default];
    } else if (audioRules.bitrateList) {
      choices = audioRules.bitrateList;
      [key, min, max, defaultValue] = ['b:a', Math.min(...choices), Math.max(...choices), undefined];
    } else {
      adjustable = false;
      if (LOSSLESS_AUDIO(audioRules.defaultCodec)) lossless = { kind: 'range', scope: 'audio' };
    }
  }
  if (key === 'b:a' || key === 'b:v') inverted = true;

  const control: CompressionControl = {
    tool,
    codec,
    key,
    min,
    max,
    inverted,
    choices,
    audioOnly,
    defaultValue,
    usingDefault: false,
    sourceDefault: false,
    explicitLossless: false,
    output,
    input,
    magick,
    adjustable,
    preserveSource: isPassThroughCandidate(input, output, args),
    lossless,
  };

  // Where the slider loses nothing.
  if (output === 'pdf') control.lossless = { kind: 'point', position: strengthOf(control, 1), scope: 'document' };
  else if (output === 'webp') control.lossless = { kind: 'point', position: 0, scope: 'image' };
  else if (key === 'crf' && codec && ['libx264', 'libx265', 'libvpx-vp9', 'libaom-av1'].includes(codec))
    control.lossless = { kind: 'point', position: 0, scope: 'video' };
  if (key === 'crf' && isPassThroughCandidate(input, output, args)) control.lossless = { kind: 'point', position: 0, scope: 'file' };
  if (
    control.lossless?.scope === 'video' &&
    media?.values.pix_fmt &&
    !planPixelFormat(media.values.pix_fmt, codec, output, undefined, media.encoderPixels).preserves
  )
    control.lossless = undefined;
  if (output === 'avif') control.lossless = undefined;
  if (output === 'png' && control.lossless && !losslessMark(output, args, input)) control.lossless = undefined;

  control.sourceDefault = isPassThroughCandidate(input, output, stripCompressionArgs(args, output, audioOnly));
  if (control.sourceDefault) control.defaultStrength = 0;
  else if (defaultValue !== undefined) control.defaultStrength = strengthOf(control, defaultValue);

  const given = lastOf(args, `-${key}`);
  if (output === 'png' && magick && lastOf(args, '-quality') !== undefined)
    control.strength = strengthOf(control, Math.floor(Number(lastOf(args, '-quality')) / 10));
  else if (given !== undefined && Number.isFinite(Number(given.replace(/k$/i, ''))))
    control.strength = strengthOf(control, Number(given.replace(/k$/i, '')));
  else control.strength = control.defaultStrength;
  if (lastOf(args, '-lossless') === '1' || lastOf(args, '-x265-params') === 'lossless=1') {
    control.strength = 0;
    control.explicitLossless = true;
  }
  if (args.includes('-video_size_percent')) control.strength = undefined;
  const compressionKeys = [
    'crf',
    'b:v',
    'q:v',
    'b:a',
    'q:a',
    'compression_level',
    'compressionLevel',
    'compression',
    'quality',
    'video_size_percent',
  ];
  control.usingDefault = !compressionKeys.some((k) => args.includes(`-${k}`)) && !control.explicitLossless;
  return control;
}

type ScaleControl = Pick<CompressionControl, 'min' | 'max' | 'inverted' | 'choices'>;

/** The tool value a strength of 0–100 writes: the nearest whole value, or the nearest of the choices. */
function valueAtStrength(control: ScaleControl, strength: number): number {
  const { min, max, inverted } = control;
  const value = Math.round(inverted ? max - (strength / 100) * (max - min) : min + (strength / 100) * (max - min));
  if (!control.choices?.length) return value;
  return control.choices.reduce((best, c) => (Math.abs(c - value) < Math.abs(best - value) ? c : best), control.choices[0]!);
}

/** The value next to `value` on the slider's way up (`direction` 1) or down (-1); none past its end. */
function neighbourValue(control: ScaleControl, value: number, direction: 1 | -1): number | undefined {
  const up = control.inverted ? -direction : direction;
  if (control.choices?.length) {
    const sorted = [...control.choices].sort((a, b) => a - b);
    return up > 0 ? sorted.find((c) => c > value) : sorted.findLast((c) => c < value);
  }
  const next = value + up;
  return next < control.min || next > control.max ? undefined : next;
}

/**
 * Where one arrow-key press takes the compression slider from `strength` (`direction` 1 toward
 * the smaller file): at least one point of the 0–100 scale and at least to the next value the
 * tool writes, so that every press moves it and none lands back where it stood (a scale of 59
 * values has steps of 1.69 points). The ends of the scale stay where they are.
 */
export function steppedStrength(control: ScaleControl & Pick<CompressionControl, 'adjustable'>, strength: number, direction: 1 | -1): number {
  const here = Math.min(100, Math.max(0, strength));
  if (!control.adjustable || !(control.max > control.min)) return here;
  const current = valueAtStrength(control, here);
  let next: number | undefined = valueAtStrength(control, Math.min(100, Math.max(0, here + direction)));
  if (next === current) next = neighbourValue(control, current, direction);
  return next === undefined ? here : strengthOf(control, next);
}

export function compressionStrengthArgs(control: CompressionControl, strength: number): string[] {
  if (strength === DEFAULT_STRENGTH) return [];
  if (typeof strength !== 'number' || !Number.isFinite(strength) || strength < 0 || strength > 100) throw new Error(INVALID_STRENGTH);
  if (!control.adjustable) return [];
  if (control.output === 'webp' && strength === 0) return control.magick ? ['-lossless', '1', '-quality', '100'] : ['-lossless', '1'];
  const value = valueAtStrength(control, strength);
  if (control.output === 'avif') return control.magick ? ['-quality', String(Math.max(1, value))] : ['-crf', String(value), '-b:v', '0'];
  if (control.key === 'crf' && value === 0 && !control.preserveSource) {
    if (control.codec === 'libx265') return ['-x265-params', 'lossless=1'];
    if (control.codec === 'libvpx-vp9') return ['-lossless', '1'];
    if (control.codec === 'libaom-av1') return ['-crf', '0', '-b:v', '0'];
  }
  if (control.output === 'png' && control.magick) return ['-quality', String(value * 10 + 5)];
  const written = control.key === 'b:v' || control.key === 'b:a' ? `${value}k` : String(value);
  return [`-${control.key}`, written];
}
