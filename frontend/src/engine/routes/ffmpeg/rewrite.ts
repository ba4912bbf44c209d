// What containers and codecs need that the user did not say: still-image outputs, icons,
// animated WebP, GIF to GIF, WebM, FLV, M2TS, MPEG, RealMedia, Ogg, OpenH264, HEVC in MP4 and
// even frame sizes. Every rule answers a new list.
import { imageFormats, isStillFormat, videoFormats } from '../../../catalogue/formats';
import { AVIF_STILL_DEFAULT_QUALITY, QSCALE_DEFAULT_QUALITY, videoFormatRules } from '../../../settings/videoRules';
import { backgroundColour, parseColour, WHITE, type Rgb } from '../../background';
import type { TargetFormat } from '../../../catalogue/targetFormat';
import {
  audioCodec,
  has,
  hasAudioCodecFlag,
  hasComplexFilter,
  hasVideoCodecFlag,
  lastIndex,
  lastValue,
  mergeVideoFilter,
  videoCodec,
} from './argList';

const videos: ReadonlySet<string> = new Set(videoFormats);
const images: ReadonlySet<string> = new Set(imageFormats);
export const isVideoFormat = (f: string) => videos.has(f);

const STILL_TARGETS = new Set(['bmp', 'png', 'jpg', 'jpeg', 'webp', 'tiff', 'tif', 'tga']);
export const MP4_FAMILY: ReadonlySet<string> = new Set(['mp4', 'mov', 'm4v', 'mkv', 'ts', 'm2ts', 'mts', 'f4v']);
const MPEG_TARGETS = new Set(['m2ts', 'mpeg', 'mpg', 'mts', 'ts', 'vob']);
const ISO_BMFF = new Set(['mp4', 'mov', 'm4v', 'f4v']);

/** One rule: the list with what it adds; the source's pixel format when its header was read. */
type Rule = (args: readonly string[], source: string, target: string, sourcePixel?: string) => string[];

const appendUnless = (args: string[], flag: string, value: string, ...blockers: string[]) =>
  has(args, flag, ...blockers) ? args : [...args, flag, value];

const stillOutput: Rule = (args, _s, t) => (STILL_TARGETS.has(t) && !has(args, '-update') ? [...args, '-update', '1'] : [...args]);

const iconOutput: Rule = (args, _s, t) => {
  if (t !== 'ico') return [...args];
  let out = appendUnless([...args], '-vf', 'scale=48:48');
  out = appendUnless(out, '-frames:v', '1', '-vframes');
  return out;
};

const animatedWebp: Rule = (args, s, t) =>
  (s === 'gif' || s === 'webm') && t === 'webp' && !has(args, '-loop') ? [...args, '-loop', '0'] : [...args];

const gifToGif: Rule = (args, s, t) => {
  if (s !== 'gif' || t !== 'gif') return [...args];
  let out = appendUnless([...args], '-gifflags', '-offsetting');
  out = appendUnless(out, '-map_metadata', '-1');
  return appendUnless(out, '-disposition', 'attached_pic');
};

const webmFromVideo: Rule = (args, s, t) => {
  if (t !== 'webm' || !isVideoFormat(s)) return [...args];
  const out = appendUnless([...args], '-fflags', '+genpts');
  if (!hasVideoCodecFlag(out)) out.push('-c:v', 'libvpx');
  if (!hasAudioCodecFlag(out)) out.push('-c:a', 'libvorbis');
  return out;
};

const webmFromStill: Rule = (args, s, t) => {
  if (t !== 'webm' || !isStillFormat(s) || hasVideoCodecFlag(args)) return [...args];
  const out = [...args, '-c:v', 'libvpx-vp9'];
  return has(out, '-pix_fmt', '-lossless') ? out : [...out, '-pix_fmt', 'yuva420p'];
};

export const normalizeGifVpxAlphaArgs: Rule = (args, s) => {
  const codec = videoCodec(args);
  if (s !== 'gif' || (codec !== 'libvpx' && codec !== 'libvpx-vp9')) return [...args];
  let out = appendUnless([...args], '-pix_fmt', 'yuva420p');
  if (codec === 'libvpx') out = appendUnless(out, '-auto-alt-ref', '0');
  return out;
};

export const normalizeImageHevcIsoBmffArgs: Rule = (args, s, t) => {
  if (!images.has(s) || !ISO_BMFF.has(t) || videoCodec(args) !== 'libx265' || has(args, '-bf')) return [...args];
  if ((lastValue(args, '-x265-params') ?? '').includes('bframes=')) return [...args];
  return [...args, '-bf', '0'];
};

