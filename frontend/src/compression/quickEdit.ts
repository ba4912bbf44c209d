// Crop and trim choices of the editors turned into tool arguments.
import { textKey } from '../i18n/translate';
import { INVALID_TRIM, isFullTrimEdit, trimFromArgs, trimToArgs, type TrimEdit } from './trimEdit';

export interface CropRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const INVALID_CROP = textKey('Choose a valid crop area');
export const UNKNOWN_EDIT = textKey('Unknown edit action');

const whole = (n: unknown): n is number => typeof n === 'number' && Number.isInteger(n);

export function quickEditArgs(action: string, edit: CropRect | TrimEdit): string[] {
  if (action === 'crop') {
    const { x, y, width, height } = edit as CropRect;
    if (!whole(x) || !whole(y) || !whole(width) || !whole(height) || x < 0 || y < 0 || width < 1 || height < 1) throw new Error(INVALID_CROP);
    return ['-vf', `crop=${width}:${height}:${x}:${y}`];
  }
  if (action === 'trim') {
    const trim = edit as TrimEdit;
    const { start, end } = trim;
    if (!Number.isFinite(start) || !Number.isFinite(end) || start < 0 || start >= end) throw new Error(INVALID_TRIM);
    if (isFullTrimEdit(trim)) return trimToArgs([], trim);
    return ['-ss', String(start), '-t', String(Number((end - start).toFixed(6)))];
  }
  throw new Error(UNKNOWN_EDIT);
}

export interface EditorState {
  crop?: CropRect;
  trim?: Partial<TrimEdit> & { start: number; end?: number };
}

export function editorStateFromArgs(input: { args: readonly string[]; crop?: CropRect | null; canTrim?: boolean }, duration?: number): EditorState {
  const state: EditorState = {};
  if (input.crop) state.crop = input.crop;
  if (input.canTrim) {
    const found = trimFromArgs(input.args, duration);
    if (found) {
      const trim: EditorState['trim'] = { start: found.start, end: found.end };
      if (found.removed || found.cuts || found.speeds)
        Object.assign(trim, { removed: found.removed ?? [], cuts: found.cuts ?? [], speeds: found.speeds ?? [] });
      state.trim = trim;
    }
  }
  return state;
}
