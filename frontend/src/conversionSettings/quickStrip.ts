// The compact strip of the most relevant settings under the converter's format picker: the
// controls the active pair rules show inline, as plain rows the view draws one by one.
import { imageFormats, videoFormats } from '../catalogue/formats';
import { describeCompressionControl } from '../compression/strength';
import type { SourceMediaInfo } from '../compression/sourceHeaders';
import { dropdownChoices, type Choice } from '../ConversionSettingControl/controlLogic';
import { textKey } from '../i18n/translate';
import { settingCategoryFor } from '../settings/category';
import { filterSettingForPair } from '../settings/filter';
import { conversionPathFor, settingsForPair } from '../settings/table';
import type { SettingDefinition, SettingRegion, SettingValue } from '../settings/types';
import { activeScenarios, argsOf, definitionsFor, effectiveSettings, type Settings } from './editorCore';
import { fieldValue } from './fields';
import { shownSliderDefinition, sliderPositionOf, sliderValue, type SliderValue } from './sliderValue';

export const STRIP_TEXT = {
  frameTime: textKey('Frame time (seconds)'),
  default: textKey('Default'),
};

/** The strip's height limit when the layout sets no `--quick-settings-limit`. */
export const QUICK_SETTINGS_LIMIT = 88;

/** How near (in the slider's units) a value must come to a snap point to land on it. */
export const SNAP_DISTANCE = 20;

export interface StripInput {
  inputFormats: readonly string[];
  outputFormat?: string;
  fileType?: string;
  settings: Settings;
  argsString: string;
  /** The key of the compression control the converter already shows, when it shows one. */
  visibleCompressionControl?: string;
  medias?: readonly SourceMediaInfo[];
}

export type StripRow =
  | { kind: 'compact'; definition: SettingDefinition; label: string; value: SettingValue }
  | { kind: 'checkbox'; definition: SettingDefinition; label: string; checked: boolean }
  | { kind: 'dropdown'; definition: SettingDefinition; label: string; value: string; choices: Choice[] }
  | {
      kind: 'slider';
      definition: SettingDefinition;
      label: string;
      value: SliderValue;
      position: number;
      /** The typed number, or undefined when empty (shown as "Default"). */
      number?: string;
      region?: SettingRegion;
    }
  | { kind: 'warning'; key: string; text: string };

export interface Strip {
  rows: StripRow[];
  shown: boolean;
}

const lower = (f: string) => f.toLowerCase();
const asList = (inline: SettingDefinition | SettingDefinition[] | undefined) =>
  inline === undefined ? [] : Array.isArray(inline) ? inline : [inline];
const filled = (v: unknown) => v !== undefined && v !== null && v !== '';
// The image compression control is written through any of these keys.
const COMPRESSION_GROUP = ['compression', 'quality', 'q:v', 'compression_level'];

/** The keys a shown compression control already covers. */
export function coveredByControl(key: string | undefined): ReadonlySet<string> {
  if (!key) return new Set();
  return new Set(COMPRESSION_GROUP.includes(key) ? COMPRESSION_GROUP : [key]);
}

/** The value after the last occurrence of the option in the arguments. */
export function lastArgValue(args: readonly string[], key: string): string | undefined {
  const at = args.lastIndexOf(`-${key}`);
  return at >= 0 && at + 1 < args.length ? args[at + 1] : undefined;
}

/** The nearest snap point within reach, else the value as it is. */
export function snapToPoint(value: number, points: readonly number[] | undefined, within = SNAP_DISTANCE): number {
  let best: number | undefined;
  for (const point of points ?? []) {
    if (Math.abs(point - value) > within) continue;
    if (best === undefined || Math.abs(point - value) < Math.abs(best - value)) best = point;
  }
  return best ?? value;
}

export function regionAt(definition: SettingDefinition, value: SliderValue): SettingRegion | undefined {
  if (value.kind !== 'value') return undefined;
  return definition.regions?.find((r) => r.label && value.value >= r.start && value.value <= r.end);
}

const seconds = (t: string) => t.split(':').reduce((sum, part) => sum * 60 + Number(part), 0);

/** The shortest duration of the sources, when every source has one. */
export function shortestDuration(medias: readonly SourceMediaInfo[]): number | undefined {
  if (medias.length === 0) return undefined;
  const durations = medias.map((m) => (m.values.t ? seconds(m.values.t) : Number.NaN));
  return durations.every(Number.isFinite) ? Math.min(...durations) : undefined;
}

/** The inline controls of the active pair rules, narrowed for the conversion path. */
function inlineElements(inputs: readonly string[], target: string, args: readonly string[]): SettingDefinition[] {
  const path = conversionPathFor(lower(inputs[0]!), lower(target));
  const seen = new Set<string>();
  const out: SettingDefinition[] = [];
  for (const rule of activeScenarios({ inputFormats: inputs, outputFormat: target })) {
    for (const element of asList(rule.inline)) {
      if (seen.has(element.key)) continue;
      const resolved = filterSettingForPair(element, path, { args });
      if (!resolved) continue;
      seen.add(element.key);
      out.push(resolved);
    }
  }
  return out;
}