// FFmpeg's F4V writer keeps no edit list, so the reordering delay of B-frames lengthens the file
// by that many frames: F4V is written without B-frames.
// A single MPEG-2 picture in MPEG-TS reads back damaged: a still goes into the transport stream as H.264.
const tsFromStill: Rule = (args, s, t) =>
  ['ts', 'mts', 'm2ts'].includes(t) && isStillFormat(s) && !hasVideoCodecFlag(args) ? [...args, '-c:v', 'libx264'] : [...args];

export const f4vWithoutReordering: Rule = (args, _s, t) => {
  const codec = videoCodec(args);
  if (t !== 'f4v' || has(args, '-bf', '-vn') || (codec !== undefined && !isH26xFamily(codec))) return [...args];
  return [...args, '-bf', '0'];
};

export const forceFlvAudioOutputArgs: Rule = (args, _s, t) => {
  if (t !== 'flv' || has(args, '-an')) return [...args];
  let out = [...args];
  if (!hasAudioCodecFlag(out)) out.push('-c:a', 'aac');
  const codec = audioCodec(out);
  if ((codec === 'aac' || codec === 'libmp3lame' || codec === 'mp3') && !has(out, '-ar')) out = [...out, '-ar', '44100'];
  return out;
};

export const forceM2tsAudioOutputArgs: Rule = (args, _s, t) => {
  if (t !== 'm2ts') return [...args];
  const out = [...args];
  if (!hasAudioCodecFlag(out)) out.push('-c:a', 'ac3');
  if (audioCodec(out) === 'ac3' && !has(out, '-ar')) out.push('-ar', '48000');
  return out;
};

/** A bitrate such as "192k", "1.5m" or "200000" in bits per second; NaN when not one. */
export function bitrateValue(text: string | undefined): number {
  const match = /^(\d+(?:\.\d+)?)([kmg]?)$/i.exec((text ?? '').trim());
  if (!match) return Number.NaN;
  const scale = { '': 1, k: 1e3, m: 1e6, g: 1e9 }[match[2]!.toLowerCase() as '' | 'k' | 'm' | 'g'];
  return Number(match[1]) * scale;
}

export function hasAudioCopy(args: readonly string[]): boolean {
  for (let i = 0; i < args.length - 1; i += 1) {
    if (['-c:a', '-codec:a', '-acodec', '-c', '-codec'].includes(args[i]!) && args[i + 1] === 'copy') return true;
  }
  return false;
}

export const forceMpegAudioOutputArgs: Rule = (args, _s, t) => {
  if (!['mpeg', 'mpg', 'mts', 'ts', 'vob'].includes(t) || has(args, '-an') || hasAudioCopy(args) || hasComplexFilter(args)) return [...args];
  const codec = audioCodec(args) ?? 'mp2';
  const bitrate = bitrateValue(lastValue(args, new Set(['-b:a', '-ab'])));
  if (codec === 'mp2' && bitrate > 160000 && !has(args, '-ar')) return [...args, '-ar', '48000'];
  return [...args];
};

const isH26xFamily = (codec: string) => /26[45]/.test(codec) || codec === 'h264' || codec === 'hevc' || codec === 'h265';

/** Scales a "WxH" size to fit the cap, each side even and at least 2. */
export function fitSize(size: string, cap: number): string {
  const match = /^(\d+)x(\d+)$/.exec(size);
  if (!match) return size;
  const [w, h] = [Number(match[1]), Number(match[2])];
  const factor = Math.min(1, cap / w, cap / h);
  const side = (n: number) => (factor < 1 ? Math.max(2, Math.floor((n * factor) / 2 + 1e-9) * 2) : Math.max(2, Math.ceil(n / 2) * 2));
  return `${side(w)}x${side(h)}`;
}

function mapSizes(args: string[], cap: number): string[] {
  return args.map((arg, i) => (i > 0 && args[i - 1] === '-s' ? fitSize(arg, cap) : arg));
}

const K = 'sqrt(4095/(ceil(iw/16)*ceil(ih/16)))';
/**
 * RealVideo frames stay under 4096 macroblocks; RV10 takes sides in multiples of 16, RV20 in
 * multiples of 4, so a common 640×360 frame keeps its size with RV20.
 */
