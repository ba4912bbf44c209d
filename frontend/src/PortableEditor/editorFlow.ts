// The editor's decisions as plain data: what its After side shows, the badge over it, and which
// sentence stands where a side cannot show its file.
import { textKey } from '../i18n/translate';
import type { LiveOutput } from '../preview/liveOutput';
import { badgeSize } from '../preview/stagePlan';

export const EDITOR_TEXTS = {
  failed: textKey('Preview update failed'),
  updating: textKey('Updating preview…'),
  sample: textKey('Sample preview'),
  draft: textKey('Draft preview'),
  estimated: textKey('estimated'),
  sameAsSource: textKey('Same as source'),
  videoCodec: textKey('This video codec cannot be played here. You can still convert the file.'),
  // When converting it failed as well, nothing is promised.
  videoNotPlayable: textKey('This video codec cannot be played here.'),
  // FFmpeg finds no video in it either: the codec is not what is missing.
  videoUnreadable: textKey('This file cannot be read as a video: it is damaged, or it is not a video.'),
  notShown: textKey('This format cannot be displayed by this browser.'),
  defaultStrength: textKey('Default'),
  reset: textKey('Reset'),
};

/** What the After side shows and how it stands. */
export interface AfterState {
  output: LiveOutput | null;
  stale: boolean;
  loading: boolean;
  error: string | null;
}

/**
 * The After side: the finished result when there is one, else the live preview. A failure
 * belongs to a preview asked for: none is while converting or while the source is the output.
 */
export function afterState(
  final: { shown: boolean; output: LiveOutput | null; error: string | null },
  live: { output: LiveOutput | null; stale: boolean; loading: boolean; error: string | null },
  wanted: boolean,
): AfterState {
  if (final.shown) return { output: final.output, stale: false, loading: !final.output && !final.error, error: final.error };
  return { output: live.output, stale: live.stale, loading: live.loading, error: wanted ? live.error : null };
}

/** The size or stage the After side's badge adds to its name. */
export function afterBadge(
  output: LiveOutput | null,
  stale: boolean,
  sourceBytes: number | undefined,
  sameAsSource: boolean,
  t: (text: string) => string,
): string {
  const T = EDITOR_TEXTS;
  if (sameAsSource) return sourceBytes !== undefined ? badgeSize(sourceBytes) : t(T.sameAsSource);
  if (!output || stale) return stale ? t(T.updating) : '';
  if (output.draft) return t(T.draft);
  if (output.stage === 'pages') return t(T.sample);
  if (output.stage === 'sample')
    return output.estimatedBytes !== undefined ? `~${badgeSize(output.estimatedBytes)} · ${t(T.estimated)}` : t(T.sample);
  if (output.stage !== 'full')
    return output.estimatedBytes !== undefined ? `~${badgeSize(output.estimatedBytes)} · ${t(T.estimated)}` : t(T.updating);
  return output.bytes !== undefined ? badgeSize(output.bytes) : '';
}

/**
 * The sentence the Before side shows when it cannot show its file; `unreadable` when FFmpeg
 * found no video in it.
 */
export function beforeFailure(kind: 'video' | 'image' | 'audio' | 'document', afterFailed: boolean, unreadable = false): string {
  if (kind === 'video') return unreadable ? EDITOR_TEXTS.videoUnreadable : afterFailed ? EDITOR_TEXTS.videoNotPlayable : EDITOR_TEXTS.videoCodec;
  return kind === 'image' ? EDITOR_TEXTS.notShown : EDITOR_TEXTS.failed;
}

/** The compression slider's reset button: what pressing it would return to, or Reset. */
export function strengthResetText(sameAsSource: boolean, control: { usingDefault: boolean; sourceDefault: boolean }): string {
  if (sameAsSource || (control.usingDefault && control.sourceDefault)) return EDITOR_TEXTS.sameAsSource;
  return control.usingDefault ? EDITOR_TEXTS.defaultStrength : EDITOR_TEXTS.reset;
}
