// What the After side shows of its output: the address and the view it is drawn in, the
// resources a document refers to, and when the output counts as taken up.
import { useEffect, useMemo, useState } from 'react';
import { useLanguage } from '../ThemeChanger';
import type { LiveOutput } from '../preview/useLivePreview';
import { useMediaSource } from '../preview/useMediaSource';
import type { SideView } from '../preview/sideChoice';
import { afterBadge } from './editorFlow';

/** What the After side is handed of the output it shows. */
export interface AfterOutput {
  kind: SideView;
  sourceSrc: string | null;
  sourceBytes: number | undefined;
  output: LiveOutput | null;
  stale: boolean;
  loading: boolean;
  /** The element has taken the output up (loaded it, or failed to): those before it may go. */
  onShown?: (output: LiveOutput) => void;
}

export function useAfterView(props: AfterOutput) {
  const { t } = useLanguage();
  const [afterAudio, setAfterAudio] = useState<HTMLAudioElement | null>(null);
  // A GIF's playback movie plays in step with the Before side; a draft is a still of page 1.
  const movie = props.sourceSrc === null ? props.output?.playbackSrc : undefined;
  const media = useMediaSource(props.sourceSrc ?? movie ?? props.output?.src ?? null);
  const src = media.src;
  const draft = props.sourceSrc === null && !!props.output?.draft;
  const kind: SideView = draft ? 'image' : movie ? 'video' : props.kind;
  const resources = useMemo(
    () => new Map((props.output?.resources ?? []).filter((r) => r.filename).map((r) => [r.filename!, r.src] as const)),
    [props.output],
  );
  const unplayable = media.failed;
  // Showing the source itself acknowledges no output of the live preview.
  const output = props.sourceSrc === null ? props.output : null;
  const { onShown } = props;
  const shown = () => output && onShown?.(output);
  const failedToShow = () => {
    media.onError();
    shown();
  };
  // Views that load on their own, without an event here, have taken the output once drawn.
  const selfLoading = kind === 'animation' || kind === 'document' || kind === 'pdf' || kind === 'none';
  useEffect(() => {
    if (output && selfLoading) onShown?.(output);
  }, [output, selfLoading, onShown]);
  const badge = afterBadge(props.output, props.loading && props.stale, props.sourceBytes, props.sourceSrc !== null, t);
  const stage = props.sourceSrc !== null ? 'full' : (props.output?.stage ?? '');
  return { src, kind, resources, unplayable, shown, failedToShow, badge, stage, afterAudio, setAfterAudio };
}
