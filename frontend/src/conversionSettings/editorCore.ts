// The conversion settings of the converter's selection as plain data: a settings object and the
// equivalent argument string, kept in step by pure steps, so that the settings window, the
// editors and the converter's own fields all change them the same way.
import { pairSettingRules } from '../settings/pairRules';
import { applySettingToArgs, removeArg } from '../settings/args';
import { formatArgumentText, parseArgumentText } from '../settings/argumentText';
import { settingCategoryFor } from '../settings/category';
import { defaultArgsFor, settingsForPair, sharedSettingsFor } from '../settings/table';
import type { SettingDefinition, SettingValue } from '../settings/types';
import { compressionSettingsFromArgs, settingValuesEqual } from '../compression/settingsFromArgs';
import { compressionStrengthArgs, stripCompressionArgs, type CompressionControl } from '../compression/strength';
import { encoderPixelFormats } from '../compression/pixelFormats';
import { formatTimecode } from '../compression/timecode';
import { trimToArgs, type TrimEdit } from '../compression/trimEdit';
import { splitFilterChain, type CropRect } from '../engine/fileArgs';
import { tracingPresetArgs, tracingPresets } from '../settings/tracing';

export type Settings = Record<string, SettingValue>;

export interface EditorState {
  settings: Settings;
  argsString: string;
  /** What the last structure sync saw; undefined until a pair was known. */
  lastCategory?: string;
  lastSignature?: string;
  lastBatchKey?: string;
}

export const emptyEditor: EditorState = { settings: {}, argsString: '' };

/** The selection the settings belong to. */
export interface Selection {
  inputFormats: readonly string[];
  outputFormat?: string;
  fileType?: string;
}

export const MIXED = '__mixed__';

/** Keys that go into the "Streams, filters & advanced arguments" group. */
export const ADVANCED_KEYS: ReadonlySet<string> = new Set(['map', 'af', 'vf', 'filter_complex', 'metadata', 'metadata:s', 'disposition', 'movflags']);

// For these keys the argument list is authoritative.
export const COMPRESSION_KEYS = [
  'compressionLevel',
  'compression',
  'crf',
  'b:v',
  'b:a',
  'compression_level',
  'video_size_percent',
  'q:v',
  'q:a',
  'quality',
  'lossless',
];

const lower = (f: string) => f.toLowerCase();
const isEmpty = (v: SettingValue) => v === undefined || v === null || v === '';

export function argsOf(state: Pick<EditorState, 'argsString'>): string[] {
  return parseArgumentText(state.argsString);
}

/** The stored settings overlaid with what the arguments say about compression. */
export function effectiveSettings(state: EditorState, outputFormat: string): Settings {
  const read = compressionSettingsFromArgs(outputFormat, argsOf(state), state.settings);
  const out: Settings = { ...state.settings };
  for (const key of COMPRESSION_KEYS) {
    const value = read[key];
    if (key === 'lossless') {
      if (read.lossless) out.lossless = true;
      else delete out.lossless;
    } else if (value === undefined) delete out[key];
    else out[key] = value;
  }
  return out;
}

export function isBitrateMode(effective: Settings): boolean {
  const n = Number(effective['b:v']);
  return Number.isFinite(n) && n > 0 && !isEmpty(effective['b:v']);
}

export function isCrfMode(effective: Settings): boolean {
  return !isEmpty(effective.crf);
}

export function isBatch(selection: Selection): boolean {
  return selection.inputFormats.length > 1;
}

export function batchKey(selection: Selection): string {
  return `${selection.inputFormats.map(lower).join(',')}->${lower(selection.outputFormat ?? '')}`;
}

/** The definitions whose shape decides whether two pairs share their fields. */
export function definitionsFor(selection: Selection): SettingDefinition[] {
  const target = selection.outputFormat;
  if (!target || selection.inputFormats.length === 0) return [];
  if (isBatch(selection)) return sharedSettingsFor(selection.inputFormats, target, { includeInline: false });
  return settingsForPair(selection.inputFormats[0]!, target, { includeInline: false, fileType: selection.fileType });
}

