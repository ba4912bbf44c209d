// The editor's state and effects, joined for its view: the Before side's source and frame, the
// live preview or the last run's result on the After side, playback kept in step, and the edits.
import { useEffect, useImperativeHandle, useRef, useState } from 'react';
import { useLanguage } from '../ThemeChanger';
import { convertFileSrc } from '../shell/api';
import { callCommand } from '../shell/commands';
import { insideShell } from '../shell/invoke';
import type { EditMode } from './editorState';
import { fitCropToFrame } from './frameFit';
import type { PortableEditorProps } from './portableEditorProps';
import { useFinalOutput } from './useFinalOutput';
import { compressionStrengthArgs, describeCompressionControl, stripCompressionArgs } from '../compression/strength';
import { isLosslessPassThrough } from '../tools/passThrough';
import { useLivePreview } from '../preview/useLivePreview';
import { useMediaSource } from '../preview/useMediaSource';
import { usePlaybackSync } from '../preview/usePlaybackSync';
import { comparisonLayout, DEFAULT_SPLIT, paneOf } from '../preview/comparisonLayout';
import type { AudioView } from '../preview/audio/drawing';
import { svgSafeToShow } from '../preview/svgEntities';
import { afterView, audioChoices, beforeView } from '../preview/sideChoice';
import { afterState } from './editorFlow';
import { beforeImageAddress } from '../preview/raster/decode';
import { beforeSourceUrl, sourceHoldsVideo } from './editorRunner';
import { EngineError } from '../engine/errors';
import { sourcePictureSize } from '../engine/pictures/pixelBudget';
import { largestSvgPicture } from '../preview/svgPictures';

export type EditorScreen = ReturnType<typeof usePortableEditor>;

