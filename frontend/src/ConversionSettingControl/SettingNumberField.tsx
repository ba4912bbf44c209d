// A setting's number field: typed text is checked as it is typed and sent when the field is left.
import type { SettingDefinition, SettingValue } from '../settings/types';
import { useLanguage } from '../ThemeChanger/LanguageProvider';
import { textKey } from '../i18n/translate';
import { useNumberDraft } from './useSettingControls';

export function SettingNumberField(props: {
  definition: SettingDefinition;
  value: SettingValue;
  placeholder: string;
  onChange(value: SettingValue): void;
  disabled?: boolean;
  doubleClick?: boolean;
}) {
  const { placeholder, disabled, doubleClick } = props;
  const { t } = useLanguage();
  const field = useNumberDraft(props);

  if (!field.editing) {
    return (
      <button
        type="button"
        className="btn btn-ghost btn-xs"
        title={t(textKey('Double-click to edit'))}
        disabled={disabled}
        onDoubleClick={field.edit}
        onKeyDown={(event) => (event.key === 'Enter' || event.key === 'F2') && field.edit()}
      >
        {field.shown || placeholder}
      </button>
    );
  }
  return (
    <input
      type="text"
      inputMode="decimal"
      className={`input input-xs w-20 ${field.invalid ? 'input-error' : ''}`}
      aria-invalid={field.invalid}
      placeholder={placeholder}
      value={field.text}
      disabled={disabled}
      autoFocus={doubleClick}
      onFocus={(event) => field.onFocus(() => event.target.select())}
      onBlur={field.onBlur}
      onChange={(event) => field.onType(event.target.value)}
      onKeyDown={field.onKeyDown}
    />
  );
}
