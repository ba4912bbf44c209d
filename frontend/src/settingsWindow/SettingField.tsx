// One mirrored conversion setting in the settings window: its label and note, its control, and
// the line that says where its value came from.
import { useLanguage } from '../ThemeChanger';
import { ConversionSettingControl } from '../ConversionSettingControl';
import type { FieldView } from '../conversionSettings/fields';
import { RateClearButton, SourceHintLine } from '../conversionSettings/SourceHintLine';
import type { SettingValue } from '../settings/types';

export function SettingField({ field, onChange }: { field: FieldView; onChange: (value: SettingValue) => void }) {
  const { t } = useLanguage();
  const { definition } = field;
  const label = definition.description ? t(definition.description) : definition.key;
  return (
    <div className={`flex flex-col gap-1 ${field.dimmed ? 'opacity-50' : ''}`} data-setting={definition.key}>
      <span className="text-xs">
        {label} {field.note && <span className="opacity-70">{t(field.note)}</span>}
        {field.clear && <RateClearButton clear={field.clear} onClear={() => onChange('')} />}
      </span>
      {definition.type === 'boolean' ? (
        <input
          type="checkbox"
          className="checkbox checkbox-sm"
          aria-label={label}
          checked={field.value === true || field.value === 'true'}
          onChange={(event) => onChange(event.target.checked)}
        />
      ) : definition.type === 'color' ? (
        <input
          type="color"
          aria-label={label}
          value={typeof field.value === 'string' ? field.value : '#ffffff'}
          onChange={(event) => onChange(event.target.value)}
        />
      ) : (
        <ConversionSettingControl
          definition={definition}
          value={field.value}
          onChange={onChange}
          autoBelowMin={field.auto}
          position={field.position}
        />
      )}
      {field.hint && <SourceHintLine hint={field.hint} onReset={onChange} />}
    </div>
  );
}