export function keySignature(definitions: readonly SettingDefinition[]): string {
  return definitions
    .map((d) => JSON.stringify({ key: d.key, type: d.type, min: d.min, max: d.max, default: d.default, options: d.options }))
    .sort()
    .join('|');
}

/** The pair rules that hold for the output and every input format. */
export function activeScenarios(selection: Selection) {
  const target = selection.outputFormat;
  if (!target || selection.inputFormats.length === 0) return [];
  return pairSettingRules.filter((rule) => selection.inputFormats.every((source) => rule.matches(lower(source), lower(target))));
}

// Option names at even positions of a default list ("-crf 23 -an" gives crf and an).
function optionNames(args: readonly string[]): Set<string> {
  const names = new Set<string>();
  for (let i = 0; i < args.length; i += 1) {
    const arg = args[i]!;
    if (!arg.startsWith('-')) continue;
    names.add(arg);
    if (i + 1 < args.length && !args[i + 1]!.startsWith('-')) i += 1;
  }
  return names;
}

function dropOption(args: readonly string[], flag: string): string[] {
  const out: string[] = [];
  for (let i = 0; i < args.length; i += 1) {
    if (args[i] === flag) {
      if (i + 1 < args.length && !args[i + 1]!.startsWith('-')) i += 1;
      continue;
    }
    out.push(args[i]!);
  }
  return out;
}

function withArgs(state: EditorState, args: readonly string[]): EditorState {
  return { ...state, argsString: formatArgumentText(args) };
}

/**
 * Resets or adapts the settings when the kind of conversion changes: another category or other
 * fields start from the new pair's defaults; the same fields keep the user's arguments and only
 * swap the options that belong to scenarios.
 */
export function syncStructure(state: EditorState, selection: Selection): EditorState {
  const target = selection.outputFormat;
  const first = selection.inputFormats[0];
  if (!target || !first) return { ...state, lastCategory: undefined, lastSignature: undefined };
  const definitions = definitionsFor(selection);
  if (isBatch(selection)) {
    const key = batchKey(selection);
    const cleared = key !== state.lastBatchKey ? { ...state, settings: {}, argsString: '' } : state;
    return { ...cleared, lastBatchKey: key, lastCategory: MIXED, lastSignature: keySignature(definitions) };
  }
  const category = settingCategoryFor(lower(first), lower(target)) ?? selection.fileType ?? '';
  const signature = keySignature(definitions);
  const remember = (next: EditorState): EditorState => ({ ...next, lastCategory: category, lastSignature: signature, lastBatchKey: undefined });
  const defaults = defaultArgsFor(first, target);
  const known = state.lastCategory !== undefined;
  if (known && (state.lastCategory !== category || state.lastSignature !== signature)) {
    return remember(
      defaults.args.length > 0
        ? { ...state, settings: { ...defaults.settings }, argsString: formatArgumentText(defaults.args) }
        : { ...state, settings: {}, argsString: '' },
    );
  }
  if (!known) {
    return remember(
      defaults.args.length > 0 ? { ...state, settings: { ...defaults.settings }, argsString: formatArgumentText(defaults.args) } : state,
    );
  }
  const own = optionNames(defaults.args);
  const scenarioNames = new Set(pairSettingRules.flatMap((rule) => [...optionNames(rule.defaultArgs ?? [])]));
  let args = argsOf(state);
  for (const name of scenarioNames) if (!own.has(name)) args = dropOption(args, name);
  for (let i = 0; i < defaults.args.length; i += 1) {
    const arg = defaults.args[i]!;
    const value = i + 1 < defaults.args.length && !defaults.args[i + 1]!.startsWith('-') ? defaults.args[i + 1] : undefined;
    if (value !== undefined) i += 1;
    if (!arg.startsWith('-') || args.includes(arg)) continue;
    args.push(arg, ...(value === undefined ? [] : [value]));
  }
  const text = formatArgumentText(args);
  if (text === state.argsString) return remember(state);
  return remember({ ...state, argsString: text, settings: { ...state.settings, ...defaults.settings } });
}

