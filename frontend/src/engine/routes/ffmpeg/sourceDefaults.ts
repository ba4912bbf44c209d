// Settings that default to "same as source" in a run: the source's codec, pixel format and audio
// codec when the target can hold them, FLAC kept at the source's bit depth, and ALAC kept at the
// source's speaker layout or refused.
import { chooseAudioEncoder, chooseVideoEncoder } from '../../../compression/sourceDefaults';
import { encoderPixelFormats } from '../../../compression/pixelFormats';
import { headerPart, type SourceMediaInfo } from '../../../compression/sourceHeaders';
import { textKey } from '../../../i18n/translate';
import type { TargetFormat } from '../../../catalogue/targetFormat';
import { audioFormatRules } from '../../../settings/audioRules';
import { videoFormatRules } from '../../../settings/videoRules';
import { EngineError } from '../../errors';
import { AUDIO_CODEC_FLAGS, VIDEO_CODEC_FLAGS, audioCodec, has, lastValue } from './argList';

export const ALAC_LAYOUT = textKey(
  'ALAC cannot preserve the source {layout} speaker layout. Choose FLAC or PCM to keep it unchanged, or explicitly set Audio channels to remap it.',
);

const ALAC_LAYOUTS = new Set(['mono', 'stereo', '3.0', '4.0', '5.0', '5.1', '6.1(back)', '7.1(wide)']);
const ANY_CODEC: ReadonlySet<string> = new Set(['-c', '-codec']);

/** The source's codecs and pixel format where the target can hold them and the user named none. */
export function applySourceDefaults(args: readonly string[], media: SourceMediaInfo | undefined, format: TargetFormat): string[] {
  if (!media) return [...args];
  const out = [...args];
  const named = lastValue(out, VIDEO_CODEC_FLAGS) ?? lastValue(out, ANY_CODEC);
  const encoder = named ?? chooseVideoEncoder(media, format);
  if (!named && encoder) out.push('-c:v', encoder);
  const pixel = media.values.pix_fmt;
  if (
    videoFormatRules[format] &&
    encoder &&
    pixel &&
    !out.includes('-pix_fmt') &&
    encoderPixelFormats(encoder, format, media.encoderPixels).includes(pixel)
  ) {
    out.push('-pix_fmt', pixel);
  }
  if (lastValue(out, AUDIO_CODEC_FLAGS) === undefined && lastValue(out, ANY_CODEC) === undefined) {
    const audio = chooseAudioEncoder(media, format);
    if (audio) out.push('-c:a', audio);
  }
  return out;
}

/** FLAC keeps a source deeper than 24 bits at 32 bits, unless a sample format says otherwise. */
export function ensureFlacBitDepth(args: readonly string[], media: SourceMediaInfo | undefined, format: TargetFormat): string[] {
  if (format !== 'flac') return [...args];
  const source = media?.audioPrecision;
  const rawBits = Number(lastValue(args, '-bits_per_raw_sample'));
  const deep = (source?.kind === 'integer' && source.bits > 24) || rawBits > 24;
  const sampleFormat = lastValue(args, '-sample_fmt');
  const strict = lastValue(args, '-strict');
  if (!deep || (sampleFormat !== undefined && sampleFormat !== 's32') || (strict !== undefined && strict !== '-2' && strict !== 'experimental'))
    return [...args];
  const out = [...args];
  if (!out.includes('-bits_per_raw_sample')) out.push('-bits_per_raw_sample', '32');
  if (!out.includes('-strict')) out.push('-strict', '-2');
  return out;
}

/** The channel layout text of the first audio stream ("5.1(side)"), when FFmpeg names one. */
export function sourceChannelLayout(text: string): string | undefined {
  const line = headerPart(text)
    .split(/\r?\n/)
    .find((l) => /Stream #.*Audio:/.test(l));
  return line ? /\d+ Hz,\s*([^,]+),/.exec(line)?.[1]?.trim() : undefined;
}

/** The ALAC layout rule: keep the source's speaker layout or refuse when ALAC cannot hold it. */
export function alacLayoutArgs(args: readonly string[], target: string, header: string | undefined): string[] {
  const codec = audioCodec(args) ?? audioFormatRules[target]?.defaultCodec;
  if (codec !== 'alac' || has(args, '-ac', '-channels', '-af', '-filter_complex', '-channel_layout', '-ch_layout') || !header) return [...args];
  const layout = sourceChannelLayout(header);
  if (!layout) return [...args];
  if (!ALAC_LAYOUTS.has(layout)) throw new EngineError(ALAC_LAYOUT, { layout });
  return [...args, '-channel_layout', layout];
}
