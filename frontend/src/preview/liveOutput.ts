// One result of the live preview, what it owns, and which of a conversion's answers it shows.
import { textKey } from '../i18n/translate';
import { isFileResult, isMemoryResult, type ConversionResult, type JobOutcome } from '../engine/types';
import type { PreviewTimeline, StageName } from './stagePlan';

export const NO_ENTRYPOINT = textKey('The converted document has no preview entrypoint.');
export const CANNOT_PREVIEW = textKey('This output cannot be previewed here.');

export interface LiveOutput {
  /** What the After side shows. */
  src: string;
  stage: StageName;
  filename?: string;
  /** A converter-owned file this output removes when it goes. */
  tempFilePath?: string;
  /** A page URL this output made, revoked when it goes. */
  url?: string;
  /** A playable movie of a GIF output (converter-owned) and its URL. */
  playbackPath?: string;
  playbackSrc?: string;
  /** Files that came with the output (a document's images), released with it. */
  resources?: LiveOutput[];
  draft?: boolean;
  bytes?: number;
  estimatedBytes?: number;
  /** Seconds of the source where this output begins (time stages). */
  start?: number;
  position?: number;
  /** Pages of the source a page stage converted. */
  pages?: number;
  /** Seconds of output a time stage made. */
  previewDuration?: number;
  timeline?: PreviewTimeline;
  format?: string;
  /** The source itself stands in for a sample whose estimate outgrew it. */
  sourcePreview?: boolean;
}

export interface ReleaseEffects {
  revoke(url: string): void;
  remove(path: string): Promise<unknown>;
}

/** Lets go of everything an output owns, through its resources; a failed removal stops nothing. */
export function releaseOutput(output: LiveOutput, effects: ReleaseEffects): void {
  if (output.url) effects.revoke(output.url);
  for (const path of [output.tempFilePath, output.playbackPath]) {
    if (path) void effects.remove(path).catch(() => undefined);
  }
  for (const resource of output.resources ?? []) releaseOutput(resource, effects);
}

/**
 * The outputs kept loaded once `made` is shown: it and at most `retained` earlier ones, so the
 * element showing one can finish switching before its file goes; the rest are to be released.
 */
export function retainOutputs(shown: readonly LiveOutput[], made: LiveOutput, retained = 3): { kept: LiveOutput[]; released: LiveOutput[] } {
  const all = [made, ...shown.filter((o) => o !== made)];
  return { kept: all.slice(0, retained + 1), released: all.slice(retained + 1) };
}

type Member = ConversionResult & { bundleKind?: unknown; artifactRole?: unknown; referencedBy?: unknown };

const MARKDOWN_BUNDLE = 'markdown-asset-bundle';
const isPrimary = (m: Member) => m.artifactRole === 'primary';

export interface PickedOutput {
  primary: ConversionResult;
  /** Shown with the primary file (its images). */
  resources: ConversionResult[];
  /** Not shown: to be released at once. */
  unused: ConversionResult[];
}

/**
 * Which answer of a conversion the After side shows: a document bundle's primary file with the
 * rest as its resources; of several answers a Markdown asset bundle's primary file with the
 * files it references, else the first.
 */
export function pickPreviewOutput(outcome: JobOutcome): PickedOutput {
  let picked: PickedOutput;
  if (outcome.kind === 'single') {
    picked = { primary: outcome.output as ConversionResult, resources: [], unused: [] };
  } else if (outcome.kind === 'bundle') {
    const members = outcome.output.artifacts as Member[];
    const primary = members.length === 1 ? members[0] : members.find(isPrimary);
    if (!primary) throw new Error(NO_ENTRYPOINT);
    picked = { primary, resources: members.filter((m) => m !== primary), unused: [] };
  } else {
    const members = outcome.output as Member[];
    const primary = members.find((m) => m.bundleKind === MARKDOWN_BUNDLE && isPrimary(m)) ?? members[0];
    if (!primary) throw new Error(CANNOT_PREVIEW);
    const resources = primary.bundleKind === MARKDOWN_BUNDLE ? members.filter((m) => m !== primary && m.referencedBy === primary.filename) : [];
    picked = { primary, resources, unused: members.filter((m) => m !== primary && !resources.includes(m)) };
  }
  if (!isFileResult(picked.primary) && !isMemoryResult(picked.primary)) throw new Error(CANNOT_PREVIEW);
  return picked;
}

/** A conversion answer as an output that owns its file or URL. */
export function ownedOutput(result: ConversionResult, stage: StageName): LiveOutput {
  if (isFileResult(result)) return { src: '', stage, filename: result.filename, tempFilePath: result.tempFilePath };
  return { src: result.url, stage, filename: result.filename, url: result.url.startsWith('blob:') ? result.url : undefined };
}
