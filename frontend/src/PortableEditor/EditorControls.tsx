import { useLanguage } from '../ThemeChanger';
import { textKey } from '../i18n/translate';
import { CropControls } from '../preview/crop/CropControls';
import { DEFAULT_STRENGTH, steppedStrength } from '../compression/strength';
import { TrimTimeline } from '../preview/trim/TrimTimeline';
import { AUDIO_VIEWS, type AudioView } from '../preview/audio/drawing';
import { AUDIO_VIEW, LISTEN_TO } from '../preview/sideChoice';
import { strengthResetText } from './editorFlow';
import { PlayToggle } from './PlayToggle';
import type { Side } from './editorState';
import type { EditorScreen } from './usePortableEditor';

const T = {
  crop: textKey('Crop'),
  trim: textKey('Trim'),
  doneCropping: textKey('Done cropping'),
  doneTrimming: textKey('Done trimming'),
  before: textKey('Before'),
  after: textKey('After'),
  compression: textKey('Compression'),
  higherQuality: textKey('Higher quality'),
  smallerFile: textKey('Smaller file'),
  lossless: textKey('Lossless'),
  losslessThroughout: textKey('Lossless throughout'),
  remove: textKey('Remove file'),
};

// Up and right go toward the smaller file, as the slider's own keys do.
const ARROW_DIRECTIONS: Readonly<Record<string, 1 | -1>> = { ArrowRight: 1, ArrowUp: 1, ArrowLeft: -1, ArrowDown: -1 };

// The Before side's media element, which the trim timeline plays, seeks and follows.
const beforeMedia = () => document.querySelector<HTMLMediaElement>('[data-testid="preview-media"]');

/** The editor's controls under its sides: the modes, compression, listening and the view of sound. */
export function EditorControls({ editor }: { editor: EditorScreen }) {
  const { t } = useLanguage();
  const { props, kind, target, mode, setMode, before, failed, size, crop, duration, ratio, dispatch } = editor;
  const { control, sameAsSource, strength, setStrength, offered, listen, audioView, sync, pairedAudio } = editor;
  return (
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
              step="any"
              value={strength}
              disabled={props.disabled || !control.adjustable}
              onChange={(event) => setStrength(Number(event.target.value))}
              onKeyDown={(event) => {
                // One press, one value of the tool's own scale, which rarely has 100 steps.
                const direction = ARROW_DIRECTIONS[event.key];
                if (direction === undefined) return;
                event.preventDefault();
                const next = steppedStrength(control, strength, direction);
                if (next !== strength) setStrength(next);
              }}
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
            {t(strengthResetText(sameAsSource, control))}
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
            onChange={(event) => dispatch({ type: 'choose', choice: { listen: event.target.value as Side } })}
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
            onChange={(event) => dispatch({ type: 'choose', choice: { audioView: event.target.value as AudioView } })}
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
        <CropControls
          source={size}
          crop={crop}
          ratio={ratio}
          disabled={props.disabled}
          onRatio={(ratio) => dispatch({ type: 'choose', choice: { ratio } })}
          onCrop={props.onCrop}
        />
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
  );
}
