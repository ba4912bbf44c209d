// What a setting control shows and sends, apart from drawing it.
import type { SettingDefinition, SettingValue } from '../settings/types';
import { textKey } from '../i18n/translate';

export const AUTO = textKey('Auto');
export const CUSTOM = textKey('Custom');
export const CUSTOM_VALUE = '__custom__';

export type ParsedNumber = { kind: 'clear' } | { kind: 'invalid' } | { kind: 'number'; value: number };

const DECIMAL = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;

/** Typed text of a number field: empty clears, a decimal number is clamped to the bounds. */
export function parseSettingNumber(text: string, min?: number, max?: number): ParsedNumber {
  const trimmed = text.trim();
  if (trimmed === '') return { kind: 'clear' };
  if (!DECIMAL.test(trimmed)) return { kind: 'invalid' };
  let value = Number(trimmed);
  if (min !== undefined) value = Math.max(min, value);
  if (max !== undefined) value = Math.min(max, value);
  return { kind: 'number', value };
}

/** What leaving a number field sends: nothing for text that is no number. */
export function committedNumber(parsed: ParsedNumber | null): SettingValue | undefined {
  if (parsed?.kind === 'clear') return '';
  if (parsed?.kind === 'number') return parsed.value;
  return undefined;
}

export const defaultLabelOf = (definition: SettingDefinition) => definition.defaultLabel ?? AUTO;

/** The slider's position: the value, else the inherited value, else the default, else min. */
export function sliderPosition(definition: SettingDefinition, value: unknown): number {
  for (const candidate of [value, definition.inheritedValue, definition.default]) {
    if (candidate === undefined || candidate === null || candidate === '') continue;
    const n = Number(candidate);
    if (Number.isFinite(n)) return n;
  }
  return definition.min ?? 0;
}

export interface SliderView {
  min?: number;
  max?: number;
  step: number;
  position: number;
  /** The position one step below the minimum that stands for Auto, when the slider has one. */
  autoMin?: number;
}

/**
 * The slider's bounds and where it stands: a position the editor worked out, else Auto's own
 * position for an empty value when the slider has one, else `sliderPosition`.
 */
export function sliderView(definition: SettingDefinition, value: unknown, options: { autoBelowMin?: boolean; position?: number } = {}): SliderView {
  const step = definition.step ?? 1;
  const autoMin = options.autoBelowMin ? (definition.min ?? 0) - step : undefined;
  const empty = value === undefined || value === null || value === '';
  const position = options.position ?? (autoMin !== undefined && empty ? autoMin : sliderPosition(definition, value));
  return { min: autoMin ?? definition.min, max: definition.max, step, position, autoMin };
}

/** The value a slider position sends: Auto's position sends the empty value. */
export function sliderValueAt(view: SliderView, next: number): number | '' {
  return view.autoMin !== undefined && next <= view.autoMin ? '' : next;
}

export interface Choice {
  value: string;
  label: string;
}

/** The drop-down's choices: the empty choice, the distinct options except the inherited one, and "Custom". */
export function dropdownChoices(definition: SettingDefinition): Choice[] {
  const choices: Choice[] = [{ value: '', label: defaultLabelOf(definition) }];
  const seen = new Set<string>();
  for (const option of definition.options ?? []) {
    if (option === '' || seen.has(option) || option === definition.inheritedValue) continue;
    seen.add(option);
    choices.push({ value: option, label: definition.optionLabels?.[option] ?? option });
  }
  if (definition.allowCustom) choices.push({ value: CUSTOM_VALUE, label: CUSTOM });
  return choices;
}

/** The choice a value shows as: the inherited value shows as the empty choice. */
export function selectedChoice(definition: SettingDefinition, value: unknown, custom: boolean): string {
  if (custom) return CUSTOM_VALUE;
  const text = value === undefined || value === null ? '' : String(value);
  return text === definition.inheritedValue ? '' : text;
}

function seconds(text: string): number | undefined {
  if (!/^\d+(\.\d+)?(:\d+(\.\d+)?){0,2}$/.test(text.trim())) return undefined;
  return text
    .trim()
    .split(':')
    .reduce((sum, part) => sum * 60 + Number(part), 0);
}

/** On leaving a start or duration field, a time beyond the definition's maximum becomes the maximum. */
export function clampTimeText(definition: SettingDefinition, text: string): string {
  if ((definition.key !== 'ss' && definition.key !== 't') || definition.max === undefined) return text;
  const value = seconds(text);
  return value !== undefined && value > definition.max ? String(definition.max) : text;
}

/** The inline menu's box by its button: above or below it, as `inlineMenuPlacement` decides. */
export function inlineMenuBox(anchor: { top: number; bottom: number; left: number }, viewportHeight: number) {
  const { above, maxHeight } = inlineMenuPlacement(anchor, viewportHeight);
  return { top: above ? anchor.top - maxHeight : anchor.bottom, left: anchor.left, above, maxHeight };
}

/** Where an inline menu opens: above when there is room, its height clamped to 24–240 pixels. */
export function inlineMenuPlacement(anchor: { top: number; bottom: number }, viewportHeight: number): { above: boolean; maxHeight: number } {
  const spaceAbove = anchor.top - 16;
  const spaceBelow = viewportHeight - anchor.bottom;
  const above = spaceAbove >= Math.min(80, spaceBelow);
  const free = above ? spaceAbove : spaceBelow;
  return { above, maxHeight: Math.min(240, Math.max(24, free)) };
}
