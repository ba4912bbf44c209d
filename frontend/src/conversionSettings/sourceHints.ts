// What a setting field says about the source file beside its own value: the source's value
// (as a button that sets it, when that is possible), "same as source", or that files differ;
// the clear buttons of the two rate modes; and the slider position that means "Auto".
import { displayValue } from '../compression/sourceAware';
import type { SourceMediaInfo, AudioPrecision } from '../compression/sourceHeaders';
import { settingValuesEqual } from '../compression/settingsFromArgs';
import { textKey } from '../i18n/translate';
import type { SettingDefinition, SettingValue } from '../settings/types';
import type { SourceMetadata } from './settingsWindow';

export const HINT_TEXT = {
  source: textKey('Source: {value}'),
  resetToSource: textKey('Reset to source value'),
  varies: textKey('Varies by file'),
  same: textKey('Same as source'),
  clear: textKey('Clear {value} to enable {value2} mode'),
};

export type SourceHint = { kind: 'reset'; value: string; shown: string } | { kind: 'source'; shown: string } | { kind: 'same' } | { kind: 'varies' };

const empty = (value: unknown) => value === undefined || value === null || value === '';

/** The mirrored records as the source-aware rules read them. */
export function mediaOf(records: readonly SourceMetadata[]): SourceMediaInfo[] {
  return records.map((record) => ({
    codec: record.codec,
    audioCodec: record.audioCodec,
    values: record.values,
    audioPrecision: record.audioPrecision as AudioPrecision | undefined,
    encoderPixels: record.encoderPixels ?? undefined,
    diagnostic: '',
  }));
}

/**
 * The source's value as the field can take it: empty when it is what the field inherits anyway,
 * the value when a drop-down offers it or the slider's range holds it, else undefined.
 */
export function sourceSuggestion(definition: SettingDefinition): string | undefined {
  const source = definition.sourceValue;
  if (source === undefined) return undefined;
  if (definition.inheritedValue !== undefined && settingValuesEqual(definition.key, source, definition.inheritedValue)) return '';
  if (definition.type === 'dropdown') return (definition.options ?? []).includes(source) ? source : undefined;
  if (definition.type === 'slider') {
    const n = Number(source);
    const inRange =
      Number.isFinite(n) && (definition.min === undefined || n >= definition.min) && (definition.max === undefined || n <= definition.max);
    return inRange ? source : undefined;
  }
  return source;
}

/** The line under a field whose source gives it a value, or undefined without one. */
export function sourceHint(definition: SettingDefinition, value: SettingValue): SourceHint | undefined {
  if (definition.sourceVaries) return { kind: 'varies' };
  const source = definition.sourceValue;
  if (source === undefined) return undefined;
  const suggestion = sourceSuggestion(definition);
  const shown = displayValue(definition.key, source);
  if (suggestion === '') return empty(value) ? { kind: 'same' } : { kind: 'reset', value: '', shown };
  if (suggestion === undefined || settingValuesEqual(definition.key, value, suggestion)) return { kind: 'source', shown };
  return { kind: 'reset', value: suggestion, shown };
}

/** The ✕ of a rate mode that is set, naming the mode it gives way to. */
export function rateClear(key: string, value: SettingValue): { value: string; value2: string } | undefined {
  if (empty(value)) return undefined;
  if (key === 'crf') return { value: 'CRF', value2: 'bitrate' };
  if (key === 'b:v') return { value: 'bitrate', value2: 'CRF' };
  return undefined;
}

/**
 * Whether a slider gets one position below its minimum that means Auto (empty): when nothing it
 * would otherwise fall back on has a value, neither the source nor a default (nor, for the
 * compression control, the tool's default in use).
 */
export function sliderHasAuto(definition: SettingDefinition, control?: { key: string; usingDefault: boolean; defaultValue?: number }): boolean {
  if (definition.type !== 'slider' || definition.inheritedValue !== undefined) return false;
  if (control && control.key === definition.key && control.usingDefault && control.defaultValue === undefined) return true;
  return empty(definition.default);
}