/** Crop folding applies to image and video selections and the ImageMagick categories. */
export function cropApplies(fileType: string | undefined, category: string | undefined): boolean {
  return fileType === 'image' || fileType === 'video' || category === 'ico' || category === 'image-magick';
}

const isCropSegment = (segment: string) => /^\s*crop=/.test(segment);

/** Writes the crop rectangle into the "vf" chain, or takes the crop out of it. */
export function foldCrop(state: EditorState, crop: CropRect | null | undefined): EditorState {
  const args = argsOf(state);
  const at = args.lastIndexOf('-vf');
  const current = at >= 0 ? (args[at + 1] ?? '') : typeof state.settings.vf === 'string' ? state.settings.vf : '';
  const parts = current === '' ? [] : splitFilterChain(current);
  const found = parts.findIndex(isCropSegment);
  if (crop) {
    const segment = `crop=${crop.width}:${crop.height}:${crop.x}:${crop.y}`;
    if (found >= 0) parts[found] = segment;
    else parts.push(segment);
    const vf = parts.filter((p) => p !== '').join(',');
    return withArgs({ ...state, settings: { ...state.settings, vf } }, applySettingToArgs(args, 'vf', vf));
  }
  if (found < 0) return state;
  parts.splice(found, 1);
  const vf = parts.filter((p) => p.trim() !== '').join(',');
  if (vf === '') {
    const settings = { ...state.settings };
    delete settings.vf;
    return withArgs({ ...state, settings }, removeArg(args, 'vf'));
  }
  return withArgs({ ...state, settings: { ...state.settings, vf } }, applySettingToArgs(args, 'vf', vf));
}

/** Writes the trim range: HH:MM:SS in the settings, plain seconds (or the edit) in the arguments. */
export function foldTrim(state: EditorState, trim: (Partial<TrimEdit> & { duration?: number }) | null | undefined): EditorState {
  const start = trim?.start;
  const duration = trim?.duration ?? (trim?.end !== undefined && trim.start !== undefined ? trim.end - trim.start : undefined);
  const time = (n: number | undefined) => (n === undefined || !Number.isFinite(n) ? '' : formatTimecode(n));
  const settings = { ...state.settings, ss: time(start), t: time(duration) };
  return withArgs({ ...state, settings }, trimToArgs(argsOf(state), trim ?? {}));
}

/** What an edit needs to know about the selection beyond the state. */
export interface EditContext {
  inputFormat: string;
  outputFormat: string;
  fileType?: string;
  /** The compression control of the pair, when there is one. */
  control?: CompressionControl;
  /** The source's pixel format, when known. */
  sourcePixel?: string;
  /** The encoders' pixel formats the tool reported. */
  encoderPixels?: Record<string, string[]> | null;
  /** Same-as-source values by key; an edit to that value means "leave it to the source". */
  inherited?: Record<string, string | undefined>;
  /** The pair rule that extracts the first GIF frame is active. */
  frameUpdate?: boolean;
}

/** Writes one setting into the arguments, with the CRF/bitrate exclusion. */
export function setArgument(state: EditorState, key: string, value: SettingValue, context: EditContext): EditorState {
  const settings = { ...state.settings };
  const filled = !isEmpty(value);
  if (key === 'crf' && filled) delete settings['b:v'];
  if (key === 'b:v' && filled) delete settings.crf;
  if (key === 'compression' && filled) {
    const written = applySettingToArgs([], 'compression', value, { outputFormat: context.outputFormat });
    Object.assign(settings, compressionSettingsFromArgs(context.outputFormat, written, { compression: value }));
  }
  const args = argsOf(state);
  if (key === 'crf' && Number(value) === 0 && filled && context.control?.key === 'crf') {
    const stripped = stripCompressionArgs(args, context.outputFormat, context.control.audioOnly);
    return withArgs({ ...state, settings }, [...stripped, ...compressionStrengthArgs(context.control, 0)]);
  }
  let next = applySettingToArgs(args, key, value, { outputFormat: context.outputFormat, ensureFrameUpdate: context.frameUpdate });
  // The two rate modes exclude each other in the arguments too.
  if (key === 'crf' && filled) next = removeArg(next, 'b:v');
  if (key === 'b:v' && filled) next = removeArg(next, 'crf');
  return withArgs({ ...state, settings }, next);
}

