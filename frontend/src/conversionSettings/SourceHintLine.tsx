// The source line under a setting field and the ✕ of a rate mode, for the settings window.
import { useLanguage } from '../ThemeChanger';
import type { SettingValue } from '../settings/types';
import { HINT_TEXT, type SourceHint } from './sourceHints';

export function SourceHintLine({ hint, onReset }: { hint: SourceHint; onReset: (value: SettingValue) => void }) {
  const { t } = useLanguage();
  if (hint.kind === 'reset') {
    return (
      <button
        type="button"
        className="link self-start text-xs"
        title={t(HINT_TEXT.resetToSource)}
        onClick={() => onReset(hint.value)}
        data-source-hint="reset"
      >
        {t(HINT_TEXT.source, { value: hint.shown })}
      </button>
    );
  }
  const text = hint.kind === 'varies' ? t(HINT_TEXT.varies) : hint.kind === 'same' ? t(HINT_TEXT.same) : t(HINT_TEXT.source, { value: hint.shown });
  return (
    <span className="text-xs opacity-70" data-source-hint={hint.kind}>
      {text}
    </span>
  );
}

export function RateClearButton({ clear, onClear }: { clear: { value: string; value2: string }; onClear: () => void }) {
  const { t } = useLanguage();
  const label = t(HINT_TEXT.clear, clear);
  return (
    <button type="button" className="btn btn-ghost btn-xs ms-1" title={label} aria-label={label} onClick={onClear}>
      ✕
    </button>
  );
}
