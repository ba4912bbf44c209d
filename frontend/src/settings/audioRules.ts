import { textKey } from '../i18n/translate';
// What each audio output format can hold, and how the chosen codec narrows it.

export interface BitrateRange {
  min: number;
  max: number;
  step: number;
  default: number;
}

export interface AudioRules {
  defaultCodec: string;
  codecs: string[];
  rates: number[];
  maxChannels: number;
  channels?: number[];
  sampleFormats?: string[];
  bitrate?: BitrateRange;
  bitrateList?: number[];
  /** VBR quality range of the codec ("-q:a"). */
  quality?: { min: number; max: number; description: string };
  /** Lossless compression effort ("-compression_level"). */
  effort?: { min: number; max: number; default?: number };
}

const ALL_RATES = [8000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000];
const AAC_RATES = [22050, 44100, 48000, 96000];
const MP3_RATES = [22050, 32000, 44100, 48000];
const AIFF_CODECS = ['pcm_s16be', 'pcm_s24be', 'pcm_s32be', 'pcm_f32be', 'pcm_f64be'];
const AC3_LIST = [64, 80, 96, 112, 128, 160, 224, 256, 320, 384, 448];
const MPEG_LIST = [64, 80, 96, 112, 128, 160, 192, 224, 256, 320];

const range = (min: number, max: number, step: number, value: number): BitrateRange => ({ min, max, step, default: value });

function row(defaultCodec: string, codecs: string[], extra: Partial<AudioRules> = {}): AudioRules {
  return { defaultCodec, codecs, rates: ALL_RATES, maxChannels: 8, ...extra };
}

const aac = row('aac', ['aac'], { rates: AAC_RATES, bitrate: range(32, 288, 8, 192) });
const m4a = row('aac', ['aac', 'alac', 'ac3'], { rates: AAC_RATES, bitrate: range(32, 288, 8, 192) });
const aiff = row('pcm_s16be', AIFF_CODECS);
const mka = row('libvorbis', ['aac', 'libmp3lame', 'libopus', 'libvorbis', 'flac', 'ac3', 'eac3', 'wavpack'], { bitrate: range(64, 192, 8, 128) });
const ogg = row('libvorbis', ['libvorbis', 'libopus', 'flac'], { bitrate: range(64, 192, 8, 128) });
const rm = row('ac3', ['ac3'], { rates: [44100, 48000], maxChannels: 6, bitrateList: AC3_LIST });
const mts = row('mp2', ['mp2', 'aac', 'ac3'], { rates: MP3_RATES, maxChannels: 2, bitrateList: MPEG_LIST });
const wma = row('wmav2', ['wmav1', 'wmav2'], { rates: MP3_RATES, maxChannels: 2, bitrate: range(32, 192, 8, 128) });

export const audioFormatRules: Readonly<Record<string, AudioRules>> = {
  aac,
  m4v: aac,
  f4v: aac,
  m4a,
  mov: m4a,
  mp4: m4a,
  aif: aiff,
  aiff,
  au: row('pcm_s16be', [...AIFF_CODECS, 'pcm_mulaw', 'pcm_alaw']),
  caf: row('pcm_s16be', ['pcm_s16be', 'pcm_s16le', 'pcm_s24le', 'pcm_s32le', 'pcm_f32le', 'pcm_f64le', 'flac', 'alac']),
  flac: row('flac', ['flac'], { sampleFormats: ['s16', 's32'] }),
  mka,
  mkv: mka,
  ogg,
  ogv: ogg,
  webm: row('libvorbis', ['libvorbis', 'libopus'], { bitrate: range(64, 192, 8, 128) }),
  mp3: row('libmp3lame', ['libmp3lame'], { rates: MP3_RATES, maxChannels: 2, bitrate: range(32, 320, 8, 192) }),
  avi: row('libmp3lame', ['libmp3lame', 'pcm_s16le'], { rates: MP3_RATES, maxChannels: 2, bitrate: range(32, 320, 8, 192) }),
  flv: row('aac', ['aac', 'libmp3lame'], { rates: MP3_RATES, maxChannels: 2, bitrate: range(32, 288, 8, 192) }),
  opus: row('libopus', ['libopus'], { rates: [48000], channels: [1, 2, 5, 6, 7, 8], bitrate: range(32, 256, 8, 128) }),
  rm,
  m2ts: { ...rm, bitrateList: AC3_LIST.filter((b) => b <= 384) },
  mts,
  ts: mts,
  mpeg: { ...mts, codecs: ['mp2', 'ac3'] },
  mpg: { ...mts, codecs: ['mp2', 'ac3'] },
  vob: { ...mts, codecs: ['mp2', 'ac3'] },
  tta: row('tta', ['tta'], { sampleFormats: ['u8', 's16', 's32'] }),
  wav: row('pcm_s16le', ['pcm_u8', 'pcm_s16le', 'pcm_s24le', 'pcm_s32le', 'pcm_f32le', 'pcm_f64le', 'pcm_mulaw', 'pcm_alaw']),
  wma,
  asf: wma,
  wmv: wma,
  wv: row('wavpack', ['wavpack'], { sampleFormats: ['u8p', 's16p', 's32p', 'fltp'] }),
};

