// The keys of settings.json that the front end reads, each with the kind of value its control
// writes and the default that stands in for anything else. Every reader goes through
// `readSetting`: a value edited by hand, or left by another version, is never used as it is.
import type { Json } from './api';
import { unwrapSetting } from './store';

export type SettingRule =
  | { type: 'boolean'; fallback: boolean }
  | { type: 'text'; fallback: string }
  | { type: 'integer'; min: number; max: number; fallback: number }
  | { type: 'choice'; options: readonly string[]; fallback: string | null };

const flag = (fallback: boolean): { type: 'boolean'; fallback: boolean } => ({ type: 'boolean', fallback });
const text: { type: 'text'; fallback: string } = { type: 'text', fallback: '' };

export const SETTING_RULES = {
  default_export_location: text,
  use_last_opened_location: flag(true),
  auto_save_on_convert: flag(true),
  // The settings panel's sliders: 1 to 20 parallel conversions, 50 to 2000 MB in memory.
  max_concurrent_tasks: { type: 'integer', min: 1, max: 20, fallback: 3 },
  max_in_memory_file_size_mb: { type: 'integer', min: 50, max: 2000, fallback: 100 },
  theme: { type: 'choice', options: ['light', 'dark', 'system'], fallback: null },
  right_click_notifications: flag(true),
  right_click_reveal: flag(true),
  installed_optional_dependencies: flag(false),
  tool_setup_seen: flag(false),
  ffmpeg_install_location: text,
  magick_install_location: text,
  pandoc_install_location: text,
  libreoffice_install_location: text,
  tex_install_location: text,
} as const satisfies Record<string, SettingRule>;

export type SettingKey = keyof typeof SETTING_RULES;

type ValueOf<R extends SettingRule> = R extends { type: 'boolean' }
  ? boolean
  : R extends { type: 'integer' }
    ? number
    : R extends { type: 'choice' }
      ? string | null
      : string;
export type SettingValueOf<K extends SettingKey> = ValueOf<(typeof SETTING_RULES)[K]>;

/** Why a value does not fit its rule, or null when it does. */
export function settingProblem(rule: SettingRule, value: unknown): string | null {
  switch (rule.type) {
    case 'boolean':
      return typeof value === 'boolean' ? null : 'is not true or false';
    case 'text':
      return typeof value === 'string' ? null : 'is not a text';
    case 'integer':
      return typeof value === 'number' && Number.isInteger(value) && value >= rule.min && value <= rule.max
        ? null
        : `is not a whole number from ${rule.min} to ${rule.max}`;
    case 'choice':
      return typeof value === 'string' && rule.options.includes(value) ? null : `is not one of ${rule.options.join(', ')}`;
  }
}

const reported = new Set<string>();

/**
 * The setting's value from what the store holds for its key (`{value: x}`; a bare value or a
 * missing one counts as absent, as does a null `value`). A value of the wrong kind or outside
 * its control's range gives the default, and says so once per key and value in the console.
 */
export function readSetting<K extends SettingKey>(key: K, stored: Json | undefined, fallback?: SettingValueOf<K>): SettingValueOf<K> {
  const rule: SettingRule = SETTING_RULES[key];
  const chosen = (fallback !== undefined ? fallback : rule.fallback) as SettingValueOf<K>;
  const value = unwrapSetting(stored);
  if (value === undefined || value === null) return chosen;
  const problem = settingProblem(rule, value);
  if (problem === null) return value as SettingValueOf<K>;
  const whole = JSON.stringify(value);
  const shown = whole.length > 80 ? `${whole.slice(0, 77)}...` : whole;
  if (!reported.has(`${key}\u0000${shown}`)) {
    reported.add(`${key}\u0000${shown}`);
    console.warn(`settings.json: ${key} = ${shown} ${problem}; using ${JSON.stringify(chosen)}`);
  }
  return chosen;
}

export function resetSettingReportsForTests(): void {
  reported.clear();
}