export function realMediaSizeFilter(block: 4 | 16): string {
  return (
    `scale=w='if(gte(ceil(iw/16)*ceil(ih/16),4096),min(65520,max(16,trunc(iw*${K}/16)*16)),iw)':` +
    `h='if(gte(ceil(iw/16)*ceil(ih/16),4096),min(trunc(1048320/ow/16)*16,max(16,trunc(ih*${K}/16)*16)),ih)',pad=ceil(iw/${block})*${block}:ceil(ih/${block})*${block}`
  );
}
export const MPEG_SIZE_FILTER = "scale=w='min(4094,iw)':h='min(4094,ih)':force_original_aspect_ratio=decrease:force_divisible_by=2";
export const EVEN_PAD = 'pad=ceil(iw/2)*2:ceil(ih/2)*2';
// Theora's 4:2:0 picture needs an even height too: an odd one failed to pad ("Padded dimensions
// cannot be smaller than input dimensions") or lost its last row.
const OGG_PAD = "pad=w='max(18,ceil(iw/2)*2)':h='ceil(ih/2)*2':x='(ow-iw)/2':y=0";
const OPENH264_FILTER = `scale=w='min(3072,iw)':h='min(3072,ih)':force_original_aspect_ratio=decrease:force_divisible_by=2,${EVEN_PAD}`;

export const forceLegacyVideoOutputArgs: Rule = (argsIn, _s, t) => {
  let args = [...argsIn];
  const codec = videoCodec(args);
  if (MPEG_TARGETS.has(t) && (codec === undefined || codec === 'mpeg1video' || codec === 'mpeg2video')) {
    if (!has(args, '-r')) args.push('-r', '25');
    args = mergeVideoFilter(args, MPEG_SIZE_FILTER);
  }
  if (t === 'rm' && (codec === undefined || codec === 'rv10' || codec === 'rv20')) {
    if (codec === undefined) args.push('-c:v', 'rv20');
    const at = lastIndex(args, '-s');
    const size = at >= 0 ? /^(\d+)x(\d+)$/.exec(args[at + 1] ?? '') : null;
    if (size && !hasComplexFilter(args)) {
      args.splice(at, 2);
      args = mergeVideoFilter(args, `scale=${size[1]}:${size[2]}`);
    }
    args = mergeVideoFilter(args, realMediaSizeFilter(codec === 'rv10' ? 16 : 4));
    // A rate of the user's (or one the size budget or two passes set later) is held by a
    // buffer; without one the encode runs at the quantizer its compression control shows.
    if (!has(args, '-q:v', '-qscale:v', '-bufsize')) {
      if (has(args, '-b:v', '-maxrate', '-video_size_percent', '-two_pass')) {
        if (!has(args, '-maxrate')) args.push('-maxrate', lastValue(args, '-b:v') ?? '200k');
        args.push('-bufsize', '400k');
      } else {
        args.push('-q:v', String(QSCALE_DEFAULT_QUALITY[videoCodec(args) ?? 'rv20'] ?? QSCALE_DEFAULT_QUALITY.rv20));
      }
    }
  }
  if (t === 'ogv' && (codec === undefined || codec === 'libtheora')) args = mergeVideoFilter(args, OGG_PAD);
  if (codec === 'libopenh264') args = mergeVideoFilter(mapSizes(args, 3072), OPENH264_FILTER);
  const even = codec === undefined ? MP4_FAMILY.has(t) : isH26xFamily(codec) || ['wmv1', 'wmv2', 'prores', 'prores_aw'].includes(codec);
  if (even) args = mergeVideoFilter(mapSizes(args, Number.POSITIVE_INFINITY), EVEN_PAD);
  return args;
};

// FFmpeg's TIFF writer keeps a YUV source's chroma subsampling and writes YCbCr, which other
// readers show in wrong colours: a TIFF is written in RGB (with alpha, grey or a palette when
// the source has them), unless the user chose the pixel format.
const TIFF_PIXEL_FORMATS = 'format=rgb24|rgba|rgb48le|rgba64le|gray|gray16le|ya8|ya16le|pal8|monob';
const tiffInRgb: Rule = (args, _s, t) =>
  (t === 'tiff' || t === 'tif') && !has(args, '-pix_fmt') ? mergeVideoFilter(args, TIFF_PIXEL_FORMATS) : [...args];

// A still into AVIF goes through libaom's all-intra mode at its fastest speed: on a 794×3352
// photo 0.7 s instead of the good-quality mode's 43 s, a smaller file than ImageMagick's
// default and a closer one to the source (SSIM). Without a rate of the user's it encodes at
// crf 36 (the level its compression control shows), which stays at or under ImageMagick's size
// for photos and drawings alike.
const AVIF_STILL_DEFAULTS: [string, string[]][] = [
  ['-usage', ['-usage', 'allintra']],
  ['-cpu-used', ['-cpu-used', '8']],
  ['-row-mt', ['-row-mt', '1']],
];
// Applied after the allow-list filter, which keeps no "-usage" of the user's.
export const avifStillArgs: Rule = (args, s, t) => {
  const codec = videoCodec(args);
  if (t !== 'avif' || !isStillFormat(s) || (codec !== undefined && codec !== 'libaom-av1')) return [...args];
  const out = codec === undefined ? [...args, '-c:v', 'libaom-av1'] : [...args];
  for (const [flag, pair] of AVIF_STILL_DEFAULTS) if (!has(out, flag)) out.push(...pair);
  if (!has(out, '-crf', '-b:v', '-q:v', '-qscale:v')) out.push('-crf', String(AVIF_STILL_DEFAULT_QUALITY), '-b:v', '0');
  return out;
};

