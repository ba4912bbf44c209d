import { useLanguage } from '../ThemeChanger';
import { textKey } from '../i18n/translate';
import { CropOverlay } from '../preview/crop/CropOverlay';
import { AnimatedImagePlayer } from '../preview/animation/AnimatedImagePlayer';
import { AudioAnalysisView } from '../preview/audio/AudioAnalysisView';
import { DocumentPreview } from '../preview/document/DocumentPreview';
import { beforeFailure } from './editorFlow';
import type { EditorScreen } from './usePortableEditor';

const T = {
  before: textKey('Before'),
};

/** The editor's Before side: the file as it goes in, with the crop box over it. */
export function EditorBeforeSide({ editor }: { editor: EditorScreen }) {
  const { t } = useLanguage();
  const { props, kind, mode, src, refused, before, failed, size, frameSize, crop, duration, ratio, dispatch } = editor;
  const { shownAs, offered, listen, audioView, beforeAudio, setBeforeAudio, after, layout, pairedAudio } = editor;
  const { before: beforeRef, beforeAudio: beforeAudioRef } = editor.refs;
  const mediaEvents = { onError: before.onError };
  return (
    <div className="relative flex min-h-0 flex-1 items-center justify-center overflow-hidden rounded-box bg-base-200">
      <span className={`badge badge-sm absolute top-2 z-10 ${layout === 'overlay' ? 'right-2' : 'left-2'}`}>{t(T.before)}</span>
      {failed && (
        <p className="break-words px-4 text-center text-sm" data-testid="before-failure">
          {t(beforeFailure(kind, !!after.error, editor.unreadable))}
        </p>
      )}
      {refused && (
        <p className="break-words px-4 text-center text-sm" data-testid="before-refused">
          {t(refused.source, refused.values)}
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
            dispatch({ type: 'duration', seconds: event.currentTarget.duration });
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
            onLoadedMetadata={(event) => dispatch({ type: 'duration', seconds: event.currentTarget.duration })}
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
          onPlayer={(player) => player && dispatch({ type: 'frame', size: { width: player.width, height: player.height } })}
        />
      )}
      {before.src && !failed && kind === 'image' && shownAs !== 'animation' && (
        <img
          data-testid="preview-media"
          className="absolute inset-0 h-full w-full object-contain"
          src={before.src}
          alt=""
          onLoad={(event) =>
            dispatch({ type: 'frame', size: { width: event.currentTarget.naturalWidth, height: event.currentTarget.naturalHeight } })
          }
          {...mediaEvents}
        />
      )}
      {mode === 'crop' && size && !failed && <CropOverlay source={size} crop={crop} ratio={ratio} disabled={props.disabled} onCrop={props.onCrop} />}
    </div>
  );
}
