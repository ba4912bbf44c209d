// Which files of a job the worker converts, and with what target and arguments.
import { targetFormat } from '../catalogue/targetFormat';
import { canCompress, compressArgs, supportsQuickEdit } from '../compression/presets';
import { gifEditArgs } from '../compression/gifEdit';
import { quickEditArgs } from '../compression/quickEdit';
import { extensionOf } from '../paths/paths';
import { findConversionPath } from '../planner/pathSearch';
import type { QuickEdit, QuickItem, QuickJob, SkippedFile } from './types';

/** The arguments of a crop or trim edit, or null when the edit is not of that kind. */
function editArgs(action: 'crop' | 'trim', edit: QuickEdit): string[] | null {
  if (action === 'crop' && 'crop' in edit) return quickEditArgs('crop', edit.crop);
  if (action === 'trim' && 'trim' in edit && !('gif' in edit)) return quickEditArgs('trim', edit.trim);
  return null;
}

export function planQuickJob(job: QuickJob): { items: QuickItem[]; skipped: SkippedFile[] } {
  const items: QuickItem[] = [];
  const skipped: SkippedFile[] = [];
  const action = job.action;
  for (const path of job.files) {
    const inputFormat = extensionOf(path);
    if (action.action === 'compress') {
      const args =
        action.compressionArgs?.[path] ?? (canCompress(inputFormat) ? compressArgs(inputFormat, action.preset, action.strength) : undefined);
      if (canCompress(inputFormat) && args) items.push({ path, inputFormat, target: inputFormat, compress: true, needsEdit: false, extraArgs: args });
      else skipped.push({ path, reason: 'not-compressible' });
    } else if (action.action === 'crop' || action.action === 'trim') {
      if (supportsQuickEdit(inputFormat, action.action)) {
        // Without a confirmed edit the item waits for the editor; converting it fails.
        const edit = action.edits?.[path] ?? action.edit;
        const args = edit ? editArgs(action.action, edit) : null;
        items.push({ path, inputFormat, target: inputFormat, compress: false, needsEdit: args === null, extraArgs: args ?? [] });
      } else skipped.push({ path, reason: 'unsupported' });
    } else if (action.action === 'convert') {
      const target = targetFormat(action.format);
      const found = inputFormat ? findConversionPath(inputFormat, target) : null;
      if (found && found.length > 0) {
        const base = action.extraArgs?.[path] ?? [];
        const edit = action.edits?.[path] ?? action.edit;
        const extraArgs = target === 'gif' && edit && 'gif' in edit ? gifEditArgs(base, edit) : base;
        items.push({ path, inputFormat, target, compress: false, needsEdit: false, extraArgs });
      } else skipped.push({ path, reason: 'unsupported' });
    }
  }
  return { items, skipped };
}

/** The extension a reservation asks for: every "epub…" target saves as "epub". */
export function reservedExtension(target: string): string {
  return target.startsWith('epub') ? 'epub' : target;
}
