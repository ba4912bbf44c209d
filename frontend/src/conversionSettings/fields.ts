// Which setting fields the settings window shows for the mirrored selection, and under which
// heading; the values come from the mirrored settings and argument string.
import { audioFormats, videoFormats } from '../catalogue/formats';
import { describeCompressionControl, type CompressionControl } from '../compression/strength';
import type { SourceMediaInfo } from '../compression/sourceHeaders';
import { sourceAwareSettings } from '../compression/sourceAware';
import { sharedSourceVideoArgs } from '../compression/sourceDefaults';
import { shownSliderDefinition, sliderPositionOf, sliderValue } from './sliderValue';
import { mediaOf, rateClear, sliderHasAuto, sourceHint, type SourceHint } from './sourceHints';
import { parseArgumentText } from '../settings/argumentText';
import { settingsForPair, sharedSettingsFor } from '../settings/table';
import type { SettingDefinition, SettingValue } from '../settings/types';
import { textKey } from '../i18n/translate';
import { ADVANCED_KEYS, activeScenarios, effectiveSettings, isBitrateMode, isCrfMode, type Settings } from './editorCore';
import type { SettingsWindowData } from './settingsWindow';

export const FIELD_TEXT = {
  addFile: textKey('Add a file to see relevant settings'),
  shared: textKey('Shared settings apply to every selected file.'),
  noShared: textKey('Each file uses its own conversion defaults. There are no shared settings for this batch.'),
  audio: textKey('Audio'),
  videoAudio: textKey('Video & audio'),
  conversion: textKey('Conversion'),
  advanced: textKey('Streams, filters & advanced arguments'),
  argumentsFor: textKey('Arguments for {getSettingsToolLabel}'),
  argumentsString: textKey('Arguments string'),
  crfDisabled: textKey('(disabled - bitrate mode active)'),
  bitrateDisabled: textKey('(disabled - CRF mode active)'),
  twoPassHint: textKey('(works best with bitrate mode instead of CRF)'),
};

export interface FieldView {
  definition: SettingDefinition;
  value: SettingValue;
  /** A note after the description, when the other rate mode disables or weakens this one. */
  note?: string;
  dimmed: boolean;
  /** What the source file gives this setting. */
  hint?: SourceHint;
  /** The ✕ that clears a set rate mode. */
  clear?: { value: string; value2: string };
  /** The slider has a position below its minimum meaning Auto. */
  auto: boolean;
  /** Where a slider stands, given what it falls back on when no value is stored. */
  position?: number;
}

export interface PanelView {
  hint?: string;
  heading?: string;
  conversion: FieldView[];
  advanced: FieldView[];
  toolLabel: string;
  argumentsReadOnly: boolean;
}

/** The tool named above the argument string. */
export function settingsToolLabel(category: string | undefined, fileType: string, tracing: boolean): string {
  if (tracing) return 'Vectorizer';
  switch (category) {
    case 'doc':
      return 'Pandoc';
    case 'pdfToImage':
    case 'image-magick':
    case 'ico':
      return 'ImageMagick';
    case 'pdfToPng':
      return 'PDF.js';
    case 'libreoffice':
      return 'LibreOffice';
    case 'audio':
    case 'video':
    case 'image':
      return 'FFmpeg';
    default:
      return category || fileType;
  }
}

/** A field's value: the effective setting, else the value after its option in the arguments. */
export function fieldValue(key: string, effective: Settings, args: readonly string[]): SettingValue {
  if (key in effective) return effective[key];
  const at = args.lastIndexOf(`-${key}`);
  return at >= 0 ? args[at + 1] : undefined;
}

/** What the field list is built from. */
export interface FieldSource {
  inputs: readonly string[];
  target: string;
  fileType?: string;
  args: readonly string[];
  effective: Settings;
  medias: readonly SourceMediaInfo[];
  control?: CompressionControl;
}

/**
 * The definitions the fields show: the pair's (or the batch's shared ones) for the arguments as
 * the sources complete them, the compression control added when missing, show-if conditions
 * applied, and the source's values filled in.
 */
