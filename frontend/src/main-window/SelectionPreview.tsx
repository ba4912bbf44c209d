// The first file as it goes in, with the crop box fields and the trim range that shape it.
import { useEffect, useImperativeHandle, useMemo, useRef, useState, type MutableRefObject, type Ref } from 'react';
import { useLanguage } from '../ThemeChanger';
import { textKey } from '../i18n/translate';
import type { CropRect } from '../engine/fileArgs';
import { convertFileSrc } from '../shell/api';
import { callCommand } from '../shell/commands';
import { insideShell } from '../shell/invoke';
import { CropOverlay } from '../preview/crop/CropOverlay';
import { CropControls } from '../preview/crop/CropControls';
import type { EditMode } from './cropScope';
import { fitCropToFrame } from './frameFit';
import type { Trim } from './useConversionSettings';
import type { ConversionResult, EngineFile } from '../engine/types';
import { useFinalOutput } from './useFinalOutput';
import { compressionStrengthArgs, DEFAULT_STRENGTH, describeCompressionControl, stripCompressionArgs } from '../compression/strength';
import { isLosslessPassThrough } from '../tools/passThrough';
import type { SourceMediaInfo } from '../compression/sourceHeaders';
import { badgeSize } from '../preview/stagePlan';
import { useLivePreview, type LiveOutput } from '../preview/useLivePreview';
import { TrimTimeline } from '../preview/trim/TrimTimeline';
import { useMediaSource } from '../preview/useMediaSource';
import { usePlaybackSync } from '../preview/usePlaybackSync';
import { afterClip, comparisonLayout, DEFAULT_SPLIT, gripLeft } from '../preview/comparisonLayout';

// The Before side's media element, which the trim timeline plays, seeks and follows.
const beforeMedia = () => document.querySelector<HTMLMediaElement>('[data-testid="preview-media"]');
import { AnimatedImagePlayer } from '../preview/animation/AnimatedImagePlayer';
import { AudioAnalysisView } from '../preview/audio/AudioAnalysisView';
import { AUDIO_VIEWS, type AudioView } from '../preview/audio/drawing';
import { DocumentPreview } from '../preview/document/DocumentPreview';
import { svgSafeToShow } from '../preview/svgEntities';
import { beforeImageAddress } from '../preview/raster/decode';
import { AFTER_PDF_TITLE, afterView, AUDIO_VIEW, audioChoices, beforeView, CONVERT_TO_VIEW, LISTEN_TO, type SideView } from '../preview/sideChoice';

const T = {
  crop: textKey('Crop'),
  trim: textKey('Trim'),
  doneCropping: textKey('Done cropping'),
  doneTrimming: textKey('Done trimming'),
  reset: textKey('Reset'),
  before: textKey('Before'),
  failed: textKey('Preview update failed'),
  videoCodec: textKey('This video codec cannot be played here. You can still convert the file.'),
  // When converting it failed as well, nothing is promised.
  videoNotPlayable: textKey('This video codec cannot be played here.'),
  notShown: textKey('This format cannot be displayed by this browser.'),
  after: textKey('After'),
  updating: textKey('Updating preview…'),
  sample: textKey('Sample preview'),
  draft: textKey('Draft preview'),
  estimated: textKey('estimated'),
  compression: textKey('Compression'),
  higherQuality: textKey('Higher quality'),
  smallerFile: textKey('Smaller file'),
  lossless: textKey('Lossless'),
  losslessThroughout: textKey('Lossless throughout'),
  sameAsSource: textKey('Same as source'),
  defaultStrength: textKey('Default'),
  cannotPlay: textKey('This output codec cannot be played here. You can still convert and save it.'),
  play: textKey('Play'),
  pause: textKey('Pause'),
  comparison: textKey('Before and after comparison'),
  remove: textKey('Remove file'),
};

/** What the converter may ask of the editor: Convert waits for `stop` before it starts. */
export interface PreviewHandle {
  stop(): Promise<void>;
}

export type { EditMode } from './cropScope';

