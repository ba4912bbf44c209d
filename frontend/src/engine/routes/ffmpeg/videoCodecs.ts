// Video codec decisions made just before a run: RGB H.264 for lossless stills, VP8/VP9 alpha
// handling, H.264 lossless through "-qp 0", the pixel format of lossless encodes and the
// compatibility defaults that let every player open an H.264/H.265 output.
import { planPixelFormat } from '../../../compression/pixelFormats';
import type { SourceMediaInfo } from '../../../compression/sourceHeaders';
import { defaultVideoCodec, QSCALE_DEFAULT_QUALITY, VP8_DEFAULT_QUALITY, videoFormatRules } from '../../../settings/videoRules';
import type { LogCallback } from '../../types';
import { has, lastIndex, lastValue, videoCodec } from './argList';
import { MP4_FAMILY } from './rewrite';
import { isStillFormat } from '../../../catalogue/formats';

const RGB_SOURCES = new Set(['rgb24', 'bgr24', 'rgba', 'bgra', 'argb', 'abgr', 'rgb0', 'bgr0', '0rgb', '0bgr', 'gbrp', 'pal8']);
const FAST_START = new Set(['mp4', 'mov', 'm4v', 'f4v']);
const LOSSLESS_CODECS = new Set(['ffv1', 'huffyuv', 'utvideo', 'magicyuv', 'png']);
const VP8_CRF_CEILING = '1000M';
const VP8_RATE_FLAGS = ['-crf', '-b:v', '-q:v', '-qscale:v', '-qmin', '-qmax', '-lossless', '-video_size_percent', '-maxrate', '-minrate'];

export const RGB_H264_NOTE = 'Highest quality: preserving 8-bit RGB colors with RGB H.264. H.264 does not retain image transparency.';
export const PIXEL_CHANGE_NOTE =
  'Highest quality for the selected codec requires a pixel-format conversion; source pixels or transparency may change.';

const isH26x = (codec: string) => /26[45]/.test(codec) || codec === 'h264' || codec === 'hevc' || codec === 'h265';

export interface VideoDecision {
  args: string[];
  lossless: boolean;
  codec: string | undefined;
}

