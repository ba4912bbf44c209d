// Comic archives. A RAR comic bound for CBZ or CBT never enters the web view: the native side
// repacks it from disk one page at a time. Every other comic conversion belongs to the web
// view's comic converter, which this version does not have yet, so those pairs keep the
// missing-converter sentence.
import { extensionOf, fileStem } from '../../../paths/paths';
import { EngineError } from '../../errors';
import { invokeForConversion } from '../../jobRunner';
import { MISSING_ROUTE, routeNames } from '../../routeTable';
import { removeOwnedTempFile, sourceBytes, writeOwnedTempFile } from '../../tempFiles';
import { filePathOf, type FileResult, type RouteContext, type StepAnswer } from '../../types';

type NativeComicFormat = 'cbz' | 'cbt';

/** Whether the native repacker takes this pair. */
export function isNativeCbrRepack(source: string, target: string): target is NativeComicFormat {
  return source === 'cbr' && (target === 'cbz' || target === 'cbt');
}

/** Repacks a CBR as CBZ or CBT natively; answers the converter-owned output. */
export async function repackCbrNatively(context: RouteContext, format: NativeComicFormat): Promise<FileResult> {
  const { file, onLog, originalFilePath } = context;
  onLog(`Starting ${extensionOf(file.name).toUpperCase() || 'CBR'} to ${format.toUpperCase()} conversion...`);
  const owned: string[] = [];
  try {
    let input = filePathOf(file, originalFilePath);
    if (!input) {
      input = await writeOwnedTempFile(await sourceBytes(file, undefined), 'cbr');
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

/** The route entry the dispatcher calls for every comic pair. */
export function comicRoute(context: RouteContext): Promise<StepAnswer> {
  const source = context.source.toLowerCase();
  const target = context.target.toLowerCase();
  if (isNativeCbrRepack(source, target)) return repackCbrNatively(context, target);
  return Promise.reject(new EngineError(MISSING_ROUTE, { route: routeNames.comic, from: source, to: target }));
}
