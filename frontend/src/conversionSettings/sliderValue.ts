// Where a setting slider stands when the user has not moved it: the lossless end, the stored
// value, what the source gives, the tool's own default, or the extra position that means Auto.
import type { SettingDefinition, SettingValue } from '../settings/types';

/** What a slider needs to know of the pair's compression control. */
export interface SliderControl {
  key: string;
  explicitLossless: boolean;
  usingDefault: boolean;
  defaultValue?: number;
}

export type SliderValue = { kind: 'auto' } | { kind: 'value'; value: number };

const AUTO: SliderValue = { kind: 'auto' };
const filled = (v: unknown) => v !== undefined && v !== null && v !== '';

function numberOf(v: unknown): number | undefined {
  if (!filled(v) || typeof v === 'boolean') return undefined;
  const n = Number(String(v).replace(/k$/i, ''));
  return Number.isFinite(n) ? n : undefined;
}

/**
 * The slider's value, first that applies: the minimum when the control is explicitly lossless;
 * the stored value; the source's inherited value; Auto while the control's default is in use and
 * has no value; the definition's default; Auto.
 */
export function sliderValue(definition: SettingDefinition, stored: SettingValue, control?: SliderControl): SliderValue {
  const own = control && control.key === definition.key ? control : undefined;
  if (own?.explicitLossless) return { kind: 'value', value: definition.min ?? 0 };
  for (const candidate of [stored, definition.inheritedValue]) {
    const n = numberOf(candidate);
    if (n !== undefined) return { kind: 'value', value: n };
  }
  if (own && own.usingDefault && own.defaultValue === undefined) return AUTO;
  // The tool's own default is what a run without the option uses: the field shows that.
  if (own && own.usingDefault && own.defaultValue !== undefined) return { kind: 'value', value: own.defaultValue };
  const fallback = numberOf(definition.default);
  return fallback === undefined ? AUTO : { kind: 'value', value: fallback };
}

/** The range position of a value; Auto sits one step below the minimum when the slider has that position. */
export function sliderPositionOf(definition: SettingDefinition, value: SliderValue, hasAuto: boolean): number {
  const min = definition.min ?? 0;
  if (value.kind === 'auto') return hasAuto ? min - (definition.step ?? 1) : min;
  const max = definition.max ?? value.value;
  return Math.min(max, Math.max(min, value.value));
}

/**
 * The 0–100 `compression` field shows the tool's own default on its scale: PNG's effort level
 * 0–9 as a percentage, WebP's quality turned round (100 − quality).
 */
export function compressionDefaultShown(outputFormat: string, control: Pick<SliderControl, 'defaultValue'> | undefined): number | undefined {
  const value = control?.defaultValue;
  if (value === undefined) return undefined;
  const format = outputFormat.toLowerCase();
  if (format === 'png') return Math.round((value / 9) * 100);
  if (format === 'webp') return 100 - value;
  return undefined;
}

/** The definition as its slider shows it: the `compression` field with the control's scaled default. */
export function shownSliderDefinition(definition: SettingDefinition, outputFormat: string, control?: SliderControl): SettingDefinition {
  if (definition.key !== 'compression' || definition.type !== 'slider') return definition;
  const shown = compressionDefaultShown(outputFormat, control);
  return shown === undefined ? definition : { ...definition, default: shown };
}