function clearKey(state: EditorState, key: string): EditorState {
  const settings = { ...state.settings };
  delete settings[key];
  return withArgs({ ...state, settings }, removeArg(argsOf(state), key));
}

/** A field of the settings editor changed. */
export function editField(state: EditorState, key: string, valueIn: SettingValue, context: EditContext): EditorState {
  const inherited = context.inherited?.[key];
  const value = inherited !== undefined && settingValuesEqual(key, valueIn, inherited) ? '' : valueIn;
  if (key === 'vectorize_preset') {
    const name = typeof value === 'string' && value in tracingPresets ? value : 'balanced';
    // The settings take the preset under the fields' own keys, as its arguments name them.
    const settings: Settings = { vectorize_preset: name };
    for (const [key, preset] of Object.entries(tracingPresets[name]!)) settings[`vectorize_${key}`] = preset;
    return { ...state, settings, argsString: formatArgumentText(tracingPresetArgs(name)) };
  }
  if (key === 'background' && value === 'custom') {
    const colour =
      typeof state.settings.background_custom === 'string' && state.settings.background_custom ? state.settings.background_custom : '#FFFFFF';
    const settings = { ...state.settings, background: 'custom', background_custom: colour };
    return withArgs({ ...state, settings }, applySettingToArgs(argsOf(state), 'background', colour, { outputFormat: context.outputFormat }));
  }
  let next: EditorState;
  if (key.endsWith('_custom')) {
    next = setArgument({ ...state, settings: { ...state.settings, [key]: value } }, key.slice(0, -'_custom'.length), value, context);
  } else if (value === 'Custom') {
    next = withArgs({ ...state, settings: { ...state.settings, [key]: value } }, removeArg(argsOf(state), key));
  } else {
    next = setArgument({ ...state, settings: { ...state.settings, [key]: value } }, key, value, context);
  }
  if (key === 'c:v') {
    const args = argsOf(next);
    // An emptied codec leaves the choice to the source, whose encoder then writes the pixels.
    const codec = typeof value === 'string' && value ? value : context.inherited?.['c:v'];
    const pix = next.settings.pix_fmt ?? args[args.lastIndexOf('-pix_fmt') + 1];
    const offered = encoderPixelFormats(codec, context.outputFormat, context.encoderPixels);
    if (args.includes('-pix_fmt') && typeof pix === 'string' && !offered.includes(pix)) next = clearKey(next, 'pix_fmt');
    const keepsPreset = settingsForPair(context.inputFormat, context.outputFormat, { args: argsOf(next), fileType: context.fileType }).some(
      (d) => d.key === 'preset',
    );
    if (!keepsPreset && (next.settings.preset !== undefined || argsOf(next).includes('-preset'))) next = clearKey(next, 'preset');
  }
  return next;
}

export function clearAll(state: EditorState): EditorState {
  return { ...state, settings: {}, argsString: '' };
}

/** GIF output takes no "-quality": it is dropped with its value before the list is handed on. */
export function normaliseForOutput(state: EditorState, outputFormat: string | undefined): EditorState {
  if (lower(outputFormat ?? '') !== 'gif') return state;
  const args = argsOf(state);
  if (!args.includes('-quality')) return state;
  return withArgs(state, dropOption(args, '-quality'));
}