export function quickStripRows(input: StripInput): Strip {
  const none: Strip = { rows: [], shown: false };
  const target = input.outputFormat;
  const inputs = input.inputFormats;
  const first = inputs[0];
  if (!target || !first) return none;
  const state = { settings: input.settings, argsString: input.argsString };
  const effective = effectiveSettings(state, target);
  const args = argsOf(state);
  const selection = { inputFormats: inputs, outputFormat: target, fileType: input.fileType };
  const batch = new Set(inputs.map(lower)).size > 1;
  let elements = inlineElements(inputs, target, args);
  if (batch) {
    const shared = new Set(definitionsFor(selection).map((d) => d.key));
    elements = elements.filter((d) => shared.has(d.key));
  }
  const category = settingCategoryFor(lower(first), lower(target));
  if (category === 'ico' && !elements.some((d) => d.key === 'resize')) {
    const resize = settingsForPair(first, target, { includeInline: false, args, fileType: input.fileType }).find((d) => d.key === 'resize');
    if (resize) elements.push(resize);
  }
  const covered = coveredByControl(input.visibleCompressionControl);
  elements = elements.filter((d) => !covered.has(d.key));
  const frameTime = !!input.visibleCompressionControl && inputs.every((f) => videoFormats.includes(lower(f))) && imageFormats.includes(lower(target));
  if (frameTime) {
    const ss = settingsForPair(first, target, { includeInline: true, args, fileType: input.fileType }).find((d) => d.key === 'ss');
    elements = ss ? [ss] : [];
  }
  const shortest = shortestDuration(input.medias ?? []);
  if (shortest !== undefined) elements = elements.map((d) => (d.key === 'ss' || d.key === 't' ? { ...d, max: shortest } : d));

  const control = describeCompressionControl(target, { inputFormat: first, args, media: input.medias?.[0] });
  const rows: StripRow[] = [];
  for (const element of elements) {
    const label = element.description ?? element.key;
    if (frameTime) {
      rows.push({ kind: 'compact', definition: element, label: STRIP_TEXT.frameTime, value: lastArgValue(args, 'ss') ?? input.settings.ss });
      continue;
    }
    if (element.type === 'boolean') {
      const stored = input.settings[element.key];
      rows.push({ kind: 'checkbox', definition: element, label, checked: args.includes(`-${element.key}`) || stored === true || stored === 'true' });
    } else if (element.type === 'slider') {
      const definition = shownSliderDefinition(element, target, control);
      const stored = fieldValue(element.key, effective, args);
      const value = sliderValue(definition, stored, control);
      rows.push({
        kind: 'slider',
        definition,
        label,
        value,
        position: sliderPositionOf(definition, value, false),
        number: filled(stored) ? String(stored) : undefined,
        region: regionAt(definition, value),
      });
    } else if (element.type === 'dropdown' && category === 'ico' && element.key === 'resize') {
      const stored = fieldValue(element.key, effective, args);
      const choices = [{ value: '', label: STRIP_TEXT.default }, ...dropdownChoices(element).filter((c) => c.value !== '')];
      rows.push({ kind: 'dropdown', definition: element, label, value: filled(stored) ? String(stored) : '', choices });
    } else {
      rows.push({ kind: 'compact', definition: element, label, value: lastArgValue(args, element.key) ?? input.settings[element.key] });
    }
    if (element.warning) rows.push({ kind: 'warning', key: element.key, text: element.warning });
  }
  return { rows, shown: rows.length > 0 && (!input.visibleCompressionControl || frameTime) };
}

/**
 * The strip's maximum height: the bottom of the last of its first two rows that fits within the
 * limit, else the smaller of the limit and the first row's bottom. Bottoms are measured from the
 * strip's top.
 */
export function stripMaxHeight(rowBottoms: readonly number[], limit: number): number | undefined {
  if (rowBottoms.length === 0) return undefined;
  const fitting = rowBottoms.slice(0, 2).filter((bottom) => bottom <= limit);
  return fitting.length > 0 ? fitting[fitting.length - 1]! : Math.min(limit, rowBottoms[0]!);
}

/** The limit the layout sets in `--quick-settings-limit`, in pixels. */
export function readStripLimit(value: string | undefined): number {
  const n = Number.parseFloat(value ?? '');
  return Number.isFinite(n) && n > 0 ? n : QUICK_SETTINGS_LIMIT;
}

/** The key of the compression slider the converter's editor shows for a file, when it has one. */
export function shownCompressionKey(target: string | undefined, inputFormat: string, args: readonly string[]): string | undefined {
  return target ? describeCompressionControl(target, { inputFormat, args })?.key : undefined;
}