export function SelectionPreview(props: {
  handle?: Ref<PreviewHandle>;
  file: EngineFile;
  target: string | undefined;
  source: string;
  args: string[];
  large: boolean;
  limitBytes: number;
  onArgs: (args: string[]) => void;
  /** The shared list a compression edit is written into, when `args` adds a file's own to it. */
  sharedArgs?: string[];
  path: string;
  kind: 'video' | 'image' | 'audio' | 'document';
  canCrop: boolean;
  canTrim: boolean;
  /** Whether the compression slider is offered (the crop and trim editors of right-click jobs have none). */
  canAdjust?: boolean;
  disabled: boolean;
  crop: CropRect | null;
  trim: Trim | null;
  onCrop: (crop: CropRect | null) => void;
  onTrim: (trim: Trim | null) => void;
  /** The mode when the host keeps it (a batch asks before a crop is left); else the editor does. */
  mode?: EditMode;
  onMode?: (mode: EditMode) => void;
  /** The shown file's place in the batch, handed to `onRemove`. */
  index?: number;
  /** Offers the close button "Remove file" when set. */
  onRemove?: (index: number) => void;
  /** What the source's header says of its streams: the compression control depends on it. */
  media?: SourceMediaInfo;
  /** What the last run made of this file: shown on the After side instead of a live preview. */
  finalOutput?: readonly ConversionResult[];
}) {
  const { t } = useLanguage();
  const { path, kind, trim } = props;
  const [src, setSrc] = useState<string | null>(null);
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
  const wanted = !!target && !!src && !props.disabled && !hasFinal && !sameAsSource;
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
  // The After side: the finished result when there is one, else the live preview. A failure
  // belongs to a preview asked for: none is while converting or while the source is the output.
  const after = hasFinal
    ? { output: final.output, stale: false, loading: !final.output && !final.error, error: final.error }
    : { output: live.output, stale: live.stale, loading: live.loading, error: wanted ? live.error : null };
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
  const layout = comparisonLayout(kind, target ? kind : null, mode);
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
    const svg = /^svgz?$/i.test(props.source);
    let release = () => {};
    callCommand('allow_portable_preview', { path })
      .then(async () => (!svg || (await svgSafeToShow(convertFileSrc(path), props.limitBytes)) ? convertFileSrc(path) : null))
      .then((url) => (url ? beforeImageAddress(url, props.source, props.limitBytes) : null))
      .then(
        (shown) => {
          if (gone) return shown?.release();
          if (shown) release = shown.release;
          setSrc(shown?.url ?? null);
        },
        // Without the file's URL there is simply no Before side; converting still works.
        (error: unknown) => console.error('Could not prepare the preview:', error),
      );
    return () => {
      gone = true;
      release();
    };
  }, [path, props.source, props.limitBytes]);

  const before = useMediaSource(src);
  const frameSize = (video: HTMLVideoElement) => {
    if (video.videoWidth > 0 && video.videoHeight > 0) setSize({ width: video.videoWidth, height: video.videoHeight });
  };
  const failed = before.failed;
  const mediaEvents = { onError: before.onError };

  return (
    <section
      className="flex min-h-0 flex-1 flex-col gap-2"
      data-portable-preview="true"
      data-mode={mode ?? 'compress'}
      data-temporal={kind === 'video' || kind === 'audio'}
      data-layout={layout}
    >
      <div className="relative flex min-h-0 flex-1 gap-2">
        <div className="relative flex min-h-0 flex-1 items-center justify-center overflow-hidden rounded-box bg-base-200">
          <span className={`badge badge-sm absolute top-2 z-10 ${layout === 'overlay' ? 'right-2' : 'left-2'}`}>{t(T.before)}</span>
          {failed && (
            <p className="break-words px-4 text-center text-sm">
              {t(kind === 'video' ? (after.error ? T.videoNotPlayable : T.videoCodec) : kind === 'image' ? T.notShown : T.failed)}
            </p>
          )}
          {before.src && !failed && kind === 'video' && (
            <video
              ref={beforeRef}
              data-testid="preview-media"
              className="absolute inset-0 h-full w-full object-contain"
              src={before.src}
              muted
              // Only what playback and seeking need: the web view would otherwise read the whole file ahead.
              preload="metadata"
              onLoadedMetadata={(event) => {
                frameSize(event.currentTarget);
                setDuration(event.currentTarget.duration);
              }}
              // The frame's size can come after the metadata (the program's media source
              // reports it with the first decoded frame).
              onLoadedData={(event) => frameSize(event.currentTarget)}
              onResize={(event) => frameSize(event.currentTarget)}
              {...mediaEvents}
            />
          )}
          {before.src && !failed && kind === 'audio' && (
            <div className="flex w-full flex-col items-center gap-2 px-2">
              <audio
                ref={(element) => {
                  beforeAudioRef.current = element;
                  setBeforeAudio(element);
                }}
                data-testid="preview-media"
                src={before.src}
                // Played together with the After side, the play button drives both.
                controls={!pairedAudio}
                muted={offered.listen && listen !== 'before'}
                onLoadedMetadata={(event) => setDuration(event.currentTarget.duration)}
                {...mediaEvents}
              />
              <AudioAnalysisView
                src={before.src}
                bytes={props.file.size}
                duration={duration ?? undefined}
                limitBytes={props.limitBytes}
                view={audioView}
                media={beforeAudio}
                testId="before-audio-view"
              />
            </div>
          )}
          {kind === 'document' && (
            <DocumentPreview url={src} file={props.file} format={props.source} limitBytes={props.limitBytes} testId="before-document" />
          )}
          {src && shownAs === 'animation' && (
            <AnimatedImagePlayer
              src={src}
              limitBytes={props.limitBytes}
              loop
              autoPlay
              testId="preview-media"
              className="absolute inset-0 h-full w-full object-contain"
              onPlayer={(player) => player && setSize({ width: player.width, height: player.height })}
            />
          )}
          {before.src && !failed && kind === 'image' && shownAs !== 'animation' && (
            <img
              data-testid="preview-media"
              className="absolute inset-0 h-full w-full object-contain"
              src={before.src}
              alt=""
              onLoad={(event) => setSize({ width: event.currentTarget.naturalWidth, height: event.currentTarget.naturalHeight })}
              {...mediaEvents}
            />
          )}
          {mode === 'crop' && size && !failed && (
            <CropOverlay source={size} crop={crop} ratio={ratio} disabled={props.disabled} onCrop={props.onCrop} />
          )}
        </div>
        {before.src && !failed && kind === 'video' && (
          <PlayToggle className="btn-sm absolute bottom-2 left-2 z-20" playing={sync.playing} onToggle={sync.toggle} />
        )}
        {target && (
          <AfterSide
            mediaRef={afterRef}
            audioRef={afterAudioRef}
            paired={pairedAudio}
            heldRef={heldRef}
            holding={sync.holding}
            overlayClip={layout === 'overlay' ? afterClip(split) : null}
            kind={outputAs}
            format={target}
            listenMuted={offered.listen && listen !== 'after'}
            audioView={audioView}
            sourceSrc={sameAsSource ? src : null}
            sourceBytes={props.file.size}
            limitBytes={props.limitBytes}
            output={after.output}
            stale={after.stale}
            loading={after.loading}
            error={after.error}
            onShown={hasFinal ? undefined : live.acknowledge}
          />
        )}
      </div>
      {layout === 'overlay' && (
        <div className="relative h-4" data-comparison={split}>
          <input
            type="range"
            className="absolute inset-0 w-full cursor-ew-resize opacity-0"
            aria-label={t(T.comparison)}
            min={0}
            max={100}
            step={1}
            value={split}
            onChange={(event) => setSplit(Number(event.target.value))}
          />
          <span className="pointer-events-none absolute top-0 h-4 w-1 -translate-x-1/2 rounded bg-primary" style={{ left: gripLeft(split) }} />
        </div>
      )}
      <div className="converter-native-controls flex flex-wrap items-center gap-2 text-xs" data-mode={mode ?? 'compress'}>
        {props.canCrop && (
          <button type="button" className="btn btn-xs" disabled={props.disabled || !size} onClick={() => setMode(mode === 'crop' ? null : 'crop')}>
            {t(mode === 'crop' ? T.doneCropping : T.crop)}
          </button>
        )}
        {props.canTrim && (
          <button
            type="button"
            className="btn btn-xs"
            disabled={props.disabled || duration === null}
            onClick={() => setMode(mode === 'trim' ? null : 'trim')}
          >
            {t(mode === 'trim' ? T.doneTrimming : T.trim)}
          </button>
        )}
        {mode === null && control && target && props.canAdjust !== false && (
          <span className="flex min-w-72 flex-1 items-center gap-2" data-compression={strength}>
            <span className="whitespace-nowrap opacity-70">{sameAsSource ? t(T.lossless) : t(T.higherQuality)}</span>
            {/* Never narrower than a slider reads as one, whatever the labels beside it take. */}
            <span className="relative flex min-w-24 flex-1 items-center">
              <input
                type="range"
                className="range range-xs w-full"
                aria-label={t(T.compression)}
                min={0}
                max={100}
                step={1}
                value={strength}
                disabled={props.disabled || !control.adjustable}
                onChange={(event) => setStrength(Number(event.target.value))}
              />
              {control.lossless && (
                <span
                  data-testid="lossless-mark"
                  data-lossless={control.lossless.kind}
                  title={t(control.lossless.kind === 'range' ? T.losslessThroughout : T.lossless)}
                  className="absolute -bottom-1.5 h-1 rounded bg-success"
                  style={
                    control.lossless.kind === 'range' ? { left: 0, right: 0 } : { left: `calc(${control.lossless.position ?? 0}% - 2px)`, width: 4 }
                  }
                />
              )}
            </span>
            <span className="whitespace-nowrap opacity-70">{t(T.smallerFile)}</span>
            <button type="button" className="btn btn-xs" disabled={props.disabled} onClick={() => setStrength(DEFAULT_STRENGTH)}>
              {t(
                sameAsSource || (control.usingDefault && control.sourceDefault) ? T.sameAsSource : control.usingDefault ? T.defaultStrength : T.reset,
              )}
            </button>
          </span>
        )}
        {mode === null && pairedAudio && before.src && !failed && <PlayToggle className="btn-xs" playing={sync.playing} onToggle={sync.toggle} />}
        {mode === null && offered.listen && (
          <label className="flex items-center gap-1 whitespace-nowrap">
            {t(LISTEN_TO)}
            <select
              className="select select-xs"
              data-audio-choice="listen"
              value={listen}
              onChange={(event) => setListen(event.target.value as 'before' | 'after')}
            >
              <option value="before">{t(T.before)}</option>
              <option value="after">{t(T.after)}</option>
            </select>
          </label>
        )}
        {mode === null && offered.view && (
          <label className="flex items-center gap-1 whitespace-nowrap">
            {t(AUDIO_VIEW)}
            <select
              className="select select-xs"
              data-audio-choice="view"
              value={audioView}
              onChange={(event) => setAudioView(event.target.value as AudioView)}
            >
              {AUDIO_VIEWS.map((view) => (
                <option key={view} value={view}>
                  {t(view)}
                </option>
              ))}
            </select>
          </label>
        )}
        {mode === 'crop' && size && (
          <CropControls source={size} crop={crop} ratio={ratio} disabled={props.disabled} onRatio={setRatio} onCrop={props.onCrop} />
        )}
        {mode === 'trim' && duration !== null && (kind === 'video' || kind === 'audio') && (
          <TrimTimeline
            duration={duration}
            args={props.args}
            kind={kind}
            src={before.src}
            limitBytes={props.limitBytes}
            media={beforeMedia}
            disabled={props.disabled}
            onTrim={props.onTrim}
          />
        )}
        {props.onRemove && (
          <button
            type="button"
            className="btn btn-xs btn-circle ml-auto"
            data-testid="editor-remove"
            aria-label={t(T.remove)}
            title={t(T.remove)}
            disabled={props.disabled}
            onClick={() => props.onRemove!(props.index ?? 0)}
          >
            ✕
          </button>
        )}
      </div>
    </section>
  );
}

