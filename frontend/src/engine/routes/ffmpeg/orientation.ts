// FFmpeg's TIFF decoder hands over the pixels as stored and leaves the orientation tag unread,
// so a TIFF shown turned would come out lying on its side: the tag is read before the plan, whose
// step turns the picture upright with the filter that matches it, first in the video filter chain.
import { fs } from '../../../shell/components';
import { failureText } from '../../errors';
import { assertFileWithinMemoryLimit } from '../../memoryGuard';
import { tiffOrientation } from '../../pictures/imageTypes';
import { prependVideoFilter } from './argList';

const TAGGED_SOURCES: ReadonlySet<string> = new Set(['tif', 'tiff']);

// transpose=0 swaps rows and columns, 1 turns a quarter right, 2 a quarter left, 3 swaps them
// across the other diagonal.
const UPRIGHT: Readonly<Record<number, string>> = {
  2: 'hflip',
  3: 'hflip,vflip',
  4: 'vflip',
  5: 'transpose=0',
  6: 'transpose=1',
  7: 'transpose=3',
  8: 'transpose=2',
};

/** The arguments with the filter that shows a picture of this orientation tag upright. */
export function uprightArgs(args: readonly string[], orientation: number): string[] {
  const filter = UPRIGHT[orientation];
  return filter ? prependVideoFilter(args, filter) : [...args];
}

/** A TIFF source's orientation tag, or why it could not be read; nothing for other sources. */
export async function readTiffOrientation(source: string, input: string): Promise<{ orientation?: number; orientationError?: string }> {
  if (!TAGGED_SOURCES.has(source)) return {};
  try {
    await assertFileWithinMemoryLimit({ path: input });
    return { orientation: tiffOrientation(await fs.readFile(input)) };
  } catch (error) {
    return { orientationError: failureText(error) };
  }
}
