// Crops per file of a batch, and when the main window must ask whether a crop applies to the
// other files before it moves on. Plain data, keyed by whatever stands for a file (the record).
import type { CropRect } from '../engine/fileArgs';
import type { EditMode } from '../PortableEditor/editorState';

export type { EditMode };

/** What the user asked for while a crop might still need its scope settled. */
export type ScopeAction =
  { kind: 'select'; index: number } | { kind: 'mode'; mode: EditMode; compare?: boolean } | { kind: 'back' } | { kind: 'convert' };

export interface CropScope<K> {
  crops: ReadonlyMap<K, CropRect>;
  /** The file cropped last whose crop has not yet been kept to it or spread over the batch. */
  lastCropped: K | null;
  question: { record: K; crop: CropRect; action: ScopeAction } | null;
}

export const emptyScope = <K>(): CropScope<K> => ({ crops: new Map(), lastCropped: null, question: null });

const sameCrop = (a: CropRect | undefined, b: CropRect | null) =>
  a === undefined ? b === null : b !== null && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;

/** Stores a file's crop (none clears it); `changed` tells whether anything differs. */
export function storeCrop<K>(scope: CropScope<K>, record: K, crop: CropRect | null): { scope: CropScope<K>; changed: boolean } {
  if (sameCrop(scope.crops.get(record), crop)) return { scope, changed: false };
  const crops = new Map(scope.crops);
  if (crop) crops.set(record, { ...crop });
  else crops.delete(record);
  return { scope: { ...scope, crops, lastCropped: record }, changed: true };
}

/**
 * Either lets the action through at once, or (in a batch, while the file cropped last still has
 * its crop) holds it behind the question.
 */
export function requestAction<K>(scope: CropScope<K>, action: ScopeAction, batch: boolean): { scope: CropScope<K>; proceed: ScopeAction | null } {
  const record = scope.lastCropped;
  const crop = record === null ? undefined : scope.crops.get(record);
  if (!batch || record === null || crop === undefined) return { scope, proceed: action };
  return { scope: { ...scope, question: { record, crop, action } }, proceed: null };
}

export type ScopeAnswer = 'keep-editing' | 'batch' | 'only';

/** The answer to the question: the held action goes on unless the user keeps editing. */
export function answerQuestion<K>(
  scope: CropScope<K>,
  answer: ScopeAnswer,
  records: readonly K[],
  canCrop: (record: K) => boolean,
): { scope: CropScope<K>; proceed: ScopeAction | null } {
  const question = scope.question;
  if (!question) return { scope, proceed: null };
  if (answer === 'keep-editing') return { scope: { ...scope, question: null }, proceed: null };
  const crops = new Map(scope.crops);
  if (answer === 'batch') for (const record of records) if (canCrop(record)) crops.set(record, { ...question.crop });
  return { scope: { crops, lastCropped: null, question: null }, proceed: question.action };
}

/** A new list keeps the crops of the files still in it, and nothing else. */
export function keepListed<K>(scope: CropScope<K>, records: readonly K[]): CropScope<K> {
  const listed = new Set(records);
  const crops = new Map([...scope.crops].filter(([record]) => listed.has(record)));
  const lastCropped = scope.lastCropped !== null && listed.has(scope.lastCropped) ? scope.lastCropped : null;
  return { crops, lastCropped, question: null };
}

/** The crop each file converts with: only where its conversion can crop at all. */
export function cropsForRun<K>(scope: CropScope<K>, records: readonly K[], canCrop: (record: K) => boolean): (CropRect | undefined)[] {
  return records.map((record) => (canCrop(record) ? scope.crops.get(record) : undefined));
}

/** Which file the editor shows and in which mode. */
export interface EditorView {
  compare: boolean;
  selected: number;
  mode: EditMode;
}

export const initialView: EditorView = { compare: false, selected: 0, mode: null };

/** The view after an action that went through (converting leaves it as it is). */
export function performAction(view: EditorView, action: ScopeAction, count: number): EditorView {
  switch (action.kind) {
    case 'select':
      return count > 0 ? { ...view, selected: Math.min(count - 1, Math.max(0, action.index)) } : view;
    case 'mode':
      return { ...view, mode: action.mode, compare: action.compare ?? view.compare };
    case 'back':
      return { ...view, compare: false, mode: null };
    case 'convert':
      return view;
  }
}
