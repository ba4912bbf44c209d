// Where the editor's Before side reads its file from, once the program lets the page show it,
// and what FFmpeg finds in a file the page could not play.
import { readSourceMediaInfo } from '../compression/sourceDefaults';
import { manualToolPath } from '../engine/toolLocation';
import { overPixelBudget, pixelBudgetError } from '../engine/pictures/pixelBudget';
import type { PictureSize } from '../engine/pictures/pictureSize';

export interface SourceAccess {
  /** Lets the page read the file at `path`. */
  allow(path: string): Promise<unknown>;
  /** The page's URL for the file at `path`. */
  url(path: string): string;
  /** Whether an SVG at `url` can be shown within the memory limit. */
  svgSafe(url: string, limitBytes: number): Promise<boolean>;
  /** The size the file's header declares, when it declares one. */
  size(path: string): Promise<PictureSize | undefined>;
  /** The largest picture an SVG at `url` carries inside itself. */
  svgPicture(url: string, limitBytes: number): Promise<PictureSize | undefined>;
}

/**
 * The URL the Before side shows the file from; null for an SVG the page must not show. Fails with
 * the pixel budget's sentence for a picture (or one inside an SVG) the web view would have to
 * decode past the budget.
 */
export async function beforeSourceUrl(path: string, source: string, limitBytes: number, access: SourceAccess, name: string): Promise<string | null> {
  await access.allow(path);
  const size = await access.size(path);
  if (size && overPixelBudget(size)) throw pixelBudgetError(size, name);
  const url = access.url(path);
  if (!/^svgz?$/i.test(source)) return url;
  if (!(await access.svgSafe(url, limitBytes))) return null;
  const inner = await access.svgPicture(url, limitBytes);
  if (inner && overPixelBudget(inner)) throw pixelBudgetError(inner, name, true);
  return url;
}

/**
 * Whether FFmpeg finds a video stream in the file (a cover picture is none): a file the page
 * cannot play is then only in a codec the page lacks. Undefined when FFmpeg cannot be asked.
 */
export async function sourceHoldsVideo(path: string): Promise<boolean | undefined> {
  try {
    const info = await readSourceMediaInfo(path, { customPath: await manualToolPath('ffmpeg_install_location') });
    return info.codec !== undefined;
  } catch {
    return undefined;
  }
}
