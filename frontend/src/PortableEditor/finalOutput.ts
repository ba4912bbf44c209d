// Which results of the last run belong to the file the editor shows. A run answers one flat
// list in the order of its records (a record may make several files, a failed one none), and
// saving keeps that order, so each result's record is known by position.
import { isFileResult, type ConversionResult, type JobOutcome } from '../engine/types';
import { pickPreviewOutput, type LiveOutput } from '../preview/liveOutput';

/** The record of each result, in order, from how many results every record made. */
export function resultOwners(counts: readonly number[]): number[] {
  return counts.flatMap((count, record) => Array.from({ length: count }, () => record));
}

/** The results record `index` made; none when the list and its owners no longer line up. */
export function resultsOfRecord(results: readonly ConversionResult[], owners: readonly number[], index: number): ConversionResult[] {
  if (owners.length !== results.length) return [];
  return results.filter((_, i) => owners[i] === index);
}

/** One record's results as the conversion answered them, for choosing which one to show. */
export function recordOutcome(members: readonly ConversionResult[]): JobOutcome | null {
  if (members.length === 0) return null;
  if (members.length === 1) return { kind: 'single', output: members[0]! };
  // A document with its media files names its entry file; a Markdown bundle does so too but is
  // picked among several answers by its kind.
  const documentBundle = members.some((m) => m.artifactRole === 'primary' && m.bundleKind !== 'markdown-asset-bundle');
  if (documentBundle) return { kind: 'bundle', output: { filename: members[0]!.filename, artifacts: [...members] } };
  return { kind: 'multiple', output: [...members] };
}

export interface FinalOutputEffects {
  /** Lets the window load a file on disk and answers its URL. */
  admit(path: string): Promise<string>;
  size(path: string): Promise<number | undefined>;
}

/**
 * A record's results as the After side shows them: the one a preview would pick, with the files
 * it refers to. The run owns these files and saving moves them, so the output claims none of
 * them (nothing of it is released when the editor lets it go).
 */
export async function finalOutputOf(members: readonly ConversionResult[], effects: FinalOutputEffects): Promise<LiveOutput | null> {
  const outcome = recordOutcome(members);
  if (!outcome) return null;
  const { primary, resources } = pickPreviewOutput(outcome);
  const shown = async (result: ConversionResult): Promise<LiveOutput> => {
    if (isFileResult(result)) {
      const [src, bytes] = await Promise.all([effects.admit(result.tempFilePath), effects.size(result.tempFilePath)]);
      return { src, stage: 'full', filename: result.filename, bytes };
    }
    const blob = result.blob instanceof Blob ? result.blob : undefined;
    return { src: result.url, stage: 'full', filename: result.filename, bytes: blob?.size };
  };
  const [output, ...rest] = await Promise.all([primary, ...resources].map(shown));
  return { ...output!, ...(rest.length > 0 ? { resources: rest } : {}) };
}
