// ImageMagick's argument list, built from the same user arguments the FFmpeg route receives: the
// setting controls speak FFmpeg's dialect, so an FFmpeg crop becomes an ImageMagick crop and
// values that only FFmpeg understands are skipped.
import type { TargetFormat } from '../../../catalogue/targetFormat';
import { textKey } from '../../../i18n/translate';
import { EngineError } from '../../errors';
import type { LogCallback } from '../../types';
import { literalPathArg } from '../../toolLocation';

export const MAGICK_NEEDS_VALUE = textKey('ImageMagick option {flag} requires a value');
export const LOSSLESS_UNSUPPORTED = textKey('Lossless encoding is not supported by this {target} control');
export const INVALID_PAGE_SELECTION = textKey('Invalid PDF page selection: {value}');
export const INVALID_FRAME_SELECTION = textKey('Invalid frame selection: {value}');

export const rawFormats: ReadonlySet<string> = new Set(['dng', 'cr2', 'cr3', 'nef', 'arw', 'orf', 'raf', 'rw2', 'sr2', 'raw']);
export const pdfRasterTargets: ReadonlySet<string> = new Set(['jpg', 'jpeg', 'png', 'gif', 'tiff', 'webp', 'bmp']);

// Sources whose pictures may carry an EXIF or TIFF orientation tag: the pixels are turned upright
// on reading, since most targets keep no tag (PCX, TGA, BMP, GIF) or their readers ignore it.
// HEIF pictures are turned by their decoder already.
const ORIENTED_SOURCES: ReadonlySet<string> = new Set(['jpg', 'jpeg', 'jfif', 'tif', 'tiff', 'webp']);
const AUTO_OPERATORS = new Set(['-auto-gamma', '-auto-level', '-despeckle', '-flatten', '-normalize']);
const ICO_SIZES = '256,128,64,48,32,16';
const DEFAULT_ICO = '48x48';
// Pads to an even width: PCX readers expect whole 16-bit scan lines.
const PCX_EVEN_WIDTH = '%[fx:ceil(w/2)*2]x%[h]';

export interface MagickBuildRequest {
  inputPath: string;
  outputPath: string;
  /** The source's format id. */
  inputExtension: string;
  outputFormat: TargetFormat;
  extraArgs?: readonly string[];
  logCallback?: LogCallback;
}

const OPAQUE_TARGETS: ReadonlySet<string> = new Set(['jpg', 'jpeg']);

const isTransparent = (colour: string) => ['transparent', 'none'].includes(colour.toLowerCase());

function frameList(value: string): boolean {
  return value.split(',').every((part) => {
    const range = /^(\d+)(?:-(\d+))?$/.exec(part);
    return !!range && (range[2] === undefined || Number(range[2]) >= Number(range[1]));
  });
}

/**
 * A frame selection after a file name: ImageMagick reads "%" escapes in a name that carries one
 * ("p%d.png[0]" would open "p0.png"), so every "%" of the path is doubled there. A name without
 * a selection is read as the file it names, brackets and all.
 */
function withFrameSelection(path: string, selection: string | undefined): string {
  const literal = literalPathArg(path);
  return selection === undefined ? literal : `${literal.replaceAll('%', '%%')}[${selection}]`;
}

function ditherArgs(value: string): string[] {
  const lower = value.toLowerCase();
  if (lower === 'none') return ['+dither'];
  if (lower === 'riemersma') return ['-dither', 'Riemersma'];
  if (lower === 'floyd-steinberg' || lower === 'floydsteinberg') return ['-dither', 'FloydSteinberg'];
  return ['-dither', value];
}

function psdType(colorspace: string | undefined): string {
  const lower = colorspace?.toLowerCase();
  if (lower === 'cmyk') return 'ColorSeparationAlpha';
  if (lower === 'gray' || lower === 'grey') return 'GrayscaleAlpha';
  return 'TrueColorAlpha';
}

