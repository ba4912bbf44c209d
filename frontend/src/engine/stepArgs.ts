// Which step of a multi-step path each of the user's arguments belongs to.
import type { ConversionPath, FormatId } from '../catalogue/types';
import { has, isVectorPair, kinds, pairs } from './routeChoice';

const timeFlags = ['vxl-trim-edit', 'ss', 't', 'to', 'sseof', 'itsoffset', 'seek_timestamp', 'accurate_seek'];
const pictureFlags = ['vf', 'filter_complex', 'lavfi', 's', 'size', 'aspect', 'af'];
const rawCorrections = new Set(['normalize', 'auto-level', 'auto-gamma', 'contrast-stretch', 'despeckle']);
const rawFormats = new Set(['dng', 'cr2', 'cr3', 'nef', 'arw', 'orf', 'raf', 'rw2', 'sr2', 'raw']);
const nonImageTargets = new Set(['gif', 'webp']);
// Flags whose value may itself start with a dash (a negative stream index, "-0:s").
const dashValueFlags = new Set(['fflags', 'gifflags', 'itsoffset', 'map', 'map_chapters', 'map_metadata', 'sseof', 'stream_loop']);

export const knownFlagNames: ReadonlySet<string> = new Set([
  ...timeFlags,
  ...pictureFlags,
  ...`frames:v update c:v codec:v vcodec crf b:v bitrate:v preset two_pass pass pix_fmt profile:v movflags r framerate an c:a codec:a acodec b:a bitrate:a ar sample_rate ac channels sample_fmt c:s scodec q:v compression_level method loop gifflags metadata map_metadata map map_chapters disposition fflags row-mt threads f format y n i o fs timestamp loglevel v stats vsync fps_mode bitexact re stream_loop quality compress density resize geometry scale crop thumbnail sample adaptive-resize colors colorspace normalize auto-level auto-gamma contrast-stretch despeckle enhance equalize contrast brightness-contrast modulate alpha blur sharpen unsharp noise median gaussian-blur adaptive-blur background background_custom flatten extent gravity optimize dither delay dispose coalesce deconstruct layers define scene adjoin comment label strip channel separate combine border bordercolor frame rotate flip flop transpose transverse auto-orient depth type interlace units page from read to write output standalone self-contained embed-resources toc table-of-contents toc-depth number-sections number-offset top-level-division section-divs pdf-engine pdf-engine-opt split-level extract-media wrap columns preserve-tabs tab-stop strip-comments file-scope sandbox template variable variable-json metadata-file defaults filter lua-filter shift-heading-level-by base-header-level citeproc bibliography csl citation-abbreviations natbib biblatex include-in-header include-before-body include-after-body highlight-style syntax-definition syntax-highlighting no-highlight track-changes reference-doc compressionLevel infilter downloadImages width height`.split(
    ' ',
  ),
]);

const isNegativeNumber = (arg: string) => /^-\d+(\.\d+)?$/.test(arg) || /^-\.\d+$/.test(arg);
const nameOf = (flag: string) => flag.replace(/^-+/, '').split('=')[0]!;

export interface ArgGroup {
  name: string | null;
  items: string[];
}

/** Flags with their separate value; anything else stands alone. */
export function groupArgs(args: readonly string[]): ArgGroup[] {
  const out: ArgGroup[] = [];
  for (let i = 0; i < args.length; i += 1) {
    const arg = args[i]!;
    if (!arg.startsWith('-') || isNegativeNumber(arg)) {
      out.push({ name: null, items: [arg] });
      continue;
    }
    const name = nameOf(arg);
    const next = args[i + 1];
    const takesNext =
      !arg.includes('=') &&
      next !== undefined &&
      (!next.startsWith('-') || isNegativeNumber(next) || (dashValueFlags.has(name) && !knownFlagNames.has(nameOf(next))));
    out.push({ name, items: takesNext ? [arg, next] : [arg] });
    if (takesNext) i += 1;
  }
  return out;
}

function isFfmpegStep(from: FormatId, to: FormatId): boolean {
  if (!(kinds.audio.has(to) || kinds.video.has(to) || kinds.image.has(to))) return false;
  if (isVectorPair(from, to)) return false;
  if (kinds.image.has(from) && (to === 'pdf' || to === 'html')) return false;
  if (from === 'pdf' || kinds.doc.has(from) || kinds.comic.has(from) || kinds.comic.has(to) || kinds.email.has(from)) return false;
  if (has(pairs.iconutil, from, to) || has(pairs.afconvert, from, to) || has(pairs.magick, from, to) || from === 'heic') return false;
  return true;
}

function isMagickStep(from: FormatId, to: FormatId): boolean {
  return (from === 'heic' || has(pairs.magick, from, to)) && !(from === 'pdf' && to === 'png');
}

/** Video to a still image through a GIF: frames are extracted, and only one is kept. */
export function isVideoToImageViaGif(path: ConversionPath): boolean {
  if (path.length < 2) return false;
  const last = path[path.length - 1]!.to;
  return kinds.video.has(path[0]!.from) && kinds.image.has(last) && !nonImageTargets.has(last) && path.some((step) => step.to === 'gif');
}

/**
 * Video into a document through a GIF (a page that holds the GIF, then Pandoc): the document holds
 * the first frame. The whole clip as a GIF runs to megabytes, and Pandoc reading it inline
 * needs hundreds of times its size in memory (a 7.6 s clip: 18 MB, past 4 GiB).
 */
