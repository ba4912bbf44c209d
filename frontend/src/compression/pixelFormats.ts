// Which pixel formats an encoder writes, and which one keeps a source's pixels best.
import { videoFormatRules } from '../settings/videoRules';

const Q = ['yuv420p', 'yuv422p', 'yuv444p'];
const TEN = Q.map((f) => `${f}10le`);
const TWELVE = Q.map((f) => `${f}12le`);
const PRORES = ['yuv422p10le', 'yuv444p10le', 'yuva444p10le'];

export const encoderPixelTable: Readonly<Record<string, readonly string[]>> = {
  libx264rgb: ['rgb24', 'bgr24', 'bgr0'],
  libx264: [...Q, ...TEN],
  libx265: [...Q, ...TEN, ...TWELVE],
  'libvpx-vp9': [...Q, 'yuva420p', ...TEN, ...TWELVE],
  'libaom-av1': [...Q, ...TEN],
  libvpx: ['yuv420p', 'yuva420p'],
  libtheora: Q,
  mpeg4: ['yuv420p'],
  libopenh264: ['yuv420p'],
  mpeg1video: ['yuv420p'],
  mpeg2video: ['yuv420p', 'yuv422p'],
  mjpeg: [...Q, 'yuvj420p', 'yuvj422p', 'yuvj444p'],
  ffv1: [...Q, ...TEN, ...TWELVE, 'yuv420p16le', 'yuv422p16le', 'yuv444p16le', 'bgra', 'bgr0', 'rgb48le', 'rgba64le', 'gray', 'gray16le'],
  huffyuv: ['yuv422p', 'rgb24', 'bgra'],
  utvideo: [...Q, 'gbrp', 'gbrap'],
  magicyuv: [...Q, 'gbrp', 'gbrap', 'yuva444p', 'gray'],
  prores: PRORES,
  prores_ks: PRORES,
  prores_aw: PRORES,
  png: ['rgb24', 'rgba', 'rgb48be', 'rgba64be', 'gray', 'gray16be'],
  gif: ['rgb8', 'bgr8', 'gray', 'pal8'],
};

const families: readonly (readonly string[])[] = [
  ['rgba', 'bgra', 'argb', 'abgr', 'gbrap', 'pal8'],
  ['rgb24', 'bgr24', 'bgr0', 'rgb0', '0rgb', '0bgr', 'gbrp'],
  ['rgb48le', 'rgb48be', 'gbrp16le', 'gbrp16be'],
  ['rgba64le', 'rgba64be', 'gbrap16le', 'gbrap16be'],
  ['gray16le', 'gray16be'],
];

export function familyOf(pixel: string): readonly string[] {
  return families.find((f) => f.includes(pixel)) ?? [pixel];
}

export function encoderPixelFormats(encoder: string | undefined, format: string, reported?: Record<string, string[]> | null): string[] {
  const container = format.toLowerCase();
  let list = [...((encoder && encoderPixelTable[encoder]) ?? videoFormatRules[container]?.pixelFormats ?? [])];
  if ((encoder === 'libvpx' || encoder === 'libvpx-vp9') && container !== 'webm' && container !== 'mkv')
    list = list.filter((f) => !f.startsWith('yuva'));
  const known = encoder ? reported?.[encoder] : undefined;
  if (known) list = list.filter((f) => known.includes(f));
  return list;
}

function depthOf(pixel: string): number {
  if (/48|64/.test(pixel)) return 16;
  const match = /(?:p|gray)(9|10|12|14|16)(?:le|be)?$/.exec(pixel);
  return match ? Number(match[1]) : 8;
}

const hasAlpha = (pixel: string) => /^(yuva|gbrap|rgba|bgra|argb|abgr|pal8)/.test(pixel);

export function planPixelFormat(
  sourcePixel: string | undefined,
  encoder: string | undefined,
  format: string,
  requested: string | undefined,
  reported?: Record<string, string[]> | null,
): { pixel: string | undefined; preserves: boolean } {
  const allowed = encoderPixelFormats(encoder, format, reported);
  if (requested && requested !== '+') {
    const pixel = requested.replace(/^\+/, '');
    const same = sourcePixel !== undefined && (pixel === sourcePixel || (pixel !== 'pal8' && familyOf(sourcePixel).includes(pixel)));
    return { pixel, preserves: same && allowed.includes(pixel) };
  }
  if (!sourcePixel) return { pixel: undefined, preserves: false };
  if (allowed.includes(sourcePixel)) return { pixel: sourcePixel, preserves: true };
  const member = familyOf(sourcePixel).find((f) => f !== 'pal8' && f !== sourcePixel && allowed.includes(f));
  if (member) return { pixel: member, preserves: true };
  const depth = depthOf(sourcePixel);
  const candidates: string[] = [];
  const alpha = hasAlpha(sourcePixel);
  if (depth > 8) candidates.push(alpha ? 'rgba64be' : 'rgb48be', alpha ? 'rgba64le' : 'rgb48le', depth <= 10 ? 'yuv444p10le' : 'yuv444p12le');
  if (alpha) candidates.push('rgba', 'bgra', 'gbrap', 'yuva420p');
  candidates.push('rgb24', 'gbrp', 'bgr0', 'yuv444p', 'yuv422p', 'yuv420p');
  return { pixel: candidates.find((c) => allowed.includes(c)) ?? allowed[0], preserves: false };
}
