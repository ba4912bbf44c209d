// What each video output format can hold: codecs (the first is the default), pixel formats,
// which rate controls apply, and fixed frame-rate and aspect lists.
import { videoFormats } from '../catalogue/formats';

export interface VideoRules {
  codecs: string[];
  pixelFormats: string[];
  crf: boolean;
  crfRange?: { min: number; max: number };
  preset: boolean;
  twoPass: boolean;
  rates?: string[];
  aspects?: string[];
}

/** The quality level (4 to 63) of a VP8 encode that names no rate: its compression control's default. */
export const VP8_DEFAULT_QUALITY = 32;

/**
 * The quality level (0 to 63) a still picture's AVIF encode without a rate uses; a clip into
 * AVIF stays at libaom's own level, 32.
 */
export const AVIF_STILL_DEFAULT_QUALITY = 36;
export const AVIF_CLIP_DEFAULT_QUALITY = 32;

/**
 * The fixed quantizer ("-q:v") of an encode that names no rate, per encoder whose compression
 * control moves its quantizer: without one these encoders run at a bitrate whose place on the
 * quantizer scale depends on the picture, which the control could not show.
 */
export const QSCALE_DEFAULT_QUALITY: Readonly<Record<string, number>> = { mjpeg: 4, prores_ks: 8, rv10: 12, rv20: 12 };

const Q = ['yuv420p'];
const all = { crf: true, preset: true, twoPass: true };
const none = { crf: false, preset: false, twoPass: false };
const MPEG_RATES = ['24', '25', '30', '50', '60'];
const TS = { codecs: ['mpeg2video', 'libx264', 'libx265'], pixelFormats: Q, ...none, rates: MPEG_RATES, aspects: ['4:3', '16:9'] };
const MPEG = { codecs: ['mpeg1video', 'mpeg2video'], pixelFormats: Q, ...none, rates: MPEG_RATES };
const WMV = { codecs: ['wmv1', 'wmv2'], pixelFormats: Q, ...none };

export const videoFormatRules: Readonly<Record<string, VideoRules>> = {
  mp4: { codecs: ['libx264', 'libx265', 'mpeg4', 'libaom-av1', 'libvpx-vp9', 'libopenh264'], pixelFormats: Q, ...all },
  mov: {
    codecs: [
      'libx264',
      'libx265',
      'mpeg4',
      'mjpeg',
      'prores',
      'prores_ks',
      'prores_aw',
      'ffv1',
      'huffyuv',
      'utvideo',
      'magicyuv',
      'libopenjpeg',
      'libopenh264',
      'png',
      'gif',
    ],
    pixelFormats: Q,
    ...all,
  },
  mkv: {
    codecs: [
      'libx264',
      'libx265',
      'libvpx',
      'libvpx-vp9',
      'libaom-av1',
      'mpeg4',
      'mpeg2video',
      'mjpeg',
      'ffv1',
      'huffyuv',
      'utvideo',
      'magicyuv',
      'libtheora',
      'libopenjpeg',
      'libopenh264',
      'prores',
      'prores_ks',
      'prores_aw',
      'png',
      'gif',
    ],
    pixelFormats: ['yuv420p', 'yuv422p', 'yuv444p', 'yuv420p10le', 'yuv422p10le', 'yuv444p10le'],
    ...all,
  },
  f4v: { codecs: ['libx264', 'libopenh264'], pixelFormats: Q, ...all },
  webm: { codecs: ['libvpx', 'libvpx-vp9', 'libaom-av1'], pixelFormats: Q, crf: true, crfRange: { min: 4, max: 63 }, preset: false, twoPass: false },
  avi: { codecs: ['mpeg4', 'libx264', 'mjpeg', 'ffv1', 'huffyuv'], pixelFormats: Q, ...none },
  flv: { codecs: ['flv', 'libx264', 'libopenh264'], pixelFormats: Q, ...none },
  m4v: { codecs: ['mpeg4', 'libx264', 'libopenh264'], pixelFormats: Q, ...none },
  m2ts: TS,
  mts: TS,
  ts: TS,
  vob: { ...MPEG, aspects: ['4:3', '16:9'] },
  mpeg: MPEG,
  mpg: MPEG,
  ogv: { codecs: ['libtheora', 'libvpx'], pixelFormats: ['yuv420p', 'yuv422p', 'yuv444p'], ...none },
  asf: WMV,
  wmv: WMV,
  rm: { codecs: ['rv20', 'rv10'], pixelFormats: Q, ...none },
};

const videos = new Set(videoFormats);

/** The default video codec of a format; webm from a source that is not a video gets VP9. */
export function defaultVideoCodec(format: string, source?: string): string | undefined {
  const f = format.toLowerCase();
  const rules = videoFormatRules[f];
  if (!rules) return undefined;
  if (f === 'webm' && source !== undefined && !videos.has(source.toLowerCase())) return 'libvpx-vp9';
  return rules.codecs[0];
}