export function isVideoToDocumentViaGif(path: ConversionPath): boolean {
  const g = path.findIndex((step) => step.to === 'gif');
  const next = path[g + 1]?.to;
  if (g < 0 || next === undefined || !kinds.video.has(path[0]!.from)) return false;
  return ![kinds.image, kinds.video, kinds.audio, kinds.comic].some((kind) => kind.has(next));
}

/**
 * The frame of a video put into a document fits in 960 × 960 pixels, never enlarged: a 4K frame
 * as a GIF is about 6 MB, and Pandoc reading a page with the picture inline needs hundreds of
 * times its size (into DOCX 52 s and 3 GB; at 960 px 3.6 s and 370 MB, as a 720 px frame takes).
 */
export const DOCUMENT_FRAME_FIT = "scale=w='min(iw,960)':h='min(ih,960)':force_original_aspect_ratio=decrease";

const SCALE_FILTER = /(?:^|[,;\]])\s*z?scale\s*=/;

// A size the user gives (a scale in the filters, "-s", a filter graph) is kept; other filters
// of the user's run before the fit.
function fitDocumentFrame(args: readonly string[]): string[] {
  const groups = groupArgs(args);
  if (groups.some((g) => g.name !== null && ['s', 'size', 'filter_complex', 'lavfi'].includes(g.name))) return [...args];
  const filters = groups.filter((g) => g.name === 'vf');
  const last = filters.at(-1);
  if (!last) return [...args, '-vf', DOCUMENT_FRAME_FIT];
  const chain = last.items[1];
  if (last.items.length !== 2 || chain === undefined || SCALE_FILTER.test(chain)) return [...args];
  return groups.flatMap((g) => (g === last ? [g.items[0]!, chain.trim() === '' ? DOCUMENT_FRAME_FIT : `${chain},${DOCUMENT_FRAME_FIT}`] : g.items));
}

// "-ar 48000" is added for RealMedia sources with a bitrate but no rate: their odd native
// rates make encoders refuse the bitrate.
function realMediaRate(args: readonly string[], path: ConversionPath): string[] {
  if (!['ra', 'rm', 'paf'].includes(path[0]!.from)) return [];
  const names = (re: RegExp) => args.some((arg) => re.test(arg));
  const bitrate = names(/^--?(b:a|bitrate:a)(:\d+)?(=.*)?$/);
  const rate = names(/^--?(ar|sample_rate)(:a)?(:\d+)?(=.*)?$/);
  const noAudio = args.includes('-an');
  const graph = names(/^--?(filter_complex|lavfi)(=.*)?$/);
  let copy = false;
  for (let i = 0; i < args.length; i += 1) {
    const match = /^--?(c|codec|acodec|c:a|codec:a)(=(.*))?$/.exec(args[i]!);
    if (match && (match[3] ?? args[i + 1]) === 'copy') copy = true;
  }
  return bitrate && !rate && !noAudio && !graph && !copy ? ['-ar', '48000'] : [];
}

/** One argument list per step of the path. */
export function routeArgsToSteps(argsIn: readonly string[], path: ConversionPath): string[][] {
  if (path.length === 0) return [];
  const args = [...argsIn, ...realMediaRate(argsIn, path)];
  const out: string[][] = path.map(() => []);
  const lastIndex = path.length - 1;
  let f = path.findIndex((s) => isFfmpegStep(s.from, s.to));
  if (f < 0) f = lastIndex;
  const first = path[0]!;
  const preStep = path.length > 1 && first.from === first.to && isFfmpegStep(first.from, first.to);
  const last = path[lastIndex]!;
  const lastIsFfmpeg = isFfmpegStep(last.from, last.to);
  const lastIsMagick = isMagickStep(last.from, last.to);
  const r = path.findIndex((s) => isMagickStep(s.from, s.to) && rawFormats.has(s.from));
  const viaGif = isVideoToImageViaGif(path);
  const stillForDocument = isVideoToDocumentViaGif(path);
  const g = path.findIndex((s) => s.from === 'gif' && s.to !== 'gif' && kinds.image.has(s.to));
  let framesGiven = false;

  for (const group of groupArgs(args)) {
    const { name, items } = group;
    let at = lastIndex;
    if (name === 'subtitle-timestamps') {
      if (!kinds.subtitle.has(first.from)) continue;
      at = 0;
    } else if (name !== null && timeFlags.includes(name)) at = f;
    else if (name !== null && pictureFlags.includes(name)) {
      at = preStep ? 0 : lastIsFfmpeg || (name === 'vf' && lastIsMagick) ? lastIndex : f;
    } else if (name !== null && rawCorrections.has(name) && r >= 0) at = r;
    else if ((viaGif || stillForDocument) && name === 'frames:v') {
      at = f;
      framesGiven = true;
    } else if (viaGif && name === 'update') continue;
    out[at]!.push(...items);
  }
  if (first.from === 'webp' && first.to === 'png' && kinds.video.has(last.to)) out[0]!.push('-vxl-preserve-animation');
  if (viaGif) {
    if (!framesGiven) out[f]!.push('-frames:v', '1');
    out[g >= 0 ? g : lastIndex]!.push('-update', '1');
  }
  if (stillForDocument) {
    if (!framesGiven) out[f]!.push('-frames:v', '1');
    out[f] = fitDocumentFrame(out[f]!);
  }
  return out;
}
