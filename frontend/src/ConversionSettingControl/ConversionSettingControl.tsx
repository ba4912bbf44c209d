// One conversion setting as a slider with its number field, a drop-down or a text field.
// Booleans and colours are drawn by the settings editor itself.
import { useState } from 'react';
import type { SettingDefinition, SettingValue } from '../settings/types';
import { useLanguage } from '../ThemeChanger/LanguageProvider';
import { textKey } from '../i18n/translate';
import { CUSTOM_VALUE, clampTimeText, defaultLabelOf, dropdownChoices, selectedChoice, sliderValueAt, sliderView } from './controlLogic';
import { InlineSettingSelect } from './InlineSettingSelect';
import { SettingNumberField } from './SettingNumberField';

export interface ConversionSettingControlProps {
  definition: SettingDefinition;
  value: SettingValue;
  customValue?: string;
  onChange(value: SettingValue): void;
  onCustomChange?(text: string): void;
  compact?: boolean;
  inlineMenu?: boolean;
  disabled?: boolean;
  /** One slider position below the minimum stands for Auto (an empty value). */
  autoBelowMin?: boolean;
  /** Where the slider stands, when the editor works it out from more than the value. */
  position?: number;
}

export function ConversionSettingControl(props: ConversionSettingControlProps) {
  const { definition } = props;
  if (definition.type === 'slider') return <SliderControl {...props} />;
  if (definition.type === 'dropdown') return <DropdownControl {...props} />;
  if (definition.type === 'text') return <SettingTextField {...props} />;
  return null;
}

function SliderControl({ definition, value, onChange, compact, disabled, autoBelowMin, position }: ConversionSettingControlProps) {
  const { t } = useLanguage();
  const description = definition.description ? t(definition.description) : definition.key;
  const placeholder = definition.inheritedValue === undefined ? t(defaultLabelOf(definition)) : t(textKey('Auto'));
  const slider = sliderView(definition, value, { autoBelowMin, position });
  return (
    <div className={`flex items-center gap-2 ${compact ? 'text-xs' : 'text-sm'}`}>
      <input
        type="range"
        className="range range-xs flex-1"
        aria-label={t(textKey('{description} slider'), { description })}
        min={slider.min}
        max={slider.max}
        step={slider.step}
        value={slider.position}
        disabled={disabled}
        onChange={(event) => onChange(sliderValueAt(slider, Number(event.target.value)))}
      />
      <SettingNumberField definition={definition} value={value} placeholder={placeholder} onChange={onChange} disabled={disabled} />
    </div>
  );
}

function DropdownControl({ definition, value, customValue, onChange, onCustomChange, compact, inlineMenu, disabled }: ConversionSettingControlProps) {
  const { t } = useLanguage();
  const [custom, setCustom] = useState(false);
  const description = definition.description ? t(definition.description) : definition.key;
  const choices = dropdownChoices(definition).map((c) => ({ ...c, label: t(c.label) }));
  const selected = selectedChoice(definition, value, custom);
  const choose = (next: string) => {
    setCustom(next === CUSTOM_VALUE);
    if (next !== CUSTOM_VALUE) onChange(next);
  };
  return (
    <div className={`flex flex-col gap-1 ${compact ? 'text-xs' : 'text-sm'}`}>
      {inlineMenu ? (
        <InlineSettingSelect label={description} choices={choices} value={selected} onChange={choose} disabled={disabled} />
      ) : (
        <select
          className="select select-xs"
          aria-label={description}
          value={selected}
          disabled={disabled}
          onChange={(event) => choose(event.target.value)}
        >
          {choices.map((c) => (
            <option key={c.value} value={c.value}>
              {c.label}
            </option>
          ))}
        </select>
      )}
      {custom && (
        <input
          type="text"
          className="input input-xs"
          aria-label={t(textKey('{description} custom value'), { description })}
          placeholder={t(textKey('Enter custom value'))}
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          value={customValue ?? ''}
          disabled={disabled}
          onChange={(event) => onCustomChange?.(event.target.value)}
        />
      )}
    </div>
  );
}

export function SettingTextField({ definition, value, onChange, disabled }: ConversionSettingControlProps) {
  const { t } = useLanguage();
  const text = value === undefined || value === null ? '' : String(value);
  return (
    <input
      type="text"
      className="input input-xs"
      aria-label={definition.description ? t(definition.description) : definition.key}
      placeholder={t(defaultLabelOf(definition))}
      value={text}
      disabled={disabled}
      onChange={(event) => onChange(event.target.value)}
      onBlur={(event) => {
        const clamped = clampTimeText(definition, event.target.value);
        if (clamped !== event.target.value) onChange(clamped);
      }}
    />
  );
}
