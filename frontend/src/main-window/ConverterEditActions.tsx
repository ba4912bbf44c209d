import { textKey } from '../i18n/translate';
import { TrimToolButton } from './laterViews';
import type { ConverterScreen } from './useConverterScreen';

const T = {
  compare: textKey('Compare previews'),
  crop: textKey('Crop'),
  trim: textKey('Trim'),
};

/** Compare, Crop and Trim beside the file list, for a selection the editor does not show yet. */
export function ConverterEditActions({ screen }: { screen: ConverterScreen }) {
  const { t, running, crops, capabilities, editorKind, editorApplies, firstFits, firstKind, first } = screen;
  const { records, target } = screen.state;
  const showCrop = firstFits && capabilities.canCrop && !!target && !editorKind;
  const showCompare = records.length > 1 && !crops.view.compare && editorApplies;
  const showTrim =
    !editorKind && firstFits && capabilities.canTrim && (firstKind === 'video' || firstKind === 'audio') && (editorApplies || !!first?.originalPath);
  if (!showCrop && !showCompare && !showTrim) return null;
  return (
    <div className="converter-edit-actions flex flex-wrap gap-2">
      {showCompare && (
        <button
          type="button"
          className="btn btn-xs"
          disabled={running || !target}
          onClick={() => crops.request({ kind: 'mode', mode: null, compare: true })}
        >
          {t(T.compare)}
        </button>
      )}
      {showCrop && (
        <button
          type="button"
          className="btn btn-xs"
          title={t(T.crop)}
          aria-label={t(T.crop)}
          disabled={running}
          onClick={() => crops.request({ kind: 'mode', mode: 'crop', compare: editorApplies ? true : undefined })}
        >
          {t(T.crop)}
        </button>
      )}
      {showTrim &&
        (editorApplies ? (
          <button
            type="button"
            className="btn btn-xs"
            title={t(T.trim)}
            aria-label={t(T.trim)}
            disabled={running}
            onClick={() => crops.request({ kind: 'mode', mode: 'trim', compare: true })}
          >
            {t(T.trim)}
          </button>
        ) : (
          <TrimToolButton
            kind={firstKind === 'video' ? 'video' : 'audio'}
            path={first!.originalPath!}
            args={screen.conversionSettings.args}
            limitBytes={screen.limitBytes}
            disabled={running}
            onTrim={screen.conversionSettings.applyTrim}
          />
        ))}
    </div>
  );
}