const AUDIO_CODEC_FLAGS = new Set(['-acodec', '-c:a', '-codec:a']);

/** The value after the last flag of the set, else undefined. */
export function lastValueOf(args: readonly string[], flags: ReadonlySet<string> | string): string | undefined {
  const set = typeof flags === 'string' ? new Set([flags]) : flags;
  let value: string | undefined;
  for (let i = 0; i < args.length - 1; i += 1) if (set.has(args[i]!)) value = args[i + 1];
  return value;
}

export function audioCodecIn(args: readonly string[]): string | undefined {
  return lastValueOf(args, AUDIO_CODEC_FLAGS);
}

export function isPcmCodec(codec: string): boolean {
  return codec.startsWith('pcm_');
}

/** A format's audio rules adapted to the codec the arguments choose; undefined without a row. */
export function audioSettingsFor(format: string, args: readonly string[] = []): AudioRules | undefined {
  const base = audioFormatRules[format.toLowerCase()];
  if (!base) return undefined;
  const codec = audioCodecIn(args) ?? base.defaultCodec;
  const own = Object.values(audioFormatRules).find((r) => r.defaultCodec === codec);
  let rules: AudioRules = own ? { ...base, ...own, codecs: base.codecs, defaultCodec: codec } : { ...base, defaultCodec: codec };
  const rate = Number(lastValueOf(args, '-ar'));
  const channels = Number(lastValueOf(args, '-ac') ?? 2);

  if (codec === 'eac3') {
    const r = [32000, 44100, 48000].includes(rate) ? rate : 32000;
    const max = Math.floor((r * 128) / 1000 / 32) * 32;
    rules = { ...rules, rates: [32000, 44100, 48000], maxChannels: 6, bitrate: range(32, max, 32, 448), bitrateList: undefined };
  } else if (format.toLowerCase() === 'flv' && codec === 'libmp3lame') {
    rules = { ...rules, rates: [22050, 44100] };
  } else if (codec === 'libvorbis') {
    rules = { ...rules, rates: [22050, 44100, 48000, 96000] };
    const hasRate = Number.isFinite(rate) && lastValueOf(args, '-ar') !== undefined;
    if (channels > 2) {
      if (hasRate && rate <= 24000) rules = { ...rules, bitrate: undefined };
      else {
        const min = channels >= 7 ? 256 : channels === 5 ? 192 : 128;
        rules = { ...rules, bitrate: range(min, 512, 8, min) };
      }
    } else if (hasRate && rate <= 24000) {
      rules = { ...rules, bitrate: range(64, 128, 8, Math.min(128, rules.bitrate?.default ?? 128)) };
    } else if (hasRate && rate > 48000) {
      rules = { ...rules, bitrate: undefined };
    }
  } else if (isPcmCodec(codec) || codec === 'alac') {
    rules = { ...rules, bitrate: undefined, bitrateList: undefined, sampleFormats: undefined, rates: ALL_RATES, maxChannels: 8 };
  }
  if (codec === 'libmp3lame') rules = { ...rules, quality: { min: 0, max: 9, description: textKey('VBR quality (0 = highest)') } };
  else if (codec === 'libvorbis') rules = { ...rules, quality: { min: -1, max: 10, description: textKey('VBR quality (10 = highest)') } };
  else rules = { ...rules, quality: undefined };
  if (codec === 'flac') rules = { ...rules, effort: { min: 0, max: 12, default: 5 } };
  else if (codec === 'wavpack') rules = { ...rules, effort: { min: 0, max: 8 } };
  else rules = { ...rules, effort: undefined };
  rules.maxChannels = Math.min(rules.maxChannels, base.maxChannels);
  return rules;
}
