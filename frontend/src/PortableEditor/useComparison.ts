// The two sides compared: how they are laid out and split, which one is heard, and their
// playback kept in step over the trim range.
import { useEffect, useRef, useState, type Dispatch } from 'react';
import { usePlaybackSync } from '../preview/usePlaybackSync';
import { comparisonLayout, paneOf } from '../preview/comparisonLayout';
import { afterView, audioChoices, beforeView } from '../preview/sideChoice';
import type { AfterState } from './editorFlow';
import type { EditMode, EditorAction, EditorState } from './editorState';
import type { PortableEditorProps } from './portableEditorProps';

/** What the comparison is told of the sides and the mode. */
export interface ComparedSides {
  mode: EditMode;
  /** The Before side shows only a sentence. */
  failed: boolean;
  sameAsSource: boolean;
  after: AfterState;
}

export function useComparison(props: PortableEditorProps, state: EditorState, dispatch: Dispatch<EditorAction>, sides: ComparedSides) {
  const { kind, target, trim } = props;
  const { after } = sides;
  const shownAs = beforeView(props.source);
  const outputAs = target ? afterView(props.source, target) : 'none';
  const offered = audioChoices(shownAs, outputAs);
  const [beforeAudio, setBeforeAudio] = useState<HTMLAudioElement | null>(null);
  const beforeRef = useRef<HTMLVideoElement | null>(null);
  const afterRef = useRef<HTMLVideoElement | null>(null);
  const heldRef = useRef<HTMLCanvasElement | null>(null);
  // Audio into audio plays both sides together, the Before side being the clock.
  const beforeAudioRef = useRef<HTMLAudioElement | null>(null);
  const afterAudioRef = useRef<HTMLAudioElement | null>(null);
  const pairedAudio = kind === 'audio' && offered.listen;
  const trimEnd = trim?.duration !== undefined ? trim.start + trim.duration : (state.duration ?? Number.POSITIVE_INFINITY);
  const sync = usePlaybackSync({
    enabled: kind === 'video' || pairedAudio,
    before: pairedAudio ? beforeAudioRef : beforeRef,
    after: pairedAudio ? afterAudioRef : afterRef,
    held: heldRef,
    trim: { start: trim?.start ?? 0, end: trimEnd },
    paired: !!target,
    output: sides.sameAsSource
      ? { stage: 'full', source: true, start: 0 }
      : after.output
        ? {
            stage: after.output.stage,
            source: !!after.output.sourcePreview,
            start: after.output.start ?? 0,
            timeline: { start: trim?.start ?? 0, end: trimEnd },
          }
        : null,
    stale: after.stale,
    loading: after.loading,
    error: !!after.error,
    onMovePosition: (seconds) => dispatch({ type: 'follow', seconds }),
  });
  /** Pauses playback and previews around where it stands (a new target or strength). */
  const hold = () => {
    sync.pause();
    if (beforeRef.current) dispatch({ type: 'seek', seconds: beforeRef.current.currentTime });
  };
  useEffect(() => {
    hold();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [target]);
  // The two sides as they are shown: a video into audio, or into a document, sits side by side,
  // and a Before side that shows only a sentence is no picture to compare over (the split would cut it).
  const layout = comparisonLayout(sides.failed ? 'other' : paneOf(shownAs), target ? paneOf(outputAs) : null, sides.mode);
  const refs = { before: beforeRef, after: afterRef, held: heldRef, beforeAudio: beforeAudioRef, afterAudio: afterAudioRef };
  return { shownAs, outputAs, offered, beforeAudio, setBeforeAudio, pairedAudio, sync, hold, layout, refs };
}
