// Settings that show "same as source": each definition learns the value the source gives it.
import { audioSettingsFor } from '../settings/audioRules';
import type { SettingDefinition } from '../settings/types';
import { textKey } from '../i18n/translate';
import { encoderPixelFormats } from './pixelFormats';
import { precisionFits, precisionOfCodec, chooseAudioEncoder, chooseVideoEncoder } from './sourceDefaults';
import type { AudioPrecision, SourceMediaInfo } from './sourceHeaders';

export const SAME_AS_SOURCE = textKey('Same as source');

export const codecDisplayNames: Readonly<Record<string, string>> = {
  libx264: 'H.264',
  libopenh264: 'H.264 (OpenH264)',
  libx265: 'H.265 / HEVC',
  mpeg4: 'MPEG-4',
  libvpx: 'VP8',
  'libvpx-vp9': 'VP9',
  'libaom-av1': 'AV1',
  prores_ks: 'ProRes (Kostya)',
  prores: 'ProRes',
  prores_aw: 'ProRes (Anatoliy)',
  libmp3lame: 'MP3',
  libopus: 'Opus',
  libvorbis: 'Vorbis',
  aac: 'AAC',
  flac: 'FLAC',
  alac: 'ALAC',
};

export function displayValue(key: string, value: string): string {
  if ((key === 'c:v' || key === 'acodec') && codecDisplayNames[value]) return codecDisplayNames[value]!;
  if (key === 's') return value.replace('x', ' × ');
  return value;
}

function lastOf(args: readonly string[], flags: string[]): string | undefined {
  let value: string | undefined;
  for (let i = 0; i < args.length - 1; i += 1) if (flags.includes(args[i]!)) value = args[i + 1];
  return value;
}

const seconds = (t: string) => t.split(':').reduce((sum, part) => sum * 60 + Number(part), 0);
const X26X = new Set(['libx264', 'libx264rgb', 'libx265']);

function derived(key: string, media: SourceMediaInfo, format: string, args: readonly string[]): string | undefined {
  const values = media.values;
  const percent = Number(lastOf(args, ['-video_size_percent']));
  const encoder = lastOf(args, ['-c:v', '-codec:v', '-vcodec']) ?? chooseVideoEncoder(media, format);
  const rules = audioSettingsFor(format, args);
  switch (key) {
    case 'c:v':
      return chooseVideoEncoder(media, format);
    case 'b:v':
      return Number.isFinite(percent) && values['b:v'] ? String(Math.round(Number(values['b:v']) * (percent / 100) * 0.97)) : undefined;
    case 'pix_fmt':
      return values.pix_fmt && encoderPixelFormats(encoder, format, media.encoderPixels).includes(values.pix_fmt) ? values.pix_fmt : undefined;
    case 'acodec':
      return chooseAudioEncoder(media, format);
    case 's':
      return lastOf(args, ['-vf', '-filter:v']) ? undefined : values.s;
    case 'ar':
      return values.ar && (!rules || rules.rates.map(String).includes(values.ar)) ? values.ar : undefined;
    case 'ac':
      return values.ac && (!rules || Number(values.ac) <= rules.maxChannels) ? values.ac : undefined;
    case 'r':
    case 'aspect':
    case 'ss':
    case 't':
      return values[key];
    default:
      return undefined;
  }
}

