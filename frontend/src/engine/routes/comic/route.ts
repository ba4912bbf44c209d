// Comic archives. A RAR comic bound for CBZ or CBT never enters the web view: the native side
// repacks it from disk one page at a time. Every other comic conversion runs in the web view.
import { textKey } from '../../../i18n/translate';
import { fileStem } from '../../../paths/paths';
import { EngineError } from '../../errors';
import { invokeForConversion } from '../../jobRunner';
import { removeOwnedTempFile, sourceBytes, writeOwnedTempFile } from '../../tempFiles';
import { type FileResult, type RouteContext, type StepAnswer } from '../../types';

type NativeComicFormat = 'cbz' | 'cbt';

/** Whether the native repacker takes this pair. */
export function isNativeCbrRepack(source: string, target: string): target is NativeComicFormat {
  return source === 'cbr' && (target === 'cbz' || target === 'cbt');
}

/** Repacks a CBR as CBZ or CBT natively; answers the converter-owned output. */
export async function repackCbrNatively(context: RouteContext, format: NativeComicFormat): Promise<FileResult> {
  const { file, onLog } = context;
  onLog(`Starting ${file.format.toUpperCase() || 'CBR'} to ${format.toUpperCase()} conversion...`);
  const owned: string[] = [];
  try {
    let input = file.path;
    if (!input) {
      input = await writeOwnedTempFile(await sourceBytes(file), 'cbr');
      owned.push(input);
    }
    onLog('Converting CBR directly from disk, one page at a time...');
    const answer = await invokeForConversion('convert_cbr_archive', { filePath: input, format });
    onLog(`Created temporary output file: ${answer.tempFilePath}`);
    onLog(`Conversion complete! ${answer.pages} pages`);
    return { tempFilePath: answer.tempFilePath, filename: `${fileStem(file.name)}.${format}` };
  } finally {
    for (const path of owned) await removeOwnedTempFile(path).catch(() => undefined);
  }
}

export const UNSUPPORTED_COMIC = textKey('Unsupported comic conversion: {from} to {to}');

const comics = new Set(['cbz', 'cbt', 'cbr']);

/** The route entry the dispatcher calls for every comic pair. */
export async function comicRoute(context: RouteContext): Promise<StepAnswer> {
  const source = context.file.format;
  const { target } = context;
  if (isNativeCbrRepack(source, target)) return repackCbrNatively(context, target);
  const convert = await import('./convert');
  if (comics.has(source) && target === 'pdf') return convert.comicToPdf(context);
  if (source === 'pdf' && (target === 'cbz' || target === 'cbt')) return convert.pdfToComic(context, target);
  if (comics.has(source) && (target === 'cbz' || target === 'cbt')) return convert.comicToComic(context, target);
  if (comics.has(source) && ['jpg', 'jpeg', 'png'].includes(target)) return convert.comicToImages(context, target);
  throw new EngineError(UNSUPPORTED_COMIC, { from: source, to: target });
}