// Pictures that may hold transparency, and the encoders that can keep it. Into any other
// encoder (JPEG, H.264, ...) FFmpeg would drop the alpha plane and show whatever colour the
// transparent pixels store, mostly black: such a picture is laid on the background colour first.
// A clip counts when its header names a pixel format with alpha (WebM's VP8/VP9 alpha, ProRes
// 4444, QuickTime RLE or PNG in MOV).
const ALPHA_SOURCES = new Set(['png', 'bmp', 'tiff', 'tif', 'webp', 'gif', 'tga', 'ico', 'avif', 'psd', 'icns']);
const ALPHA_TARGETS = new Set(['webm', 'gif']);
const ALPHA_ENCODERS = new Set([
  'libvpx',
  'libvpx-vp9',
  'png',
  'apng',
  'qtrle',
  'prores_ks',
  'ffv1',
  'utvideo',
  'huffyuv',
  'ffvhuff',
  'rawvideo',
  'gif',
  'libwebp',
]);
const ALPHA_PIXELS = /^(yuva|rgba|bgra|argb|abgr|gbrap|ya|pal8)/;

// VP8 and VP9 carry alpha beside the picture, which only WebM and Matroska store.
const VPX_ALPHA_CONTAINERS = new Set(['webm', 'mkv']);

function keepsAlpha(args: readonly string[], target: string): boolean {
  const pixels = lastValue(args, '-pix_fmt');
  const codec = videoCodec(args) ?? videoFormatRules[target]?.codecs[0];
  if ((codec === 'libvpx' || codec === 'libvpx-vp9') && !VPX_ALPHA_CONTAINERS.has(target)) return false;
  if (pixels !== undefined) return ALPHA_PIXELS.test(pixels);
  return codec === undefined ? ALPHA_TARGETS.has(target) : ALPHA_ENCODERS.has(codec);
}

/** Whether a source's pixel format, as its header names it, holds alpha. */
export const hasAlphaPixels = (pixel: string | undefined): boolean => pixel !== undefined && ALPHA_PIXELS.test(pixel);

/** The filter that lays a picture on an opaque canvas of the colour, keeping its size. */
export function flattenFilter(colour: Rgb): string {
  const { r, g, b } = colour;
  return `format=rgba,split[vxl_fg][vxl_bg];[vxl_bg]lutrgb=r=${r}:g=${g}:b=${b}:a=255[vxl_canvas];[vxl_canvas][vxl_fg]overlay=format=rgb`;
}

export const flattenTransparency: Rule = (args, s, t, sourcePixel) => {
  const alpha = ALPHA_SOURCES.has(s) || (videos.has(s) && hasAlphaPixels(sourcePixel));
  if (!alpha || has(args, '-vn') || hasComplexFilter(args)) return [...args];
  const dropsAlpha = t === 'jpg' || t === 'jpeg' || (videos.has(t) && !keepsAlpha(args, t));
  return dropsAlpha ? mergeVideoFilter(args, flattenFilter(parseColour(backgroundColour(args)) ?? WHITE)) : [...args];
};

const chain: Rule[] = [
  stillOutput,
  flattenTransparency,
  tiffInRgb,
  iconOutput,
  animatedWebp,
  gifToGif,
  webmFromVideo,
  webmFromStill,
  normalizeGifVpxAlphaArgs,
  normalizeImageHevcIsoBmffArgs,
  f4vWithoutReordering,
  tsFromStill,
  forceFlvAudioOutputArgs,
  forceM2tsAudioOutputArgs,
  forceMpegAudioOutputArgs,
  forceLegacyVideoOutputArgs,
];

/**
 * The argument list with what the source and target formats need added; the source's pixel
 * format, when its header was read, tells whether a clip holds transparency.
 */
export function addAdditionalArgs(args: readonly string[], source: string, target: TargetFormat, sourcePixel?: string): string[] {
  return chain.reduce<string[]>((list, rule) => rule(list, source, target, sourcePixel), [...args]);
}
