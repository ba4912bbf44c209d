// The full-window trim tool, used when the editor is not shown: one range over the first file,
// with a strip of thumbnails or the audio waveform under it. Its state lives in
// `useTrimToolScreen`, its rules in `trimToolFlow`.
import { useState } from 'react';
import { useLanguage } from '../../ThemeChanger';
import { textKey } from '../../i18n/translate';
import { formatToolTime } from './frameTimes';
import { TrimToolBar } from './TrimToolBar';
import { useTrimToolScreen, type TrimToolProps } from './useTrimToolScreen';

const T = {
  title: textKey('Trim {value}'),
  video: textKey('Video'),
  audio: textKey('Audio'),
  close: textKey('Close'),
  start: textKey('Start: {formatTime}'),
  duration: textKey('Duration: {formatTime}'),
  end: textKey('End: {formatTime}'),
  showWaveform: textKey('Show audio waveform'),
  showVideo: textKey('Show video preview'),
  apply: textKey('Apply Trim'),
  clear: textKey('Clear Trim'),
  play: textKey('Play / pause (Space)'),
};

export function TrimTool(props: TrimToolProps) {
  const { t } = useLanguage();
  const screen = useTrimToolScreen(props);
  const { media, element, shown, applied } = screen;
  const { playing, waveform } = screen.state;
  const kindName = t(props.kind === 'video' ? T.video : T.audio);
  return (
    <div
      className="fixed inset-0 z-40 flex items-center justify-center bg-black/50"
      role="dialog"
      aria-modal="true"
      aria-label={t(T.title, { value: kindName })}
    >
      <div className="flex h-[95vh] w-[95vw] flex-col gap-2 rounded-box bg-base-100 p-3 text-sm" data-trim-tool="true">
        <div className="flex items-center gap-2">
          <h2 className="flex-1 font-semibold">{t(T.title, { value: kindName })}</h2>
          <button type="button" className="btn btn-ghost btn-xs" aria-label={t(T.close)} title={t(T.close)} onClick={props.onClose}>
            ✕
          </button>
        </div>
        <div className="relative flex min-h-0 flex-1 items-center justify-center overflow-hidden rounded-box bg-base-200">
          {media.src &&
            (props.kind === 'video' ? (
              <video
                ref={element}
                className="absolute inset-0 h-full w-full object-contain"
                src={media.src}
                onLoadedMetadata={screen.loaded}
                onError={media.onError}
              />
            ) : (
              <audio ref={element} src={media.src} onLoadedMetadata={screen.loaded} onError={media.onError} />
            ))}
          {props.kind === 'audio' && (
            <button type="button" className="btn btn-circle btn-lg" title={t(T.play)} aria-label={t(T.play)} onClick={screen.togglePlay}>
              {playing ? '❚❚' : '▶'}
            </button>
          )}
        </div>
        <div className="flex flex-wrap items-center gap-3 font-mono text-xs">
          <span>{t(T.start, { formatTime: formatToolTime(shown.start) })}</span>
          <span>{t(T.duration, { formatTime: formatToolTime(shown.end - shown.start) })}</span>
          <span>{t(T.end, { formatTime: formatToolTime(shown.end) })}</span>
        </div>
        <TrimToolBar screen={screen} />
        <div className="flex flex-wrap items-center gap-2">
          {props.kind === 'video' && (
            <>
              <button type="button" className="btn btn-sm" title={t(T.play)} aria-label={t(T.play)} onClick={screen.togglePlay}>
                {playing ? '❚❚' : '▶'}
              </button>
              <button type="button" className="btn btn-sm" onClick={screen.toggleWaveform}>
                {t(waveform ? T.showVideo : T.showWaveform)}
              </button>
            </>
          )}
          <span className="flex-1" />
          <button type="button" className="btn btn-sm" onClick={() => props.onApply(null)}>
            {t(T.clear)}
          </button>
          <button type="button" className="btn btn-primary btn-sm" disabled={!applied} onClick={() => applied && props.onApply(applied)}>
            {t(T.apply)}
          </button>
        </div>
      </div>
    </div>
  );
}

const BUTTON = { trim: textKey('Trim') };

/** The Trim button shown when the editor is not: it opens the trim tool over the first file. */
export function TrimToolButton(props: {
  kind: 'video' | 'audio';
  path: string;
  args: readonly string[];
  limitBytes: number;
  disabled: boolean;
  onTrim: (trim: { start: number; end: number; duration: number } | null) => void;
}) {
  const { t } = useLanguage();
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className="btn btn-xs self-start" title={t(BUTTON.trim)} disabled={props.disabled} onClick={() => setOpen(true)}>
        {t(BUTTON.trim)}
      </button>
      {open && !props.disabled && (
        <TrimTool
          kind={props.kind}
          path={props.path}
          args={props.args}
          limitBytes={props.limitBytes}
          onApply={(trim) => {
            props.onTrim(trim);
            setOpen(false);
          }}
          onClose={() => setOpen(false)}
        />
      )}
    </>
  );
}
