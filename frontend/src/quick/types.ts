// The right-click worker's records: the job the native side hands over, the planned items and
// what became of each.
export type QuickAction =
  | { action: 'convert'; format: string; extraArgs?: Record<string, string[]> }
  | { action: 'compress'; preset: string; strength?: number; compressionArgs?: Record<string, string[]> }
  | { action: 'crop' }
  | { action: 'trim' }
  | { action: 'open' };

export interface QuickJob {
  id: string;
  action: QuickAction;
  files: string[];
}

export interface QuickItem {
  path: string;
  inputFormat: string;
  target: string;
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
