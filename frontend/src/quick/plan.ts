// Which files of a job the worker converts, and with what target and arguments.
import { canCompress, compressArgs, supportsQuickEdit } from '../compression/presets';
import { extensionOf } from '../paths/paths';
import { findConversionPath } from '../planner/pathSearch';
import type { QuickItem, QuickJob, SkippedFile } from './types';

export function planQuickJob(job: QuickJob): { items: QuickItem[]; skipped: SkippedFile[] } {
  const items: QuickItem[] = [];
  const skipped: SkippedFile[] = [];
  const action = job.action;
  for (const path of job.files) {
    const inputFormat = extensionOf(path).toLowerCase();
    if (action.action === 'compress') {
      const args =
        action.compressionArgs?.[path] ?? (canCompress(inputFormat) ? compressArgs(inputFormat, action.preset, action.strength) : undefined);
      if (canCompress(inputFormat) && args) items.push({ path, inputFormat, target: inputFormat, compress: true, needsEdit: false, extraArgs: args });
      else skipped.push({ path, reason: 'not-compressible' });
    } else if (action.action === 'crop' || action.action === 'trim') {
      // The editor that confirms a crop or a trim is not part of this worker yet.
      if (supportsQuickEdit(inputFormat, action.action))
        items.push({ path, inputFormat, target: inputFormat, compress: false, needsEdit: true, extraArgs: [] });
      else skipped.push({ path, reason: 'unsupported' });
    } else if (action.action === 'convert') {
      const found = inputFormat ? findConversionPath(inputFormat, action.format) : null;
      if (found && found.length > 0)
        items.push({ path, inputFormat, target: action.format, compress: false, needsEdit: false, extraArgs: action.extraArgs?.[path] ?? [] });
      else skipped.push({ path, reason: 'unsupported' });
    }
  }
  return { items, skipped };
}

/** The extension a reservation asks for: every "epub…" target saves as "epub". */
export function reservedExtension(target: string): string {
  return target.startsWith('epub') ? 'epub' : target;
}
