// What a setting control shows and sends, apart from drawing it.
import type { SettingDefinition } from '../settings/types';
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

/** Where an inline menu opens: above when there is room, its height clamped to 24–240 pixels. */
export function inlineMenuPlacement(anchor: { top: number; bottom: number }, viewportHeight: number): { above: boolean; maxHeight: number } {
  const spaceAbove = anchor.top - 16;
  const spaceBelow = viewportHeight - anchor.bottom;
  const above = spaceAbove >= Math.min(80, spaceBelow);
  const free = above ? spaceAbove : spaceBelow;
  return { above, maxHeight: Math.min(240, Math.max(24, free)) };
}
