// The argument list the editor previews a file with: what that file converts with in the run
// (the shared list, the defaults of its own pair in a mixed batch, the subtitle switch and its
// own crop), so the After side of any file of a batch shows its own result.
import type { FormatId } from '../catalogue/types';
import { buildFileConversionArgs, type CropRect } from '../engine/fileArgs';
import { defaultArgsFor } from '../settings/table';

export function editorArgsFor(
  file: { name: string },
  target: FormatId,
  shared: readonly string[],
  options: { crop: CropRect | undefined; mixed: boolean; includeTimestamps: boolean },
): string[] {
  return buildFileConversionArgs(file, target, {
    extraArgs: shared,
    isMixedBatch: options.mixed,
    defaultArgsFor,
    includeSubtitleTimestamps: options.includeTimestamps,
    // As in the run: a file without a crop of its own keeps whatever the shared list holds.
    crop: options.crop,
  });
}