export function fieldDefinitions(source: FieldSource): SettingDefinition[] {
  const { inputs, target, args, effective, medias, control } = source;
  const batch = new Set(inputs.map((f) => f.toLowerCase())).size > 1;
  // The fields follow the arguments as the sources complete them (their shared codecs and rate).
  const pairArgs = medias.length > 0 ? sharedSourceVideoArgs(args, medias, target, inputs[0]) : [...args];
  let definitions = batch
    ? sharedSettingsFor(inputs, target, { includeInline: false, args: pairArgs })
    : settingsForPair(inputs[0]!, target, { includeInline: false, args: pairArgs, fileType: source.fileType });
  // The compression control joins the fields when the pair lists none of its own.
  if (control && !definitions.some((d) => d.key === control.key) && !batch) {
    definitions = [...definitions, { key: control.key, type: 'slider', min: control.min, max: control.max, default: control.defaultValue }];
  }
  definitions = definitions.filter((d) => !d.showIf || String(fieldValue(d.showIf.key, effective, args) ?? '') === d.showIf.value);
  if (control && control.key !== 'crf') definitions = definitions.filter((d) => d.key !== 'crf');
  if (control && !control.adjustable) definitions = definitions.filter((d) => d.key !== 'crf' && d.key !== 'b:v');
  return medias.length > 0 ? sourceAwareSettings(definitions, medias, target, args) : definitions;
}

export function panelView(data: SettingsWindowData | null, category: string | undefined): PanelView {
  const empty: PanelView = { conversion: [], advanced: [], toolLabel: '', argumentsReadOnly: false, hint: FIELD_TEXT.addFile };
  if (!data) return empty;
  const { props } = data;
  const inputs = props.inputFormats.length > 0 ? props.inputFormats : props.inputFormat ? [props.inputFormat] : [];
  if (inputs.length === 0) return empty;
  const target = props.outputFormat;
  const args = parseArgumentText(data.argsString);
  const medias = mediaOf(props.sourceMetadata ?? []);
  const batch = new Set(inputs.map((f) => f.toLowerCase())).size > 1;
  const selection = { inputFormats: inputs, outputFormat: target, fileType: props.fileType };
  const scenarios = activeScenarios(selection);
  const state = { settings: data.settings, argsString: data.argsString };
  const effective = target ? effectiveSettings(state, target) : data.settings;
  const control = target ? describeCompressionControl(target, { inputFormat: inputs[0], args, media: medias[0] }) : undefined;
  const definitions = target ? fieldDefinitions({ inputs, target, fileType: props.fileType, args, effective, medias, control }) : [];
  const bitrate = isBitrateMode(effective);
  const crf = isCrfMode(effective);
  const fields = definitions.map((definition): FieldView => {
    const bounded = control && definition.key === control.key ? { ...definition, min: control.min, max: control.max } : definition;
    const base = target ? shownSliderDefinition(bounded, target, control) : bounded;
    const off = (definition.key === 'crf' && bitrate) || (definition.key === 'b:v' && crf);
    const note =
      definition.key === 'crf' && bitrate
        ? FIELD_TEXT.crfDisabled
        : definition.key === 'b:v' && crf
          ? FIELD_TEXT.bitrateDisabled
          : definition.key === 'two_pass' && crf
            ? FIELD_TEXT.twoPassHint
            : undefined;
    const value = fieldValue(definition.key, effective, args);
    const auto = sliderHasAuto(base, control);
    return {
      definition: base,
      value,
      note,
      dimmed: off,
      hint: sourceHint(base, value),
      clear: rateClear(definition.key, value),
      auto,
      position: base.type === 'slider' ? sliderPositionOf(base, sliderValue(base, value, control), auto) : undefined,
    };
  });
  const lowerTarget = (target ?? '').toLowerCase();
  const heading =
    audioFormats.includes(lowerTarget) && !videoFormats.includes(lowerTarget)
      ? FIELD_TEXT.audio
      : videoFormats.includes(lowerTarget)
        ? FIELD_TEXT.videoAudio
        : FIELD_TEXT.conversion;
  const tracing = scenarios.some((rule) => (rule.defaultArgs ?? []).includes('-vectorize_preset'));
  return {
    hint: batch ? (definitions.length > 0 ? FIELD_TEXT.shared : FIELD_TEXT.noShared) : undefined,
    heading: props.fileType || scenarios.length > 0 ? heading : undefined,
    conversion: fields.filter((f) => !ADVANCED_KEYS.has(f.definition.key)),
    advanced: fields.filter((f) => ADVANCED_KEYS.has(f.definition.key)),
    toolLabel: settingsToolLabel(category, props.fileType, tracing),
    argumentsReadOnly: batch,
  };
}
