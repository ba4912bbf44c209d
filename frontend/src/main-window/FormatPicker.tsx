import { useEffect, useMemo, useRef, useState } from 'react';
import { useLanguage } from '../ThemeChanger';
import { textKey } from '../i18n/translate';
import { displayName, displayText, MULTI_STEP_LABEL, NO_COMPATIBLE, type FormatGroup } from './formatOptions';

const OUTPUT_FORMAT = textKey('Output format');
const SELECT = textKey('Select…');
const NO_MATCH = textKey('No matching formats');
const VIA = textKey('(via {pathDescription})');

export interface FormatPickerProps {
  groups: readonly FormatGroup[];
  value: string | null;
  mixed: boolean;
  disabled: boolean;
  onChange: (value: string) => void;
}

function FormatName({ format }: { format: string }) {
  const { main, minor } = displayName(format);
  return (
    <>
      {main}
      {/* A real blank between the parts, so the name reads as two words wherever it is read. */}
      {minor && (
        <>
          {' '}
          <small className="opacity-60">{minor}</small>
        </>
      )}
    </>
  );
}

/** The searchable output-format picker; its list opens upwards, above the Convert row. */
export function FormatPicker({ groups, value, mixed, disabled, onChange }: FormatPickerProps) {
  const { t } = useLanguage();
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const input = useRef<HTMLInputElement>(null);
  // Leaving the field closes the list a moment later, so that a click on an option still lands;
  // coming back or typing before then keeps it open.
  const pendingClose = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const keepOpen = () => clearTimeout(pendingClose.current);
  useEffect(() => keepOpen, []);
  const groupLabel = (group: FormatGroup) =>
    group.label === MULTI_STEP_LABEL ? t(MULTI_STEP_LABEL, { category: t(group.category ?? '') }) : t(group.label);
  const shown = useMemo(() => {
    const q = query.trim().toLowerCase();
    return groups
      .map((group) => ({
        group,
        options: group.options.filter((o) => !q || displayText(o.value).toLowerCase().includes(q) || o.value.includes(q)),
      }))
      .filter((entry) => entry.options.length > 0);
  }, [groups, query]);
  // A search lasts while the list is open: it opens and closes with none.
  const openList = () => {
    keepOpen();
    if (!open) setQuery('');
    setOpen(true);
  };
  const closeList = () => {
    setOpen(false);
    setQuery('');
  };
  const pick = (format: string) => {
    onChange(format);
    closeList();
    input.current?.blur();
  };
  const empty = groups.length === 0 && mixed ? t(NO_COMPATIBLE) : t(NO_MATCH);

  return (
    <div className="relative w-40">
      <input
        ref={input}
        role="combobox"
        aria-expanded={open}
        aria-controls="format-picker-list"
        aria-label={t(OUTPUT_FORMAT)}
        data-testid="format-picker"
        className="input input-sm input-warning w-40"
        placeholder={value ? displayText(value) : t(SELECT)}
        value={open ? query : value ? displayText(value) : ''}
        disabled={disabled}
        onFocus={openList}
        onClick={openList}
        onBlur={() => {
          keepOpen();
          pendingClose.current = setTimeout(closeList, 150);
        }}
        onChange={(event) => {
          keepOpen();
          setQuery(event.target.value);
          setOpen(true);
        }}
        onKeyDown={(event) => {
          if (event.key === 'Escape') closeList();
          if (event.key === 'Enter' && shown[0]) pick(shown[0].options[0]!.value);
        }}
      />
      {open && (
        <ul
          id="format-picker-list"
          role="listbox"
          className="absolute bottom-full left-0 z-20 mb-1 max-h-64 w-max min-w-56 max-w-[calc(100vw-1.5rem)] overflow-y-auto rounded-box border border-base-300 bg-base-100 p-1 text-sm shadow"
        >
          {shown.length === 0 && <li className="p-2 text-xs opacity-70">{empty}</li>}
          {shown.map(({ group, options }, g) => (
            <li key={`${g}-${group.label}-${group.category ?? ''}`} role="presentation">
              <p className="px-2 pt-1 text-xs font-semibold opacity-60">{groupLabel(group)}</p>
              <ul role="group">
                {options.map((option) => (
                  <li
                    key={option.value}
                    role="option"
                    aria-selected={option.value === value}
                    data-value={option.value}
                    title={displayText(option.value)}
                    className={`cursor-pointer whitespace-nowrap rounded px-2 py-0.5 hover:bg-base-200 ${option.value === value ? 'bg-warning/30' : ''}`}
                    onMouseDown={(event) => {
                      event.preventDefault();
                      pick(option.value);
                    }}
                  >
                    <FormatName format={option.value} />
                    {option.via && (
                      <>
                        {' '}
                        <span className="text-xs opacity-60">{t(VIA, { pathDescription: option.via })}</span>
                      </>
                    )}
                  </li>
                ))}
              </ul>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
