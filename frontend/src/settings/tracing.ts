// The raster-to-SVG tracer's settings and its five presets.
import { textKey } from '../i18n/translate';
import type { SettingDefinition } from './types';

type Preset = Record<string, string | number>;

const base = { hierarchical: 'stacked', mode: 'spline', length_threshold: 4, max_iterations: 10, splice_threshold: 45, path_precision: 2 };

export const tracingPresets: Readonly<Record<string, Preset>> = {
  balanced: { color_mode: 'color', filter_speckle: 4, color_precision: 6, layer_difference: 16, corner_threshold: 60, ...base },
  clean_logo: { color_mode: 'color', filter_speckle: 8, color_precision: 8, layer_difference: 16, corner_threshold: 75, ...base },
  poster: { color_mode: 'color', filter_speckle: 4, color_precision: 8, layer_difference: 16, corner_threshold: 60, ...base },
  photo: { color_mode: 'color', filter_speckle: 10, color_precision: 8, layer_difference: 48, corner_threshold: 180, ...base },
  bw: { color_mode: 'binary', filter_speckle: 4, color_precision: 6, layer_difference: 16, corner_threshold: 60, ...base },
};

const ORDER = [
  'color_mode',
  'hierarchical',
  'mode',
  'filter_speckle',
  'color_precision',
  'layer_difference',
  'corner_threshold',
  'length_threshold',
  'max_iterations',
  'splice_threshold',
  'path_precision',
];

/** A preset's arguments; an unknown name means balanced. */
export function tracingPresetArgs(name: string): string[] {
  const preset = tracingPresets[name] ?? tracingPresets.balanced!;
  const chosen = tracingPresets[name] ? name : 'balanced';
  const args = ['-vectorize_preset', chosen];
  for (const key of ORDER) {
    const value = preset[key];
    if (value !== undefined && value !== '') args.push(`-vectorize_${key}`, String(value));
  }
  return args;
}

const s = (key: string, min: number, max: number, step = 1): SettingDefinition => ({
  key: `vectorize_${key}`,
  type: 'slider',
  min,
  max,
  step,
  default: tracingPresets.balanced![key] as number,
});

export const tracingPreset: SettingDefinition = {
  key: 'vectorize_preset',
  type: 'dropdown',
  options: Object.keys(tracingPresets),
  default: 'balanced',
  optionLabels: {
    balanced: textKey('Balanced'),
    clean_logo: textKey('Clean logo'),
    poster: textKey('Poster'),
    photo: textKey('Smooth photo'),
    bw: textKey('Black & white'),
  },
};
export const tracingSpeckle = s('filter_speckle', 0, 16);
export const tracingLength: SettingDefinition = { ...s('length_threshold', 3.5, 10, 0.1), description: textKey('Smoothing') };

export const tracingSettings: SettingDefinition[] = [
  tracingPreset,
  tracingSpeckle,
  s('corner_threshold', 0, 180),
  tracingLength,
  s('color_precision', 1, 8),
  s('layer_difference', 1, 80),
  { key: 'vectorize_mode', type: 'dropdown', options: ['spline', 'polygon', 'pixel'], default: 'spline' },
  { key: 'vectorize_hierarchical', type: 'dropdown', options: ['stacked', 'cutout'], default: 'stacked' },
  {
    key: 'vectorize_color_mode',
    type: 'dropdown',
    options: ['color', 'binary'],
    default: 'color',
    optionLabels: { binary: textKey('Black & white') },
  },
  s('splice_threshold', 0, 180),
  s('max_iterations', 1, 20),
  s('path_precision', 0, 6),
];
