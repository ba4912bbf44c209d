// The editor's crop fields: the ratio, the box in numbers and "Reset".
import { useLanguage } from '../../ThemeChanger';
import { textKey } from '../../i18n/translate';
import type { CropRect } from '../../engine/fileArgs';
import { aspectCrop, EDITOR_ASPECTS, typedCrop, wholeFrame, type Size } from './cropGeometry';

const T = {
  aspect: textKey('Aspect ratio'),
  reset: textKey('Reset'),
};

const FIELDS = [
  ['width', 'W'],
  ['height', 'H'],
  ['x', 'X'],
  ['y', 'Y'],
] as const;

export function CropControls(props: {
  source: Size;
  crop: CropRect | null;
  ratio: number | null;
  disabled?: boolean;
  onRatio: (ratio: number | null) => void;
  onCrop: (crop: CropRect | null) => void;
}) {
  const { t } = useLanguage();
  const { source } = props;
  const box = props.crop ?? wholeFrame(source);
  const chosen = EDITOR_ASPECTS.findIndex((choice) => choice.ratio === props.ratio);
  return (
    <>
      <label className="flex items-center gap-1 whitespace-nowrap">
        {t(T.aspect)}
        <select
          className="select select-xs select-bordered"
          value={Math.max(0, chosen)}
          disabled={props.disabled}
          onChange={(event) => {
            const ratio = EDITOR_ASPECTS[Number(event.target.value)]?.ratio ?? null;
            props.onRatio(ratio);
            if (ratio !== null) props.onCrop(aspectCrop(box, ratio, source));
          }}
        >
          {EDITOR_ASPECTS.map((choice, index) => (
            <option key={choice.label} value={index}>
              {t(choice.label)}
            </option>
          ))}
        </select>
      </label>
      {FIELDS.map(([key, label]) => (
        <label key={key} className="flex items-center gap-1">
          {label}
          <input
            type="number"
            className="input input-xs input-bordered w-16"
            data-crop={key}
            min={key === 'width' || key === 'height' ? 1 : 0}
            disabled={props.disabled}
            value={box[key]}
            onChange={(event) => props.onCrop(typedCrop(box, key, Number(event.target.value), source, props.ratio))}
          />
        </label>
      ))}
      <button
        type="button"
        className="btn btn-xs"
        disabled={props.disabled}
        onClick={() => {
          props.onRatio(null);
          props.onCrop(null);
        }}
      >
        {t(T.reset)}
      </button>
    </>
  );
}
