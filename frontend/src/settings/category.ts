// Which kind of conversion a source/target pair is, over the catalogue's lists.
import {
  afconvertFormats,
  audioFormats,
  comicFormats,
  docFormats,
  emailFormats,
  iconutilFormats,
  imageFormats,
  libreOfficeFormats,
  magickFormats,
  outDocs,
  subtitleFormats,
  videoFormats,
} from '../catalogue/formats';
import { lazyFields } from '../catalogue/lazyFields';
import { fromToMappings } from '../catalogue/matrix';
import type { ConversionStep } from '../catalogue/types';

const set = (list: readonly string[]) => new Set(list);
const pairSet = (list: readonly ConversionStep[]) => new Set(list.map((p) => `${p.from}>${p.to}`));

export const lists = {
  audio: set(audioFormats),
  video: set(videoFormats),
  image: set(imageFormats),
  doc: set(docFormats),
  outDoc: set(outDocs),
  comic: set(comicFormats),
  email: set(emailFormats),
  subtitle: set(subtitleFormats),
};
export const pairLists = lazyFields<Record<'afconvert' | 'iconutil' | 'libreOffice' | 'magick' | 'matrix', Set<string>>>({
  afconvert: () => pairSet(afconvertFormats),
  iconutil: () => pairSet(iconutilFormats),
  libreOffice: () => pairSet(libreOfficeFormats),
  magick: () => pairSet(magickFormats),
  matrix: () => pairSet(Object.values(fromToMappings).flat()),
});
export const isPair = (pairs: Set<string>, s: string, t: string) => pairs.has(`${s}>${t}`);
export const isAudioOnly = (f: string) => lists.audio.has(f) && !lists.video.has(f);
export const isMagickPair = (s: string, t: string) => isPair(pairLists.magick, s, t);
export const isDirect = (s: string, t: string) => isPair(pairLists.matrix, s, t);

export type SettingCategory =
  'afconvert' | 'iconutil' | 'ico' | 'libreoffice' | 'pdfToPng' | 'pdfToImage' | 'audio' | 'video' | 'image' | 'image-magick' | 'doc';

export function settingCategoryFor(sourceIn: string, targetIn: string): SettingCategory | undefined {
  const s = sourceIn.toLowerCase();
  const t = targetIn.toLowerCase();
  if (lists.subtitle.has(s)) return undefined;
  if (isPair(pairLists.afconvert, s, t)) return 'afconvert';
  if (t === 'icns') return 'iconutil';
  if (t === 'ico') return 'ico';
  if (isPair(pairLists.iconutil, s, t)) return 'iconutil';
  if (isPair(pairLists.libreOffice, s, t)) return 'libreoffice';
  if ((s === 'pdf' || lists.doc.has(s)) && t === 'png') return 'pdfToPng';
  if (s === 'pdf' && isMagickPair(s, t)) return 'pdfToImage';
  if (isAudioOnly(s) && lists.video.has(t)) return 'audio';
  if (t === 'rm') return 'video';
  if (lists.audio.has(t)) return 'audio';
  if (lists.image.has(t)) return isMagickPair(s, t) ? 'image-magick' : 'image';
  if (lists.video.has(t)) return isMagickPair(s, t) ? 'image-magick' : 'video';
  if (t === 'pdf' || lists.outDoc.has(t)) {
    if (lists.comic.has(s)) return undefined;
    if (lists.email.has(s) && ['pdf', 'html', 'txt', 'plain'].includes(t)) return undefined;
    if ((t === 'pdf' || t === 'html') && !lists.doc.has(s)) return undefined;
    if (s === 'pdf' && ['md', 'markdown', 'txt', 'plain', 'docx'].includes(t)) return undefined;
    return 'doc';
  }
  return undefined;
}
