// The settings a pair offers: pair rules first, then the category's list, then the inline
// controls, each key once, narrowed for the conversion path.
import { targetFormat } from '../catalogue/targetFormat';
import type { ConversionStep } from '../catalogue/types';
import { findConversionPath } from '../planner/pathSearch';
import { settingCategoryFor } from './category';
import { categorySettings } from './definitions';
import { filterSettingForPair } from './filter';
import { pairSettingRules, type PairRule } from './pairRules';
import type { SettingDefinition } from './types';

export interface PairOptions {
  includeInline?: boolean;
  fileType?: string;
  args?: readonly string[];
}

const lower = (f: string) => f.toLowerCase();
const matching = (s: string, t: string): PairRule[] => pairSettingRules.filter((rule) => rule.matches(s, t));
const asList = (inline: PairRule['inline']) => (inline === undefined ? [] : Array.isArray(inline) ? inline : [inline]);

export function conversionPathFor(source: string, target: string): readonly ConversionStep[] {
  const found = findConversionPath(source, target);
  return found && found.length > 0 ? found : [{ from: source, to: targetFormat(target) }];
}

export function settingsForPair(sourceIn: string, targetIn: string, options: PairOptions = {}): SettingDefinition[] {
  const s = lower(sourceIn);
  const t = lower(targetIn);
  const { includeInline = true } = options;
  const rules = matching(s, t);
  const collected: SettingDefinition[] = rules.flatMap((r) => r.controls ?? []);
  const category = settingCategoryFor(s, t);
  if (category === 'ico' || !rules.some((r) => r.ignoreDefaults)) {
    const list = category ? categorySettings[category] : !s && !t && options.fileType ? categorySettings[options.fileType] : undefined;
    collected.push(...(list ?? []));
  }
  if (includeInline) collected.push(...rules.flatMap((r) => asList(r.inline)));
  const seen = new Set<string>();
  const unique = collected.filter((d) => !seen.has(d.key) && (seen.add(d.key), true));
  const path = conversionPathFor(s, t);
  return unique.map((d) => filterSettingForPair(d, path, { args: options.args })).filter((d): d is SettingDefinition => d !== null);
}

export function defaultArgsFor(source: string, target: string): { args: string[]; settings: Record<string, string | number | boolean> } {
  const rule = matching(lower(source), lower(target)).find((r) => r.defaultArgs || r.defaultSettings);
  return rule ? { args: [...(rule.defaultArgs ?? [])], settings: { ...(rule.defaultSettings ?? {}) } } : { args: [], settings: {} };
}

export function sharedSettingsFor(sources: readonly string[], target: string | undefined, options: PairOptions = {}): SettingDefinition[] {
  if (sources.length < 2 || !target) return [];
  const lists = sources.map((s) => settingsForPair(s, target, options));
  const same = (a: SettingDefinition, b: SettingDefinition | undefined) => b !== undefined && JSON.stringify(a) === JSON.stringify(b);
  const shared = lists[0]!.filter((d) =>
    lists.every((list) =>
      same(
        d,
        list.find((x) => x.key === d.key),
      ),
    ),
  );
  const keys = new Set(shared.map((d) => d.key));
  return shared.filter((d) => !d.showIf || keys.has(d.showIf.key));
}

export function pairNotices(sources: readonly string[], target: string | undefined): string[] {
  if (sources.length === 0 || !target) return [];
  const t = lower(target);
  return pairSettingRules.filter((r) => r.notice && sources.every((s) => r.matches(lower(s), t))).map((r) => r.notice!);
}