export function sourceAwareSettings(
  definitions: readonly SettingDefinition[],
  medias: readonly SourceMediaInfo[],
  formatIn: string,
  args: readonly string[] = [],
): SettingDefinition[] {
  const format = formatIn.toLowerCase();
  if (medias.length === 0) return [...definitions];
  const encoders = medias.map((m) => lastOf(args, ['-c:v', '-codec:v', '-vcodec']) ?? chooseVideoEncoder(m, format));
  const durations = medias.map((m) => (m.values.t ? seconds(m.values.t) : Number.NaN));
  const shortest = durations.every(Number.isFinite) ? Math.min(...durations) : undefined;
  const out: SettingDefinition[] = [];
  for (const definition of definitions) {
    const def: SettingDefinition = { ...definition };
    if (def.key === 'preset' && !encoders.every((e) => e && X26X.has(e))) continue;
    if ((def.key === 'ss' || def.key === 't') && shortest !== undefined) def.max = shortest;
    if (def.key === 'pix_fmt' && def.options) {
      const writable = medias.map((m, i) => encoderPixelFormats(encoders[i], format, m.encoderPixels));
      def.options = def.options.filter((o) => writable.every((list) => list.includes(o)));
    }
    if (def.key === 'c:v' && def.options) {
      def.options = def.options.filter((o) => medias.every((m) => !(m.encoderPixels && m.encoderPixels[o] && m.encoderPixels[o]!.length === 0)));
    }
    const values = medias.map((m) => derived(def.key, m, format, args));
    const raws = medias.map((m) => m.values[def.key]);
    const agreed = values.every((v) => v !== undefined && v === values[0]) ? values[0] : undefined;
    const lacking =
      def.type === 'dropdown' && def.key !== 'c:v' && def.key !== 'pix_fmt' && agreed !== undefined && !(def.options ?? []).includes(agreed);
    const inherited = lacking ? undefined : agreed;
    if (inherited !== undefined) def.inheritedValue = inherited;
    const rawAgreed = raws.every((r) => r !== undefined && r === raws[0]) ? raws[0] : undefined;
    if (rawAgreed !== undefined) def.sourceValue = rawAgreed;
    def.sourceVaries = raws.some((r) => r !== raws[0]);
    if (inherited !== undefined) def.defaultLabel = displayValue(def.key, inherited);
    else if (def.sourceVaries) def.defaultLabel = SAME_AS_SOURCE;
    if ((def.key === 'c:v' || def.key === 'acodec') && def.options) {
      def.optionLabels = {
        ...def.optionLabels,
        ...Object.fromEntries(def.options.filter((o) => codecDisplayNames[o]).map((o) => [o, codecDisplayNames[o]!])),
      };
    }
    out.push(def);
  }
  const first = ['c:v', 'acodec', 's', 'r', 'pix_fmt'];
  return [...first.flatMap((k) => out.filter((d) => d.key === k)), ...out.filter((d) => !first.includes(d.key))];
}

function targetPrecision(encoder: string, args: readonly string[], source: AudioPrecision): AudioPrecision | undefined {
  const sampleFormat = lastOf(args, ['-sample_fmt']);
  const fromFormat = sampleFormat ? precisionOfCodec(sampleFormat) : undefined;
  if (encoder === 'wavpack') return fromFormat ?? { kind: source.kind, bits: Math.min(32, source.bits) };
  if (encoder === 'alac' || encoder === 'tta') return { kind: 'integer', bits: Math.min(24, fromFormat?.bits ?? 24) };
  if (encoder === 'flac') {
    const strict = lastOf(args, ['-strict']);
    const raw = Number(lastOf(args, ['-bits_per_raw_sample']) ?? 24);
    const cap = strict === '-2' || strict === 'experimental' ? 32 : 24;
    return { kind: 'integer', bits: Math.min(fromFormat?.bits ?? 32, raw, cap) };
  }
  return fromFormat ?? precisionOfCodec(encoder);
}

/** Whether the output keeps every sample value of the source's audio. */
export function keepsAudioPrecision(media: SourceMediaInfo | undefined, encoder: string, args: readonly string[]): boolean {
  const source = media?.audioPrecision;
  if (!source || !media) return false;
  const changed = (flag: string, key: string) => {
    const value = lastOf(args, [flag]);
    return value !== undefined && Number(value) !== Number(media.values[key]);
  };
  if (changed('-ar', 'ar') || changed('-ac', 'ac')) return false;
  if (['-af', '-filter:a', '-filter_complex', '-channel_layout', '-ch_layout'].some((f) => args.includes(f))) return false;
  const target = targetPrecision(encoder, args, source);
  return !!target && precisionFits(source, target);
}
