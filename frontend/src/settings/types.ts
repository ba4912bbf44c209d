// One conversion setting as the settings panel and the argument writer see it.

export type SettingKind = 'slider' | 'dropdown' | 'text' | 'boolean' | 'color';

export interface SettingRegion {
  start: number;
  end: number;
  label: string;
  color: string;
}

export interface SettingDefinition {
  /** The tool option without its leading dash ("crf", "b:v") or a pseudo option of the engine. */
  key: string;
  type: SettingKind;
  min?: number;
  max?: number;
  step?: number;
  /** An empty default means no value: the tool decides. */
  default?: string | number | boolean;
  description?: string;
  warning?: string;
  regions?: SettingRegion[];
  /** Values a quick-strip slider lands on when moved near them. */
  snapPoints?: number[];
  options?: string[];
  optionLabels?: Record<string, string>;
  defaultLabel?: string;
  allowCustom?: boolean;
  readonly?: boolean;
  showIf?: { key: string; value: string };
  desktopOnly?: boolean;
  // Filled from the source file by the source-aware rules.
  inheritedValue?: string;
  sourceValue?: string;
  sourceVaries?: boolean;
  rangeWitnesses?: unknown;
}

/** A value chosen for a setting; {custom} carries the free text of the "Custom" choice. */
export type SettingValue = string | number | boolean | null | undefined | { custom: string };

/** Keys written as a bare flag, without a value. */
export const flagKeys: ReadonlySet<string> = new Set([
  'an',
  'auto-gamma',
  'auto-level',
  'citeproc',
  'coalesce',
  'deconstruct',
  'despeckle',
  'downloadImages',
  'exclude_retina',
  'flatten',
  'normalize',
  'number-sections',
  'optimize',
  'standalone',
  'two_pass',
]);
