// FFmpeg's description of a source (its header text) read into the values a conversion can
// keep: codec, pixel format, size, frame rate, bitrates, sample rate, channels and precision.

export interface AudioPrecision {
  kind: 'integer' | 'float';
  bits: number;
}

export interface SourceMediaInfo {
  codec?: string;
  audioCodec?: string;
  values: Record<string, string>;
  audioPrecision?: AudioPrecision;
  diagnostic: string;
  encoderPixels?: Record<string, string[]>;
}

const VIDEO_ENCODERS: Record<string, string> = {
  h264: 'libx264',
  hevc: 'libx265',
  vp8: 'libvpx',
  vp9: 'libvpx-vp9',
  av1: 'libaom-av1',
  prores: 'prores_ks',
  mpeg4: 'mpeg4',
  mpeg2video: 'mpeg2video',
  mpeg1video: 'mpeg1video',
  ffv1: 'ffv1',
  mjpeg: 'mjpeg',
  huffyuv: 'huffyuv',
  theora: 'libtheora',
};

const AUDIO_ENCODERS: Record<string, string> = {
  aac: 'aac',
  mp3: 'libmp3lame',
  opus: 'libopus',
  vorbis: 'libvorbis',
  flac: 'flac',
  alac: 'alac',
  ac3: 'ac3',
  eac3: 'eac3',
  wavpack: 'wavpack',
  tta: 'tta',
};

const SIZE = /(?:^|[\s,])(\d+)x(\d+)(?=[\s,[]|$)/;

/** The text before the first output section. */
export function headerPart(text: string): string {
  const at = text.indexOf('Output #');
  return at < 0 ? text : text.slice(0, at);
}

/** The stream line and the indented lines under it, until the next stream. */
function streamBlocks(header: string): { line: string; block: string }[] {
  const lines = header.split(/\r?\n/);
  const blocks: { line: string; block: string }[] = [];
  for (let i = 0; i < lines.length; i += 1) {
    if (!/^\s*Stream #/.test(lines[i]!)) continue;
    let j = i + 1;
    while (j < lines.length && !/^\s*Stream #/.test(lines[j]!) && !/^\S/.test(lines[j]!)) j += 1;
    blocks.push({ line: lines[i]!, block: lines.slice(i, j).join('\n') });
  }
  return blocks;
}

function precisionOf(codec: string | undefined, sampleFormat: string | undefined, bitNote: number | undefined): AudioPrecision | undefined {
  const pcm = codec ? /^pcm_([suf])(\d+)/.exec(codec) : null;
  if (pcm) return { kind: pcm[1] === 'f' ? 'float' : 'integer', bits: bitNote ?? Number(pcm[2]) };
  if (!sampleFormat) return undefined;
  if (sampleFormat.startsWith('flt')) return { kind: 'float', bits: 32 };
  if (sampleFormat.startsWith('dbl')) return { kind: 'float', bits: 64 };
  const int = /^[su](\d+)/.exec(sampleFormat);
  return int ? { kind: 'integer', bits: bitNote ?? Number(int[1]) } : undefined;
}

export function parseSourceHeaders(text: string): SourceMediaInfo {
  const header = headerPart(text);
  const values: Record<string, string> = {};
  const info: SourceMediaInfo = { values, diagnostic: header };
  const blocks = streamBlocks(header);
  const videoBlocks = blocks.filter((b) => /: Video: /.test(b.line));
  const video = videoBlocks.find((b) => !/attached pic/.test(b.line));
  const audio = blocks.find((b) => /: Audio: /.test(b.line));

  if (video) {
    const line = video.line;
    info.codec = /: Video: ([A-Za-z0-9_]+)/.exec(line)?.[1];
    const encoder = info.codec ? VIDEO_ENCODERS[info.codec] : undefined;
    if (encoder) values['c:v'] = encoder;
    const size = SIZE.exec(line);
    if (size) {
      const before = line.slice(0, size.index + 1);
      const pix = /([a-z][a-z0-9_]*)(?:\([^)]*\))?,\s*$/.exec(before)?.[1];
      let pixel = pix;
      if ((info.codec === 'vp8' || info.codec === 'vp9') && /alpha_mode\s*:\s*1\b/.test(video.block)) pixel = 'yuva420p';
      const brand = /major_brand\s*:\s*(\S+)/.exec(header)?.[1];
      const second = videoBlocks[1];
      if (pixel && (brand === 'avif' || brand === 'avis') && videoBlocks.length === 2 && second && /\bgray/.test(second.line)) {
        pixel = pixel.replace(/^yuv(?!a)/, 'yuva').replace(/^gbrp/, 'gbrap');
      }
      if (pixel) values.pix_fmt = pixel;
      const rotation = Number(/rotation of (-?\d+(?:\.\d+)?) degrees/.exec(video.block)?.[1] ?? /rotate\s*:\s*(-?\d+)/.exec(video.block)?.[1] ?? 0);
      const turned = Math.abs(Math.round(rotation)) % 180 === 90;
      values.s = turned ? `${size[2]}x${size[1]}` : `${size[1]}x${size[2]}`;
      const dar = /DAR (\d+):(\d+)/.exec(line);
      if (dar) values.aspect = turned ? `${dar[2]}:${dar[1]}` : `${dar[1]}:${dar[2]}`;
    }
    const fps = /([\d.]+) fps/.exec(line);
    if (fps) values.r = fps[1]!;
    const kbps = /(\d+) kb\/s/.exec(line);
    if (kbps) values['b:v'] = kbps[1]!;
  }

  if (audio) {
    const line = audio.line;
    info.audioCodec = /: Audio: ([A-Za-z0-9_]+)/.exec(line)?.[1];
    const codec = info.audioCodec;
    const encoder = codec ? (codec.startsWith('pcm_') ? codec : AUDIO_ENCODERS[codec]) : undefined;
    if (encoder) values.acodec = encoder;
    const hz = /(\d+) Hz,\s*([^,]+)(?:,\s*([a-z0-9]+)(?:\s*\((\d+) bit\))?)?/.exec(line);
    if (hz) {
      values.ar = hz[1]!;
      const layout = hz[2]!.trim();
      const channels =
        layout === 'mono'
          ? 1
          : layout === 'stereo'
            ? 2
            : layout.startsWith('5.1')
              ? 6
              : layout.startsWith('7.1')
                ? 8
                : Number(/^(\d+) channels/.exec(layout)?.[1]);
      if (Number.isFinite(channels)) values.ac = String(channels);
      const sample = hz[3] && /^(u8|s16|s24|s32|flt|dbl)p?$/.test(hz[3]) ? hz[3] : undefined;
      if (sample) values.sample_fmt = sample;
      info.audioPrecision = precisionOf(codec, sample, hz[4] ? Number(hz[4]) : undefined);
    } else {
      info.audioPrecision = precisionOf(codec, undefined, undefined);
    }
    const kbps = /(\d+) kb\/s/.exec(line);
    if (kbps) values['b:a'] = kbps[1]!;
  }

  const duration = /Duration:\s*(\d+:\d+:\d+(?:\.\d+)?)/.exec(header);
  if (duration) {
    values.t = duration[1]!;
    values.ss = '00:00:00';
  }
  return info;
}
