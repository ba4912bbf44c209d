// What the audio view draws, worked out once from the decoded samples: peak pairs for the
// waveform, sample peak and RMS levels for the meters, and short-time spectra for the
// spectrogram and the averaged spectrum.

export const PEAK_PAIRS = 1000;
export const SPECTRA = 128;
export const FFT_SIZE = 512;
const LEVEL_FLOOR = 1e-10;
const SPECTRUM_FLOOR_DB = -100;

export interface ChannelAnalysis {
  /** Minimum and maximum of each of the `PEAK_PAIRS` slices, interleaved: min0, max0, min1, … */
  peaks: Float32Array;
  peakDb: number;
  rmsDb: number;
  /** `SPECTRA` rows of `FFT_SIZE / 2` magnitudes in dB. */
  spectra: Float32Array[];
  /** The power average of the spectra, in dB. */
  spectrum: Float32Array;
}

export interface AudioAnalysis {
  sampleRate: number;
  channels: ChannelAnalysis[];
}

/** Level in dBFS of a linear amplitude, with a floor so silence stays finite. */
export const toDb = (amplitude: number) => 20 * Math.log10(Math.max(LEVEL_FLOOR, amplitude));

/** Min/max pairs of `count` even slices; an empty slice repeats zero. */
export function peakPairs(samples: Float32Array, count = PEAK_PAIRS): Float32Array {
  const out = new Float32Array(count * 2);
  for (let i = 0; i < count; i += 1) {
    const from = Math.floor((i * samples.length) / count);
    const to = Math.max(from + 1, Math.floor(((i + 1) * samples.length) / count));
    let min = 0;
    let max = 0;
    if (from < samples.length) {
      min = Number.POSITIVE_INFINITY;
      max = Number.NEGATIVE_INFINITY;
      for (let j = from; j < Math.min(to, samples.length); j += 1) {
        const v = samples[j]!;
        if (v < min) min = v;
        if (v > max) max = v;
      }
    }
    out[i * 2] = min;
    out[i * 2 + 1] = max;
  }
  return out;
}

export function levels(samples: Float32Array): { peakDb: number; rmsDb: number } {
  let peak = 0;
  let sum = 0;
  for (const v of samples) {
    const a = Math.abs(v);
    if (a > peak) peak = a;
    sum += v * v;
  }
  return { peakDb: toDb(peak), rmsDb: toDb(samples.length ? Math.sqrt(sum / samples.length) : 0) };
}

/** In-place iterative radix-2 FFT; the length must be a power of two. */
export function fft(re: Float64Array, im: Float64Array): void {
  const n = re.length;
  if (n & (n - 1) || im.length !== n) throw new RangeError('FFT length must be a power of two');
  for (let i = 1, j = 0; i < n; i += 1) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j]!, re[i]!];
      [im[i], im[j]] = [im[j]!, im[i]!];
    }
  }
  for (let size = 2; size <= n; size <<= 1) {
    const step = (-2 * Math.PI) / size;
    for (let start = 0; start < n; start += size) {
      for (let k = 0; k < size / 2; k += 1) {
        const wr = Math.cos(step * k);
        const wi = Math.sin(step * k);
        const a = start + k;
        const b = a + size / 2;
        const tr = re[b]! * wr - im[b]! * wi;
        const ti = re[b]! * wi + im[b]! * wr;
        re[b] = re[a]! - tr;
        im[b] = im[a]! - ti;
        re[a] = re[a]! + tr;
        im[a] = im[a]! + ti;
      }
    }
  }
}

const hann = Float64Array.from({ length: FFT_SIZE }, (_, i) => 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (FFT_SIZE - 1)));

/** One Hann-windowed spectrum of `FFT_SIZE` samples from `offset` (zeros past the end), in dB. */
export function spectrumAt(samples: Float32Array, offset: number): Float32Array {
  const re = new Float64Array(FFT_SIZE);
  const im = new Float64Array(FFT_SIZE);
  for (let i = 0; i < FFT_SIZE; i += 1) re[i] = (samples[offset + i] ?? 0) * hann[i]!;
  fft(re, im);
  const out = new Float32Array(FFT_SIZE / 2);
  for (let k = 0; k < out.length; k += 1) {
    const magnitude = (Math.hypot(re[k]!, im[k]!) * 4) / FFT_SIZE;
    out[k] = Math.max(SPECTRUM_FLOOR_DB, toDb(magnitude));
  }
  return out;
}

export function analyseChannel(samples: Float32Array): ChannelAnalysis {
  const spectra: Float32Array[] = [];
  const span = Math.max(0, samples.length - FFT_SIZE);
  const power = new Float64Array(FFT_SIZE / 2);
  for (let s = 0; s < SPECTRA; s += 1) {
    const row = spectrumAt(samples, Math.round((s * span) / (SPECTRA - 1)));
    spectra.push(row);
    for (let k = 0; k < row.length; k += 1) power[k]! += 10 ** (row[k]! / 10);
  }
  const spectrum = Float32Array.from(power, (p) => Math.max(SPECTRUM_FLOOR_DB, 10 * Math.log10(Math.max(LEVEL_FLOOR ** 2, p / SPECTRA))));
  return { peaks: peakPairs(samples), ...levels(samples), spectra, spectrum };
}

export function analyseAudio(channels: readonly Float32Array[], sampleRate: number): AudioAnalysis {
  return { sampleRate, channels: channels.map(analyseChannel) };
}
