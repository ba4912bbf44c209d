// The engine's own options in an FFmpeg argument list: a trim edit, keeping an animation and the
// preview's start. They are taken out before the plan and never reach FFmpeg as written.
import { speedSegments, type TrimEdit } from '../../../compression/trimEdit';
import { textKey } from '../../../i18n/translate';
import { EngineError } from '../../errors';

export const INVALID_PREVIEW_START = textKey('Invalid preview start time');

export interface Pseudo {
  args: string[];
  trimEdit?: TrimEdit;
  preserveAnimation: boolean;
  previewStart?: number;
}

/** Takes the engine's own options out of the list and checks them. */
export function takePseudoArgs(argsIn: readonly string[]): Pseudo {
  const args: string[] = [];
  const pseudo: Pseudo = { args, preserveAnimation: false };
  for (let i = 0; i < argsIn.length; i += 1) {
    const arg = argsIn[i]!;
    if (arg === '-vxl-trim-edit') {
      const edit = JSON.parse(argsIn[i + 1] ?? 'null') as TrimEdit;
      speedSegments(edit);
      pseudo.trimEdit = edit;
      i += 1;
    } else if (arg === '-vxl-preserve-animation') {
      pseudo.preserveAnimation = true;
    } else if (arg === '-vxl-preview-start') {
      const start = Number(argsIn[i + 1]);
      if (argsIn[i + 1] === undefined || argsIn[i + 1]!.trim() === '' || !Number.isFinite(start) || start < 0)
        throw new EngineError(INVALID_PREVIEW_START);
      pseudo.previewStart = start;
      i += 1;
    } else {
      args.push(arg);
    }
  }
  return pseudo;
}

/** "-ss" at the preview start, before the first input (before the output for MPEG transport streams). */
export function withPreviewStart(command: readonly string[], start: number | undefined, source: string): string[] {
  if (start === undefined) return [...command];
  const out = [...command];
  const at = ['ts', 'mts', 'm2ts'].includes(source) ? out.length - 1 : out.indexOf('-i');
  out.splice(Math.max(0, at), 0, '-ss', String(start));
  return out;
}
