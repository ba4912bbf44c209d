// Settings that default to "same as source": the encoders that keep the source's codecs when the
// target can hold them, and the source's header read once per file state.
import { callCommand } from '../shell/commands';
import { fs } from '../shell/components';
import { audioFormatRules } from '../settings/audioRules';
import { defaultVideoCodec, videoFormatRules } from '../settings/videoRules';
import { parseSourceHeaders, type AudioPrecision, type SourceMediaInfo } from './sourceHeaders';

const SIZE_PERCENT_ENCODERS = new Set(['libx264', 'libx265', 'libvpx', 'libvpx-vp9', 'libaom-av1', 'mpeg4', 'mpeg2video', 'mpeg1video', 'libtheora']);

export function chooseVideoEncoder(media: SourceMediaInfo | undefined, format: string, forSizePercent = false): string | undefined {
  const rules = videoFormatRules[format.toLowerCase()];
  if (!rules) return undefined;
  const encoder = media?.values['c:v'];
  const reported = encoder ? media?.encoderPixels?.[encoder] : undefined;
  if (encoder && rules.codecs.includes(encoder) && !(reported && reported.length === 0) && (!forSizePercent || SIZE_PERCENT_ENCODERS.has(encoder))) {
    return encoder;
  }
  if (forSizePercent && rules.codecs.includes('libx264')) return 'libx264';
  return undefined;
}

/** The precision an audio codec or sample format holds. */
export function precisionOfCodec(codec: string): AudioPrecision | undefined {
  if (/^(pcm_)?f32|^flt/.test(codec)) return { kind: 'float', bits: 32 };
  if (/^(pcm_)?f64|^dbl/.test(codec)) return { kind: 'float', bits: 64 };
  const int = /^(?:pcm_)?[su](\d+)/.exec(codec);
  return int ? { kind: 'integer', bits: Number(int[1]) } : undefined;
}

/** Whether a target precision keeps every value of the source's. */
export function precisionFits(source: AudioPrecision, target: AudioPrecision): boolean {
  if (source.kind === target.kind) return target.bits >= source.bits;
  if (source.kind === 'integer' && target.kind === 'float') return (target.bits === 32 ? 24 : target.bits === 64 ? 53 : 0) >= source.bits;
  return false;
}

const otherByteOrder = (codec: string) =>
  codec.endsWith('le') ? `${codec.slice(0, -2)}be` : codec.endsWith('be') ? `${codec.slice(0, -2)}le` : codec;

export function chooseAudioEncoder(media: SourceMediaInfo | undefined, format: string): string | undefined {
  const rules = audioFormatRules[format.toLowerCase()];
  const encoder = media?.values.acodec;
  if (!rules || !encoder) return undefined;
  if (rules.codecs.includes(encoder)) return encoder;
  if (encoder.startsWith('pcm_')) {
    const swapped = otherByteOrder(encoder);
    if (rules.codecs.includes(swapped)) return swapped;
  }
  const source = media?.audioPrecision ?? precisionOfCodec(encoder);
  if (!source || !encoder.startsWith('pcm_')) return undefined;
  const fitting = rules.codecs
    .filter((c) => c.startsWith('pcm_'))
    .map((c) => ({ c, p: precisionOfCodec(c) }))
    .filter((x): x is { c: string; p: AudioPrecision } => !!x.p && precisionFits(source, x.p));
  fitting.sort((a, b) => Number(a.p.kind !== source.kind) - Number(b.p.kind !== source.kind) || a.p.bits - b.p.bits);
  return fitting[0]?.c;
}

function lastOf(args: readonly string[], flags: readonly string[]): string | undefined {
  let value: string | undefined;
  for (let i = 0; i < args.length - 1; i += 1) if (flags.includes(args[i]!)) value = args[i + 1];
  return value;
}

const VIDEO_CODEC = ['-c:v', '-codec:v', '-vcodec'];
const AUDIO_CODEC = ['-c:a', '-codec:a', '-acodec'];

const CACHE_LIMIT = 24;
const cache = new Map<string, Promise<SourceMediaInfo>>();

/** Pixel formats per encoder as FFmpeg reports them; undefined when the probe fails. */
export async function readEncoderPixelFormats(customPath: string): Promise<Record<string, string[]> | undefined> {
  try {
    return await callCommand('video_encoder_pixel_formats', { manualToolPath: customPath });
  } catch {
    return undefined;
  }
}

/**
 * The source's header read once per file state and tool path; failures are not kept. The
 * encoders' pixel formats come with it unless `encoderPixels` is false: an audio output has no
 * use for them, and on a program's first call reading them runs FFmpeg once per encoder.
 */
export async function readSourceMediaInfo(path: string, options: { customPath?: string; encoderPixels?: boolean } = {}): Promise<SourceMediaInfo> {
  const customPath = options.customPath ?? '';
  const stat = await fs.stat(path);
  const key = JSON.stringify([path, stat.size, stat.mtime ?? null, customPath]);
  let pending = cache.get(key);
  if (!pending) {
    const reading = (async () => parseSourceHeaders(await callCommand('compression_source_headers', { path, manualToolPath: customPath })))();
    cache.set(key, reading);
    if (cache.size > CACHE_LIMIT) cache.delete(cache.keys().next().value!);
    reading.catch(() => {
      if (cache.get(key) === reading) cache.delete(key);
    });
    pending = reading;
  }
  const info = { ...(await pending) };
  if (options.encoderPixels !== false) info.encoderPixels = await readEncoderPixelFormats(customPath);
  return info;
}

export function clearSourceMediaCacheForTests(): void {
  cache.clear();
}

/** The audio codec and lowest sample rate every source agrees on, when the arguments name none. */
export function sharedSourceArgs(args: readonly string[], medias: readonly SourceMediaInfo[], format: string): string[] {
  const out = [...args];
  if (medias.length === 0) return out;
  if (lastOf(out, AUDIO_CODEC) === undefined) {
    const chosen = medias.map((m) => chooseAudioEncoder(m, format));
    if (chosen[0] && chosen.every((c) => c === chosen[0])) out.push('-acodec', chosen[0]);
  }
  if (!out.includes('-ar')) {
    const rates = medias.map((m) => Number(m.values.ar));
    if (rates.every((r) => Number.isFinite(r) && r > 0)) out.push('-ar', String(Math.min(...rates)));
  }
  return out;
}

/**
 * As `sharedSourceArgs`, and also the video encoder every source keeps, when the arguments name
 * none; a webm target whose sources keep none gets the container's default for the input.
 */
export function sharedSourceVideoArgs(args: readonly string[], medias: readonly SourceMediaInfo[], format: string, inputFormat?: string): string[] {
  const out = sharedSourceArgs(args, medias, format);
  if (medias.length === 0 || lastOf(out, VIDEO_CODEC) !== undefined || lastOf(out, ['-c', '-codec']) !== undefined) return out;
  const chosen = medias.map((m) => chooseVideoEncoder(m, format));
  if (chosen[0] && chosen.every((c) => c === chosen[0])) out.push('-c:v', chosen[0]);
  else if (format.toLowerCase() === 'webm' && chosen.every((c) => c === undefined)) {
    const fallback = defaultVideoCodec(format, inputFormat);
    if (fallback) out.push('-c:v', fallback);
  }
  return out;
}