/** Applies the codec decisions; answers the new arguments and whether the encode is lossless. */
export function decideVideoCodec(
  argsIn: readonly string[],
  source: string,
  target: string,
  media: SourceMediaInfo | undefined,
  onLog: LogCallback,
): VideoDecision {
  const args = [...argsIn];
  const mp4Family = MP4_FAMILY.has(target);
  const still = isStillFormat(source) && !!videoFormatRules[target];
  const sourcePixel = media?.values.pix_fmt;
  let codec = videoCodec(args);

  const zeroQuality = lastValue(args, '-crf') === '0' || lastValue(args, '-qp') === '0';
  if (still && codec === undefined && mp4Family && zeroQuality && !has(args, '-pix_fmt') && sourcePixel && RGB_SOURCES.has(sourcePixel)) {
    args.push('-c:v', 'libx264rgb', '-pix_fmt', 'rgb24');
    codec = 'libx264rgb';
    onLog(RGB_H264_NOTE);
  }
  if (codec === 'libvpx') {
    if (!has(args, '-pix_fmt') && target === 'ogv') args.push('-pix_fmt', 'yuv420p');
    const pixel = lastValue(args, '-pix_fmt');
    if ((pixel === undefined || pixel.startsWith('yuva')) && !has(args, '-auto-alt-ref')) args.push('-auto-alt-ref', '0');
  }
  // VP8 without a rate of the user's runs at its quality level's default, the one its
  // compression control shows, rather than at libvpx's bitrate of 256 kb/s, which the control
  // cannot show.
  if (codec === 'libvpx' && !has(args, ...VP8_RATE_FLAGS)) args.push('-crf', String(VP8_DEFAULT_QUALITY));
  // Motion JPEG and ProRes (Kostya) without a rate of the user's run at the quantizer their
  // compression control shows (RealVideo gets its own with the container's rules).
  const quantizer = codec === 'mjpeg' || codec === 'prores_ks' ? QSCALE_DEFAULT_QUALITY[codec] : undefined;
  if (quantizer !== undefined && !has(args, ...VP8_RATE_FLAGS, '-qscale', '-global_quality', '-bits_per_mb')) args.push('-q:v', String(quantizer));
  // libvpx keeps its default bitrate target in CRF mode, and VP8 treats it as a ceiling that the
  // quality level never reaches past: VP9 goes by quality alone with "-b:v 0", VP8 gets a
  // ceiling no real video meets.
  if ((codec === 'libvpx' || codec === 'libvpx-vp9') && has(args, '-crf') && !has(args, '-b:v')) {
    args.push('-b:v', codec === 'libvpx' ? VP8_CRF_CEILING : '0');
  }
  // VP8's quality level alone only bounds the quantizer from one side, and its rate control
  // then spends more bits at a higher level than at a middle one: the quantizer is held at the
  // level, so that a higher level always makes a smaller file.
  const vp8Level = codec === 'libvpx' ? lastValue(args, '-crf') : undefined;
  if (vp8Level !== undefined && lastValue(args, '-b:v') === VP8_CRF_CEILING && !has(args, '-qmin', '-qmax'))
    args.push('-qmin', vp8Level, '-qmax', vp8Level);
  if (still && codec === 'libvpx-vp9' && !has(args, '-pix_fmt') && lastValue(args, '-lossless') !== '1') {
    args.push('-pix_fmt', target === 'webm' ? 'yuva420p' : 'yuv420p');
  }

  const h264 = (codec === undefined && mp4Family) || codec === 'libx264' || codec === 'libx264rgb';
  let lossless = false;
  if (h264) {
    const at = lastIndex(args, '-crf');
    if (at >= 0 && args[at + 1] === '0') {
      args.splice(at, 2, '-qp', '0');
      lossless = true;
    } else if (lastValue(args, '-qp') === '0') {
      lossless = true;
    }
  }
  if (codec === 'libx265' && /(^|:)lossless=1(:|$)/.test(lastValue(args, '-x265-params') ?? '')) lossless = true;
  if (codec === 'libvpx-vp9' && lastValue(args, '-lossless') === '1') lossless = true;
  if (codec === 'libaom-av1' && lastValue(args, '-crf') === '0') lossless = true;
  if (codec && LOSSLESS_CODECS.has(codec)) lossless = true;

  if (lossless && videoFormatRules[target]) {
    const encoder = codec ?? defaultVideoCodec(target, source);
    const requested = lastValue(args, '-pix_fmt');
    const plan = planPixelFormat(sourcePixel, encoder, target, requested, media?.encoderPixels);
    if (plan.pixel) {
      const written = plan.pixel === sourcePixel ? `+${plan.pixel}` : plan.pixel;
      const at = lastIndex(args, '-pix_fmt');
      if (at >= 0) args[at + 1] = written;
      else args.push('-pix_fmt', written);
    }
    if (!plan.preserves) onLog(PIXEL_CHANGE_NOTE);
  }
  return { args, lossless, codec };
}

/**
 * The decoder named before the input of a VP8/VP9 clip with alpha: FFmpeg's own decoders of
 * them show the picture without its alpha, libvpx's keep it.
 */
export function alphaDecoderArgs(media: SourceMediaInfo | undefined): string[] {
  if (!media?.values.pix_fmt?.startsWith('yuva')) return [];
  if (media.codec === 'vp8') return ['-c:v', 'libvpx'];
  return media.codec === 'vp9' ? ['-c:v', 'libvpx-vp9'] : [];
}

/** The options placed right after the input so that H.264/H.265 outputs play everywhere. */
export function compatibilityDefaults(args: readonly string[], target: string, decision: VideoDecision, forcePixelFormat = false): string[] {
  const { codec, lossless } = decision;
  const applies = (codec === undefined || isH26x(codec)) && (MP4_FAMILY.has(target) || codec !== undefined);
  const out: string[] = [];
  const pixel = lastValue(args, '-pix_fmt');
  if ((applies && !lossless && pixel === undefined) || (forcePixelFormat && pixel === undefined)) out.push('-pix_fmt', 'yuv420p');
  if (!applies) return out;
  if (FAST_START.has(target)) out.push('-movflags', '+faststart');
  if (!lossless && (pixel === undefined || pixel === 'yuv420p') && !has(args, '-profile:v')) out.push('-profile:v', 'main');
  return out;
}
