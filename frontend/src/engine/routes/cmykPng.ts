// A CMYK JPEG without an Adobe marker handed to a converter whose readers decode the picture
// themselves (the PDF a viewer draws, LibreOffice's import) as the PNG ImageMagick reads: each
// of them reads such inks its own way (poppler drew a cut-off file's missing rows as ink across
// its page, LibreOffice shifted every colour), while libjpeg, ImageMagick and the web view agree.
import { fileStem } from '../../paths/paths';
import { plainCmykJpegAt } from '../codecs/cmykJpeg';
import { outputFilenameFor } from '../outputNames';
import { removeOwnedTempFile } from '../tempFiles';
import { engineSource, type EngineFile, type FileResult, type Route, type RouteContext, type StepAnswer } from '../types';
import { magickLocal } from './magick/route';

const JPEG = new Set(['jpg', 'jpeg', 'jfif']);

/** Whether the step's file is a JPEG on disk whose four components have no Adobe marker. */
export async function isPlainCmykJpeg(file: EngineFile): Promise<boolean> {
  if (!JPEG.has(file.format) || !file.path) return false;
  return (await plainCmykJpegAt(file.path)) !== null;
}

/** Runs `convert` on the PNG ImageMagick makes of the step's file; the result keeps the file's own name. */
export async function throughMagickPng(
  { file, target, onLog }: Pick<RouteContext, 'file' | 'target' | 'onLog'>,
  convert: (png: EngineFile) => Promise<StepAnswer>,
): Promise<FileResult> {
  const png = await magickLocal({ file, target: 'png', onLog, args: [] });
  try {
    const made = (await convert(engineSource({ name: `${fileStem(file.name)}.png`, path: png.tempFilePath }))) as FileResult;
    return { ...made, filename: outputFilenameFor(file.name, target) };
  } finally {
    await removeOwnedTempFile(png.tempFilePath).catch(() => undefined);
  }
}

/** The route, handed such a JPEG as ImageMagick's PNG and every other file as it is; `reader` names it in the log. */
export function readingCmykAsPng(route: Route, reader: string): Route {
  return async (context) => {
    if (!(await isPlainCmykJpeg(context.file))) return route(context);
    context.onLog(`CMYK JPEG without an Adobe marker: ImageMagick makes a PNG of it for ${reader}...`);
    return throughMagickPng(context, (png) => route({ ...context, file: png }));
  };
}