export function usePortableEditor(props: PortableEditorProps) {
  const { t } = useLanguage();
  const { path, kind, trim } = props;
  const [src, setSrc] = useState<string | null>(null);
  /** Why the Before side shows no picture, when the page must not decode it. */
  const [refused, setRefused] = useState<EngineError | null>(null);
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  // A box given to the whole batch shows as it applies to this file's frame.
  const crop = props.crop && size ? fitCropToFrame(props.crop, size) : props.crop;
  const [duration, setDuration] = useState<number | null>(null);
  const [ownMode, setOwnMode] = useState<EditMode>(null);
  const mode = props.mode !== undefined ? props.mode : ownMode;
  const setMode = (next: EditMode) => (props.onMode ? props.onMode(next) : setOwnMode(next));
  const [ratio, setRatio] = useState<number | null>(null);
  const target = props.target;
  const sameAsSource = !!target && isLosslessPassThrough(props.source, target, props.args);
  const control = target ? describeCompressionControl(target, { inputFormat: props.source, args: props.args, media: props.media }) : undefined;
  const temporal = kind === 'video' || kind === 'audio';
  const [position, setPosition] = useState<number | undefined>(undefined);
  const [split, setSplit] = useState(DEFAULT_SPLIT);
  const shownAs = beforeView(props.source);
  const outputAs = target ? afterView(props.source, target) : 'none';
  const offered = audioChoices(shownAs, outputAs);
  const [listen, setListen] = useState<'before' | 'after'>('after');
  const [audioView, setAudioView] = useState<AudioView>('Waveform');
  const [beforeAudio, setBeforeAudio] = useState<HTMLAudioElement | null>(null);
  const hasFinal = !!props.finalOutput && props.finalOutput.length > 0;
  const final = useFinalOutput(props.finalOutput);
  const waitingForLimit = props.limitKnown === false;
  const wanted = !!target && !!src && !props.disabled && !hasFinal && !sameAsSource && !waitingForLimit;
  const live = useLivePreview(
    target && wanted && (temporal ? duration !== null : kind === 'document' || size !== null)
      ? {
          file: props.file,
          path,
          source: props.source,
          format: target,
          args: props.args,
          temporal,
          duration: duration ?? undefined,
          large: props.large,
          position,
          limitBytes: props.limitBytes,
        }
      : null,
  );
  const after = afterState({ shown: hasFinal, ...final }, live, wanted);
  const before = useMediaSource(src);
  // A video the page cannot play: a codec it lacks, or no readable video at all.
  const [unreadable, setUnreadable] = useState(false);
  useEffect(() => {
    setUnreadable(false);
    if (!before.failed || kind !== 'video' || !insideShell()) return undefined;
    let gone = false;
    void sourceHoldsVideo(path).then((holds) => !gone && setUnreadable(holds === false));
    return () => {
      gone = true;
    };
  }, [before.failed, kind, path]);
  const beforeRef = useRef<HTMLVideoElement | null>(null);
  const afterRef = useRef<HTMLVideoElement | null>(null);
  const heldRef = useRef<HTMLCanvasElement | null>(null);
  // Audio into audio plays both sides together, the Before side being the clock.
  const beforeAudioRef = useRef<HTMLAudioElement | null>(null);
  const afterAudioRef = useRef<HTMLAudioElement | null>(null);
  const pairedAudio = kind === 'audio' && offered.listen;
  const trimEnd = trim?.duration !== undefined ? trim.start + trim.duration : (duration ?? Number.POSITIVE_INFINITY);
  const sync = usePlaybackSync({
    enabled: kind === 'video' || pairedAudio,
    before: pairedAudio ? beforeAudioRef : beforeRef,
    after: pairedAudio ? afterAudioRef : afterRef,
    held: heldRef,
    trim: { start: trim?.start ?? 0, end: trimEnd },
    paired: !!target,
    output: sameAsSource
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
    onMovePosition: (seconds) => setPosition((now) => (now !== undefined && Math.abs(now - seconds) < 0.5 ? now : seconds)),
  });
  // A new target pauses and previews around where playback stands.
  useEffect(() => {
    sync.pause();
    if (beforeRef.current) setPosition(beforeRef.current.currentTime);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [target]);
  // The two sides as they are shown: a video into audio, or into a document, sits side by side,
  // and a Before side that shows only a sentence is no picture to compare over (the split would cut it).
  const layout = comparisonLayout(before.failed ? 'other' : paneOf(shownAs), target ? paneOf(outputAs) : null, mode);
  const stopLive = live.stop;
  const pausePlayback = sync.pause;
  useImperativeHandle(
    props.handle,
    () => ({
      stop: () => {
        pausePlayback();
        return stopLive();
      },
    }),
    [stopLive, pausePlayback],
  );
  const strength = control ? (control.strength ?? control.defaultStrength ?? 0) : 0;
  const setStrength = (value: number) => {
    if (!control || !target) return;
    // A new strength pauses playback and previews around where it stands.
    pausePlayback();
    if (beforeRef.current) setPosition(beforeRef.current.currentTime);
    props.onArgs([...stripCompressionArgs(props.sharedArgs ?? props.args, target, control.audioOnly), ...compressionStrengthArgs(control, value)]);
  };

  useEffect(() => {
    let gone = false;
    setSrc(null);
    setSize(null);
    setDuration(null);
    setOwnMode(null);
    setRatio(null);
    if (!insideShell()) return undefined;
    setRefused(null);
    const access = {
      allow: (file: string) => callCommand('allow_portable_preview', { path: file }),
      url: convertFileSrc,
      svgSafe: svgSafeToShow,
      size: (file: string) => sourcePictureSize({ name: props.file.name, path: file }),
      svgPicture: largestSvgPicture,
    };
    let release = () => {};
    beforeSourceUrl(path, props.source, props.limitBytes, access, props.file.name)
      .then((url) => (url ? beforeImageAddress(url, props.source, props.limitBytes) : null))
      .then(
        (shown) => {
          if (gone) return shown?.release();
          if (shown) release = shown.release;
          setSrc(shown?.url ?? null);
        },
        (error: unknown) => {
          // A picture over the pixel budget says so where it would have been shown.
          if (error instanceof EngineError) return !gone && setRefused(error);
          // Without the file's URL there is simply no Before side; converting still works.
          console.error('Could not prepare the preview:', error);
        },
      );
    return () => {
      gone = true;
      release();
    };
  }, [path, props.source, props.limitBytes, props.file.name]);

  const frameSize = (video: HTMLVideoElement) => {
    if (video.videoWidth > 0 && video.videoHeight > 0) setSize({ width: video.videoWidth, height: video.videoHeight });
  };

  return {
    t,
    props,
    kind,
    target,
    mode,
    setMode,
    src,
    refused,
    before,
    failed: before.failed,
    unreadable,
    waitingForLimit,
    size,
    setSize,
    frameSize,
    crop,
    duration,
    setDuration,
    ratio,
    setRatio,
    control,
    sameAsSource,
    strength,
    setStrength,
    split,
    setSplit,
    shownAs,
    outputAs,
    offered,
    listen,
    setListen,
    audioView,
    setAudioView,
    beforeAudio,
    setBeforeAudio,
    hasFinal,
    live,
    after,
    layout,
    sync,
    pairedAudio,
    refs: { before: beforeRef, after: afterRef, held: heldRef, beforeAudio: beforeAudioRef, afterAudio: afterAudioRef },
  };
}