/** The whole ImageMagick argument list for one conversion, output path last. */
export function buildMagickCommandArgs(request: MagickBuildRequest): string[] {
  const { inputPath, outputPath } = request;
  const args = request.extraArgs ?? [];
  const log = request.logCallback ?? (() => {});
  const source = request.inputExtension;
  const target = request.outputFormat;
  const rawSource = rawFormats.has(source);
  const pdfToRaster = source === 'pdf' && pdfRasterTargets.has(target);
  const padded = target === 'ico' || target === 'pcx';

  const inputSettings: string[] = [];
  const postInput: string[] = [];
  const output: string[] = [];
  let selection: string | undefined;
  let size: string | undefined;
  let density = false;
  let layersCompare = false;
  let layersOptimize = false;
  let noAutoBright = false;
  let dither: string[] | undefined;
  let padding: string | undefined;
  let removeAlpha = false;
  let colorspace: string | undefined;
  let colors = false;

  for (let i = 0; i < args.length; i += 1) {
    const flag = args[i]!;
    const next = args[i + 1];
    const value = (): string => {
      if (next === undefined || next.startsWith('-')) throw new EngineError(MAGICK_NEEDS_VALUE, { flag });
      i += 1;
      return next;
    };
    // An on/off flag may carry "true" or "false"; anything else is left for the next turn.
    const switchedOn = (): boolean => {
      if (next === 'true' || next === 'false') {
        i += 1;
        return next === 'true';
      }
      return true;
    };

    if (!flag.startsWith('-')) {
      log(`Skipping FFmpeg-specific value: ${flag}`);
    } else if (flag === '-lossless') {
      const v = value();
      if (target !== 'webp') throw new EngineError(LOSSLESS_UNSUPPORTED, { target });
      output.push('-define', `webp:lossless=${v === '1' ? 'true' : 'false'}`, '-define', 'webp:exact=true');
    } else if (flag === '-density') {
      const v = value();
      density = true;
      if (rawSource || pdfToRaster) {
        inputSettings.push('-density', v);
        log(`Setting input density: ${v} DPI`);
      } else output.push('-density', v);
    } else if (flag === '-page' && source === 'pdf') {
      const v = value();
      if (!/^\d+$/.test(v) || Number(v) < 1) throw new EngineError(INVALID_PAGE_SELECTION, { value: v });
      selection = String(Number(v) - 1);
      log(`Selecting PDF page(s): ${v}`);
    } else if (flag === '-scene') {
      const v = value();
      const valid = padded ? /^\d+$/.test(v) : frameList(v);
      if (!valid) throw new EngineError(INVALID_FRAME_SELECTION, { value: v });
      selection = v;
      log(`Selecting input frame(s): ${v}`);
    } else if (flag === '-quality') {
      output.push('-quality', value());
    } else if (flag === '-resize' || flag === '-geometry') {
      size = value();
      output.push('-resize', size);
    } else if (flag === '-coalesce') {
      if (switchedOn() && !postInput.includes('-coalesce')) postInput.push('-coalesce');
    } else if (flag === '-deconstruct') {
      if (switchedOn()) layersCompare = true;
    } else if (AUTO_OPERATORS.has(flag)) {
      if (!switchedOn()) continue;
      if (flag === '-auto-level' && rawSource && !noAutoBright) {
        noAutoBright = true;
        inputSettings.push('-define', 'dng:no-auto-bright=true');
        log('Disabling RAW decoder auto-bright before applying Auto Level');
      }
      output.push(flag);
    } else if (flag === '-optimize') {
      if (switchedOn()) {
        layersOptimize = true;
        log('Optimizing animation layers');
      }
    } else if (flag === '-contrast-stretch') {
      if (next === 'false') {
        i += 1;
        continue;
      }
      let amount = '0.15%x0.15%';
      if (next === 'true') i += 1;
      else if (next !== undefined && !next.startsWith('-')) {
        amount = next;
        i += 1;
      }
      output.push('-contrast-stretch', amount);
      log('Applying contrast stretch');
    } else if (flag === '-dither') {
      dither = ditherArgs(value());
    } else if (flag === '-vf') {
      const v = value();
      const crop = /(?:^|[,;\s])crop=(\d+):(\d+):(\d+):(\d+)(?=$|[,;\s])/.exec(v);
      if (crop) {
        const geometry = `${crop[1]}x${crop[2]}+${crop[3]}+${crop[4]}`;
        log(`Converting FFmpeg crop to ImageMagick: ${geometry}`);
        output.push('+repage', '-crop', geometry, '+repage');
      } else log(`Skipping non-crop vf filter for ImageMagick: ${v}`);
    } else if (flag === '-background') {
      const v = value();
      if (padded) padding = isTransparent(v) ? 'none' : v;
      if (!isTransparent(v)) {
        output.push('-background', v);
        removeAlpha = true;
      }
    } else {
      output.push(flag);
      if (next !== undefined && !next.startsWith('-')) {
        output.push(next);
        i += 1;
        if (flag === '-colorspace') colorspace = next;
      }
      if (flag === '-colors') colors = true;
    }
  }

  // JPEG keeps no transparency: without a colour of the user's, a transparent picture is laid
  // on white rather than shown with the colour its transparent pixels store (mostly black).
  if (OPAQUE_TARGETS.has(target) && !removeAlpha) {
    output.push('-background', 'white');
    removeAlpha = true;
  }

  if (dither) {
    const at = output.indexOf('-colors');
    if (at >= 0) output.splice(at, 0, ...dither);
    else {
      output.push(...dither, '-colors', '128');
      log('Applying dithering with the default 128-colour palette');
    }
  }

  if (pdfToRaster && !density) {
    inputSettings.push('-density', '300');
    log('Adding default high quality density (300 DPI) for PDF conversion');
  }

  if (target === 'ico') {
    let canvas: string | undefined;
    if (size === undefined) {
      output.push('-resize', DEFAULT_ICO);
      canvas = DEFAULT_ICO;
      log(`Using default ICO size: ${DEFAULT_ICO}`);
    } else if (size === 'multi') {
      const at = output.indexOf('-resize');
      output.splice(at, 2, '-define', `icon:auto-resize=${ICO_SIZES}`);
      log(`Creating multi-resolution ICO with sizes: ${ICO_SIZES.split(',').join(', ')}`);
    } else if (/^(\d+)x\1$/.test(size)) canvas = size;
    if (canvas) output.push('-background', padding ?? 'none', '-gravity', 'center', '-extent', canvas);
  }

  let input: string;
  const deletion: string[] = [];
  if (source === 'gif' && padded) {
    const k = Number(selection ?? '0');
    if (!postInput.includes('-coalesce')) postInput.unshift('-coalesce');
    log('Coalescing GIF animation frames onto their logical canvas');
    deletion.push('-delete', k === 0 ? '1--1' : `0-${k - 1},${k + 1}--1`);
    log(`Retaining coalesced GIF frame ${k}`);
    input = withFrameSelection(inputPath, undefined);
  } else {
    const byDefault = target === 'pcx' || (source === 'ico' && (target === 'ico' || target === 'webp')) ? '0' : undefined;
    input = withFrameSelection(inputPath, selection ?? byDefault);
  }

  const trailing: string[] = [];
  if (target === 'pcx') trailing.push('-background', padding ?? 'none', '-gravity', 'northwest', '-extent', PCX_EVEN_WIDTH);
  if (removeAlpha) trailing.push('-alpha', 'remove', '-alpha', 'off');
  if (layersCompare) trailing.push('-layers', 'CompareAny');
  if (layersOptimize) trailing.push('-layers', 'Optimize');
  if (target === 'psd' && colors) trailing.push('-type', psdType(colorspace));

  const upright = ORIENTED_SOURCES.has(source) ? ['-auto-orient'] : [];
  return [...inputSettings, input, ...upright, ...postInput, ...deletion, ...output, ...trailing, literalPathArg(outputPath)];
}
