import { useLanguage } from '../ThemeChanger';
import { textKey } from '../i18n/translate';

const T = {
  play: textKey('Play'),
  pause: textKey('Pause'),
};

/** The one play/pause button of both sides, over a video or beside paired audio. */
export function PlayToggle(props: { className: string; playing: boolean; onToggle: () => void }) {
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
