// The right-click worker's records: the job the native side hands over, the planned items and
// what became of each.
import type { TargetFormat } from '../catalogue/targetFormat';
import type { CropRect } from '../compression/quickEdit';
import type { TrimEdit } from '../compression/trimEdit';

/** One file's edit as the editor hands it back: a crop, a trim, or a GIF's clip and look. */
export type QuickEdit = { crop: CropRect } | { trim: TrimEdit } | { gif: { frameRate: number; width: string }; trim: { start: number; end: number } };

/** What the editor adds to an action once the user confirmed it. */
export interface EditorAdditions {
  strength?: number;
  compressionArgs?: Record<string, string[]>;
  edits?: Record<string, QuickEdit>;
  edit?: QuickEdit;
}

export type QuickAction =
  | ({ action: 'convert'; format: string; extraArgs?: Record<string, string[]> } & EditorAdditions)
  | ({ action: 'compress'; preset: string } & EditorAdditions)
  | ({ action: 'crop' } & EditorAdditions)
  | ({ action: 'trim' } & EditorAdditions)
  | { action: 'open' };

export interface QuickJob {
  id: string;
  action: QuickAction;
  files: string[];
}

export interface QuickItem {
  path: string;
  inputFormat: string;
  target: TargetFormat;
  compress: boolean;
  needsEdit: boolean;
  extraArgs: string[];
}

export interface SkippedFile {
  path: string;
  reason: 'not-compressible' | 'unsupported';
}

export interface Sizes {
  before: number;
  after: number;
}

export type ItemResult =
  | { path: string; status: 'done'; savedPaths: string[]; folder: string | null; sizes: Sizes | null }
  | { path: string; status: 'already-small'; sizes: Sizes | null }
  | { path: string; status: 'failed'; error: string };

export interface RunOutcome {
  produced: boolean;
  cancelled: boolean;
  results: ItemResult[];
}
