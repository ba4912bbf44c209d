// The editor's After side: the finished result of the last run, or the live preview, or the
// source itself when converting would not change it.
import type { MutableRefObject, Ref } from 'react';
import { useLanguage } from '../ThemeChanger';
import { textKey } from '../i18n/translate';
import { AnimatedImagePlayer } from '../preview/animation/AnimatedImagePlayer';
import { AudioAnalysisView } from '../preview/audio/AudioAnalysisView';
import type { AudioView } from '../preview/audio/drawing';
import { DocumentPreview } from '../preview/document/DocumentPreview';
import { AFTER_PDF_TITLE, CONVERT_TO_VIEW } from '../preview/sideChoice';
import { AfterFailure } from './AfterFailure';
import { EDITOR_TEXTS } from './editorFlow';
import { useAfterView, type AfterOutput } from './useAfterView';

const T = {
  after: textKey('After'),
  updating: EDITOR_TEXTS.updating,
  cannotPlay: textKey('This output codec cannot be played here. You can still convert and save it.'),
  paused: textKey('Preview paused by the memory limit in Settings.'),
};

export interface AfterSideProps extends AfterOutput {
  mediaRef: Ref<HTMLVideoElement>;
  audioRef: MutableRefObject<HTMLAudioElement | null>;
  /** Audio into audio: the Before side's play button drives this side too. */
  paired: boolean;
  heldRef: Ref<HTMLCanvasElement>;
  holding: boolean;
  /** Overlaid on the Before side, clipped to the comparison split; none side by side. */
  overlayClip: string | null;
  format: string;
  listenMuted: boolean;
  audioView: AudioView;
  limitBytes: number;
  /** No live preview runs until the in-memory limit is read from the settings. */
  paused?: boolean;
  error: string | null;
  /** A conversion runs: documents are drawn once it has ended (its own result may replace them). */
  converting?: boolean;
}

export function AfterSide(props: AfterSideProps) {
  const { t } = useLanguage();
  const { src, kind, resources, unplayable, shown, failedToShow, badge, stage, afterAudio, setAfterAudio } = useAfterView(props);
  // Over the comparison split the failure stands outside the clipped After side, so that the
  // split never cuts it in half.
  const failure = props.error && <AfterFailure error={props.error} floating={!!src || !!props.overlayClip} />;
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
