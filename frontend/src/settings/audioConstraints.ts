import type { AudioRules } from './audioRules';

/** What an audio setting may hold for a format and codec: a list of choices or a range. */
export interface AudioConstraint {
  choices?: string[];
  min?: number;
  max?: number;
}

export const AUDIO_KEYS = ['b:a', 'q:a', 'compression_level', 'ar', 'ac', 'sample_fmt', 'acodec'] as const;

/** The constraint of one audio key under the rules; null when the rules do not offer the key. */
export function audioConstraint(key: string, rules: AudioRules): AudioConstraint | null {
  switch (key) {
    case 'b:a':
      if (rules.bitrateList) return { choices: rules.bitrateList.map(String) };
      return rules.bitrate ? { min: rules.bitrate.min, max: rules.bitrate.max } : null;
    case 'q:a':
      return rules.quality ? { min: rules.quality.min, max: rules.quality.max } : null;
    case 'compression_level':
      return rules.effort ? { min: rules.effort.min, max: rules.effort.max } : null;
    case 'sample_fmt':
      return rules.sampleFormats ? { choices: rules.sampleFormats } : null;
    case 'ar':
      return { choices: rules.rates.map(String) };
    case 'ac':
      return { choices: channelChoices(rules).map(String) };
    case 'acodec':
      return { choices: rules.codecs };
    default:
      return null;
  }
}

export function channelChoices(rules: AudioRules): number[] {
  if (rules.channels) return rules.channels.filter((c) => c <= rules.maxChannels);
  return Array.from({ length: rules.maxChannels }, (_, i) => i + 1);
}

/** Whether a value written in the arguments still fits the constraint. */
export function fitsConstraint(value: string, constraint: AudioConstraint): boolean {
  const plain = value.replace(/k$/i, '');
  if (constraint.choices) return constraint.choices.includes(plain);
  const n = Number(plain);
  if (!Number.isFinite(n)) return false;
  return (constraint.min === undefined || n >= constraint.min) && (constraint.max === undefined || n <= constraint.max);
}
