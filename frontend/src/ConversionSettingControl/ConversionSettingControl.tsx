// One conversion setting as a slider with its number field, a drop-down or a text field.
// Booleans and colours are drawn by the settings editor itself.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { SettingDefinition, SettingValue } from '../settings/types';
import { useLanguage } from '../ThemeChanger/LanguageProvider';
import { textKey } from '../i18n/translate';
import {
  CUSTOM_VALUE,
  clampTimeText,
  defaultLabelOf,
  dropdownChoices,
  inlineMenuPlacement,
  parseSettingNumber,
  selectedChoice,
  sliderPosition,
} from './controlLogic';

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
  const autoMin = autoBelowMin ? (definition.min ?? 0) - (definition.step ?? 1) : undefined;
  return (
    <div className={`flex items-center gap-2 ${compact ? 'text-xs' : 'text-sm'}`}>
      <input
        type="range"
        className="range range-xs flex-1"
        aria-label={t(textKey('{description} slider'), { description })}
        min={autoMin ?? definition.min}
        max={definition.max}
        step={definition.step ?? 1}
        value={
          position ?? (autoMin !== undefined && (value === undefined || value === null || value === '') ? autoMin : sliderPosition(definition, value))
        }
        disabled={disabled}
        onChange={(event) => {
          const next = Number(event.target.value);
          onChange(autoMin !== undefined && next <= autoMin ? '' : next);
        }}
      />
      <SettingNumberField definition={definition} value={value} placeholder={placeholder} onChange={onChange} disabled={disabled} />
    </div>
  );
}

export function SettingNumberField(props: {
  definition: SettingDefinition;
  value: SettingValue;
  placeholder: string;
  onChange(value: SettingValue): void;
  disabled?: boolean;
  doubleClick?: boolean;
}) {
  const { definition, value, placeholder, onChange, disabled, doubleClick } = props;
  const { t } = useLanguage();
  const [draft, setDraft] = useState<string | null>(null);
  const [editing, setEditing] = useState(!doubleClick);
  const focused = useRef(false);
  const shown = value === undefined || value === null ? '' : String(value);
  const parsed = draft === null ? null : parseSettingNumber(draft, definition.min, definition.max);

  // Typed text belongs to the field as it was; a new key, value, bound or state drops it.
  useEffect(() => {
    if (!focused.current) setDraft(null);
  }, [definition.key, shown, definition.min, definition.max, disabled]);

  const commit = () => {
    if (parsed?.kind === 'clear') onChange('');
    else if (parsed?.kind === 'number') onChange(parsed.value);
    setDraft(null);
    if (doubleClick) setEditing(false);
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') commit();
    if (event.key === 'Escape') {
      setDraft(null);
      if (doubleClick) setEditing(false);
    }
  };

  if (!editing) {
    return (
      <button
        type="button"
        className="btn btn-ghost btn-xs"
        title={t(textKey('Double-click to edit'))}
        disabled={disabled}
        onDoubleClick={() => setEditing(true)}
        onKeyDown={(event) => (event.key === 'Enter' || event.key === 'F2') && setEditing(true)}
      >
        {shown || placeholder}
      </button>
    );
  }
  return (
    <input
      type="text"
      inputMode="decimal"
      className={`input input-xs w-20 ${parsed?.kind === 'invalid' ? 'input-error' : ''}`}
      aria-invalid={parsed?.kind === 'invalid'}
      placeholder={placeholder}
      value={draft ?? shown}
      disabled={disabled}
      autoFocus={doubleClick}
      onFocus={(event) => {
        focused.current = true;
        if (doubleClick) event.target.select();
      }}
      onBlur={() => {
        focused.current = false;
        commit();
      }}
      onChange={(event) => setDraft(event.target.value)}
      onKeyDown={onKey}
    />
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

/** A compact drop-down whose menu floats above the page, placed where there is room. */
export function InlineSettingSelect(props: {
  label: string;
  choices: { value: string; label: string }[];
  value: string;
  onChange(value: string): void;
  disabled?: boolean;
}) {
  const { label, choices, value, onChange, disabled } = props;
  const [open, setOpen] = useState(false);
  const [placement, setPlacement] = useState<{ top: number; left: number; above: boolean; maxHeight: number } | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);

  useEffect(() => {
    if (!open) return;
    const place = () => {
      const rect = button.current?.getBoundingClientRect();
      if (!rect) return;
      const { above, maxHeight } = inlineMenuPlacement(rect, window.innerHeight);
      setPlacement({ top: above ? rect.top - maxHeight : rect.bottom, left: rect.left, above, maxHeight });
      window.dispatchEvent(new Event('vxl-preview-overlay'));
    };
    const closeOnScroll = (event: Event) => {
      if (!list.current?.contains(event.target as Node)) setOpen(false);
    };
    place();
    window.addEventListener('resize', place);
    window.addEventListener('scroll', closeOnScroll, true);
    return () => {
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', closeOnScroll, true);
    };
  }, [open]);

  const current = choices.find((c) => c.value === value) ?? choices[0];
  return (
    <>
      <button
        ref={button}
        type="button"
        className="btn btn-xs"
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        disabled={disabled}
        onClick={() => setOpen((o) => !o)}
        onKeyDown={(event) => event.key === 'Enter' && setOpen(true)}
      >
        {current?.label}
      </button>
      {open && placement && (
        <ul
          ref={list}
          role="listbox"
          className="menu menu-xs bg-base-100 shadow rounded-box z-50 overflow-y-auto text-[12px]"
          style={{ position: 'fixed', top: placement.top, left: placement.left, maxHeight: placement.maxHeight }}
        >
          {choices.map((c) => (
            <li key={c.value} role="option" aria-selected={c.value === value}>
              <button
                type="button"
                onClick={() => {
                  onChange(c.value);
                  setOpen(false);
                }}
              >
                {c.label}
              </button>
            </li>
          ))}
        </ul>
      )}
    </>
  );
}
