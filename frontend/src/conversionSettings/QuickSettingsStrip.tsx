// The compact strip of the pair's most relevant settings under the format picker. The rows come
// from `quickStripRows`; every change goes through the converter's field edit.
import { useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useLanguage } from '../ThemeChanger';
import { ConversionSettingControl, SettingNumberField } from '../ConversionSettingControl';
import type { SettingValue } from '../settings/types';
import { quickStripRows, readStripLimit, snapToPoint, stripMaxHeight, STRIP_TEXT, type StripInput, type StripRow } from './quickStrip';

export interface QuickSettingsStripProps extends StripInput {
  disabled?: boolean;
  onEdit(key: string, value: SettingValue): void;
}

function Row({ row, disabled, onEdit }: { row: StripRow; disabled?: boolean; onEdit: QuickSettingsStripProps['onEdit'] }) {
  const { t } = useLanguage();
  if (row.kind === 'warning') return <p className="text-xs text-warning">{t(row.text)}</p>;
  const { definition } = row;
  const label = t(row.label);
  const edit = (value: SettingValue) => onEdit(definition.key, value);
  switch (row.kind) {
    case 'compact':
      return (
        <div className="flex items-center gap-2 text-xs">
          <span className="whitespace-nowrap">{label}</span>
          <div className="flex-1">
            <ConversionSettingControl definition={definition} value={row.value} onChange={edit} compact inlineMenu disabled={disabled} />
          </div>
        </div>
      );
    case 'checkbox':
      return (
        <label className="flex items-center gap-2 text-xs">
          <input
            type="checkbox"
            className="checkbox checkbox-xs"
            checked={row.checked}
            disabled={disabled}
            onChange={(event) => edit(event.target.checked)}
          />
          {label}
        </label>
      );
    case 'dropdown':
      return (
        <label className="flex items-center gap-2 text-xs">
          <span className="whitespace-nowrap">{label}</span>
          <select
            className="select select-xs flex-1"
            aria-label={label}
            value={row.value}
            disabled={disabled}
            onChange={(event) => edit(event.target.value)}
          >
            {row.choices.map((c) => (
              <option key={c.value} value={c.value}>
                {t(c.label)}
              </option>
            ))}
          </select>
        </label>
      );
    case 'slider':
      return (
        <div className="flex items-center gap-2 text-xs">
          <span className="whitespace-nowrap">{label}</span>
          <input
            type="range"
            className="range range-xs min-w-24 flex-1"
            aria-label={label}
            min={definition.min}
            max={definition.max}
            step={definition.step ?? 1}
            value={row.position}
            disabled={disabled || definition.readonly}
            onChange={(event) => edit(snapToPoint(Number(event.target.value), definition.snapPoints))}
          />
          <SettingNumberField definition={definition} value={row.number} placeholder={t(STRIP_TEXT.default)} onChange={edit} disabled={disabled} />
          {row.region && (
            <span className="whitespace-nowrap font-semibold" style={{ color: row.region.color }} data-region={row.region.label}>
              {t(row.region.label)}
            </span>
          )}
        </div>
      );
  }
}

export function QuickSettingsStrip(props: QuickSettingsStripProps) {
  const { inputFormats, outputFormat, fileType, settings, argsString, visibleCompressionControl, medias } = props;
  const strip = useMemo(
    () => quickStripRows({ inputFormats, outputFormat, fileType, settings, argsString, visibleCompressionControl, medias }),
    [inputFormats, outputFormat, fileType, settings, argsString, visibleCompressionControl, medias],
  );
  const box = useRef<HTMLDivElement>(null);
  const [maxHeight, setMaxHeight] = useState<number | undefined>(undefined);

  // The first two rows are shown whole when they fit the layout's limit; the rest scroll.
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return undefined;
    const measure = () => {
      const top = element.getBoundingClientRect().top - element.scrollTop;
      const bottoms = [...element.children].map((row) => row.getBoundingClientRect().bottom - top);
      const limit = readStripLimit(getComputedStyle(element).getPropertyValue('--quick-settings-limit'));
      setMaxHeight(stripMaxHeight(bottoms, limit));
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(measure);
    for (const row of element.children) observer.observe(row);
    return () => observer.disconnect();
  }, [strip]);

  if (!strip.shown) return null;
  return (
    <div
      ref={box}
      className="quick-settings flex flex-col gap-1 overflow-y-auto"
      data-testid="quick-settings"
      style={maxHeight === undefined ? undefined : { maxHeight }}
    >
      {strip.rows.map((row, index) => (
        <div
          key={`${row.kind}-${row.kind === 'warning' ? row.key : row.definition.key}-${index}`}
          data-quick-setting={row.kind === 'warning' ? undefined : row.definition.key}
        >
          <Row row={row} disabled={props.disabled} onEdit={props.onEdit} />
        </div>
      ))}
    </div>
  );
}
