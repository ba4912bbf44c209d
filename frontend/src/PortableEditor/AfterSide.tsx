// The editor's After side: the finished result of the last run, or the live preview, or the
// source itself when converting would not change it.
import { useEffect, useMemo, useState, type MutableRefObject, type Ref } from 'react';
import { useLanguage } from '../ThemeChanger';
import { failureMessage } from '../engine/nativeSentences';
import { textKey } from '../i18n/translate';
import type { LiveOutput } from '../preview/useLivePreview';
import { useMediaSource } from '../preview/useMediaSource';
import { AnimatedImagePlayer } from '../preview/animation/AnimatedImagePlayer';
import { AudioAnalysisView } from '../preview/audio/AudioAnalysisView';
import type { AudioView } from '../preview/audio/drawing';
import { DocumentPreview } from '../preview/document/DocumentPreview';
import { AFTER_PDF_TITLE, CONVERT_TO_VIEW, type SideView } from '../preview/sideChoice';
import { afterBadge, EDITOR_TEXTS } from './editorFlow';

const T = {
  after: textKey('After'),
  updating: EDITOR_TEXTS.updating,
  failed: EDITOR_TEXTS.failed,
  cannotPlay: textKey('This output codec cannot be played here. You can still convert and save it.'),
  paused: textKey('Preview paused by the memory limit in Settings.'),
};

export function AfterSide(props: {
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
  /** No live preview runs until the in-memory limit is read from the settings. */
  paused?: boolean;
  error: string | null;
  /** The element has taken the output up (loaded it, or failed to): those before it may go. */
  onShown?: (output: LiveOutput) => void;
  /** A conversion runs: documents are drawn once it has ended (its own result may replace them). */
  converting?: boolean;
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
  const selfLoading = kind === 'animation' || kind === 'document' || kind === 'pdf' || kind === 'none';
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
          {t(failureMessage(props.error))}
        </span>
      )}
    </p>
  );
  return (
    <>
      <div
        className={`${props.overlayClip ? 'absolute inset-0' : 'relative flex-1'} flex min-h-0 items-center justify-center overflow-hidden rounded-box bg-base-200`}
        style={props.overlayClip ? { clipPath: props.overlayClip } : undefined}
        data-preview-state={props.error ? 'error' : props.loading || props.paused ? 'loading' : 'ready'}
        data-preview-stage={stage}
      >
        <span className="badge badge-sm absolute left-2 top-2 z-10">
          {t(T.after)}
          {badge && ` · ${badge}`}
        </span>
        {props.error && !props.overlayClip && failure}
        {!props.error && unplayable && <p className="px-4 text-center text-sm">{t(T.cannotPlay)}</p>}
        {!props.error && !src && props.loading && <p className="text-sm opacity-70">{t(T.updating)}</p>}
        {!props.error && !src && !props.loading && props.paused && (
          <p className="px-4 text-center text-sm opacity-70" data-testid="after-paused">
            {t(T.paused)}
          </p>
        )}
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
          <DocumentPreview
            url={src}
            format={props.format}
            limitBytes={props.limitBytes}
            resources={resources}
            testId="after-document"
            held={props.converting}
          />
        )}
        {/* A PDF is drawn by the page's own reader: the windows load no frame documents. */}
        {src && kind === 'pdf' && (
          <DocumentPreview
            url={src}
            format="pdf"
            limitBytes={props.limitBytes}
            testId="after-document"
            label={t(AFTER_PDF_TITLE)}
            held={props.converting}
          />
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