/** The one play/pause button of both sides, over a video or beside paired audio. */
function PlayToggle(props: { className: string; playing: boolean; onToggle: () => void }) {
  const { t } = useLanguage();
  const label = t(props.playing ? T.pause : T.play);
  return (
    <button
      type="button"
      className={`btn btn-circle ${props.className}`}
      data-testid="preview-play"
      aria-label={label}
      title={label}
      onClick={props.onToggle}
    >
      {props.playing ? '❚❚' : '▶'}
    </button>
  );
}

function afterBadge(
  output: LiveOutput | null,
  stale: boolean,
  sourceBytes: number | undefined,
  sameAsSource: boolean,
  t: (text: string) => string,
): string {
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

function AfterSide(props: {
  mediaRef: Ref<HTMLVideoElement>;
  audioRef: MutableRefObject<HTMLAudioElement | null>;
  /** Audio into audio: the Before side's play button drives this side too. */
  paired: boolean;
  heldRef: Ref<HTMLCanvasElement>;
  holding: boolean;
  /** Overlaid on the Before side, clipped to the comparison split; none side by side. */
  overlayClip: string | null;
  kind: SideView;
  format: string;
  listenMuted: boolean;
  audioView: AudioView;
  sourceSrc: string | null;
  sourceBytes: number | undefined;
  limitBytes: number;
  output: LiveOutput | null;
  stale: boolean;
  loading: boolean;
  error: string | null;
  /** The element has taken the output up (loaded it, or failed to): those before it may go. */
  onShown?: (output: LiveOutput) => void;
}) {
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
  const selfLoading = kind === 'animation' || kind === 'document' || kind === 'none';
  useEffect(() => {
    if (output && selfLoading) onShown?.(output);
  }, [output, selfLoading, onShown]);
  const badge = afterBadge(props.output, props.loading && props.stale, props.sourceBytes, props.sourceSrc !== null, t);
  const stage = props.sourceSrc !== null ? 'full' : (props.output?.stage ?? '');
  // The failure in whole sentences that wrap within the box. Over the comparison split it stands
  // outside the clipped After side, so that the split never cuts it in half.
  const failure = props.error && (
    <p
      className={`max-h-full overflow-y-auto break-words px-4 text-center text-sm text-error ${
        src || props.overlayClip ? 'absolute inset-x-2 bottom-2 z-20 rounded bg-base-100/90 py-1' : ''
      }`}
      data-testid="after-failure"
      title={props.error}
    >
      {t(T.failed)}
      {props.error !== T.failed && (
        <span className="mt-1 block text-xs opacity-80" data-testid="after-error">
          {t(props.error)}
        </span>
      )}
    </p>
  );
  return (
    <>
      <div
        className={`${props.overlayClip ? 'absolute inset-0' : 'relative flex-1'} flex min-h-0 items-center justify-center overflow-hidden rounded-box bg-base-200`}
        style={props.overlayClip ? { clipPath: props.overlayClip } : undefined}
        data-preview-state={props.error ? 'error' : props.loading ? 'loading' : 'ready'}
        data-preview-stage={stage}
      >
        <span className="badge badge-sm absolute left-2 top-2 z-10">
          {t(T.after)}
          {badge && ` · ${badge}`}
        </span>
        {props.error && !props.overlayClip && failure}
        {!props.error && unplayable && <p className="px-4 text-center text-sm">{t(T.cannotPlay)}</p>}
        {!props.error && !src && props.loading && <p className="text-sm opacity-70">{t(T.updating)}</p>}
        {src && !unplayable && kind === 'video' && (
          <video
            ref={props.mediaRef}
            data-testid="after-media"
            className="absolute inset-0 h-full w-full object-contain"
            src={src}
            muted
            preload="auto"
            onLoadedData={shown}
            onError={failedToShow}
          />
        )}
        {kind === 'video' && (
          <canvas
            ref={props.heldRef}
            className={`pointer-events-none absolute inset-0 h-full w-full object-contain ${props.holding ? '' : 'hidden'}`}
          />
        )}
        {src && !unplayable && kind === 'audio' && (
          <div className="flex w-full flex-col items-center gap-2 px-2">
            <audio
              ref={(element) => {
                props.audioRef.current = element;
                setAfterAudio(element);
              }}
              data-testid="after-media"
              src={src}
              controls={!props.paired}
              muted={props.listenMuted}
              onLoadedData={shown}
              onError={failedToShow}
            />
            <AudioAnalysisView
              src={src}
              bytes={props.output?.bytes}
              limitBytes={props.limitBytes}
              view={props.audioView}
              media={afterAudio}
              testId="after-audio-view"
            />
          </div>
        )}
        {src && kind === 'animation' && (
          <AnimatedImagePlayer
            src={src}
            limitBytes={props.limitBytes}
            loop
            autoPlay
            testId="after-media"
            className="absolute inset-0 h-full w-full object-contain"
          />
        )}
        {src && kind === 'document' && (
          <DocumentPreview url={src} format={props.format} limitBytes={props.limitBytes} resources={resources} testId="after-document" />
        )}
        {src && kind === 'pdf' && (
          <iframe data-testid="after-media" className="absolute inset-0 h-full w-full border-0" src={src} title={t(AFTER_PDF_TITLE)} onLoad={shown} />
        )}
        {src && kind === 'none' && <p className="px-4 text-center text-sm opacity-70">{t(CONVERT_TO_VIEW)}</p>}
        {src && !unplayable && kind === 'image' && (
          <img
            data-testid="after-media"
            className="absolute inset-0 h-full w-full object-contain"
            src={src}
            alt=""
            onLoad={shown}
            onError={failedToShow}
          />
        )}
      </div>
      {props.error && props.overlayClip && failure}
    </>
  );
}
