// How the audio view lays its analysis on the canvas: the logarithmic frequency axis, the
// spectrogram colours, the spectrum line, the meters' sentences and the caption.
import { textKey } from '../../i18n/translate';
import { FFT_SIZE, SPECTRA, type AudioAnalysis, type ChannelAnalysis } from './analysis';

export const CANVAS_WIDTH = 1000;
export const CANVAS_HEIGHT = 300;
export const SPECTROGRAM_ROWS = 128;

export type AudioView = 'Waveform' | 'Spectrogram' | 'Spectrum' | 'Meters';
export const AUDIO_VIEWS: readonly AudioView[] = ['Waveform', 'Spectrogram', 'Spectrum', 'Meters'];

export const T = {
  waveform: textKey('Waveform'),
  spectrogram: textKey('Spectrogram'),
  spectrum: textKey('Spectrum'),
  meters: textKey('Meters'),
  mono: textKey('Mono'),
  stereo: textKey('Stereo'),
  channels: textKey('{count} channels'),
  analysisRate: textKey('Analysis {rate} kHz'),
  samplePeak: textKey('Sample peak {value} dBFS'),
  rms: textKey('RMS {value} dBFS'),
  crest: textKey('Crest {value} dB'),
  channel: textKey('Ch {number}'),
};

type Translate = (text: string, values?: Record<string, unknown>) => string;

const BINS = FFT_SIZE / 2;

/** The spectrum bin shown at a row (or point) of the logarithmic axis, `0 … rows − 1`. */
export function logBin(row: number, rows = SPECTROGRAM_ROWS): number {
  return Math.min(BINS - 1, Math.floor(2 ** ((row / (rows - 1)) * 8) - 1));
}

/** A spectrogram cell's colour for a level in dB. */
export function cellColour(db: number): string {
  const l = Math.min(1, Math.max(0, (db + 90) / 90));
  return `hsl(${270 - 220 * l}, 85%, ${8 + 60 * l}%)`;
}

/** The spectrum line's height as a share of the channel's height. */
export const spectrumShare = (db: number) => ((db + 100) / 100) * 0.9;

const oneDecimal = (value: number) => value.toFixed(1);

export function channelLabel(index: number, count: number, t: Translate): string {
  if (count === 2) return index === 0 ? 'L' : 'R';
  return t(T.channel, { number: index + 1 });
}

/** The meters' lines for one channel: label, sample peak, RMS and crest. */
export function meterLines(channel: ChannelAnalysis, index: number, count: number, t: Translate): string[] {
  return [
    channelLabel(index, count, t),
    t(T.samplePeak, { value: oneDecimal(channel.peakDb) }),
    t(T.rms, { value: oneDecimal(channel.rmsDb) }),
    t(T.crest, { value: oneDecimal(channel.peakDb - channel.rmsDb) }),
  ];
}

const kHz = (hz: number) => String(Number((hz / 1000).toFixed(1)));

export function audioCaption(analysis: Pick<AudioAnalysis, 'sampleRate'> & { channels: unknown[] }, view: AudioView, t: Translate): string {
  const n = analysis.channels.length;
  const parts = [n === 1 ? t(T.mono) : n === 2 ? t(T.stereo) : t(T.channels, { count: n }), t(T.analysisRate, { rate: kHz(analysis.sampleRate) })];
  if (view === 'Spectrogram' || view === 'Spectrum') parts.push(`0–${kHz(analysis.sampleRate / 2)} kHz`, '−100–0 dBFS');
  return parts.join(' · ');
}

export interface Painter {
  fillStyle: string | CanvasGradient | CanvasPattern;
  strokeStyle: string | CanvasGradient | CanvasPattern;
  lineWidth: number;
  font: string;
  clearRect(x: number, y: number, w: number, h: number): void;
  fillRect(x: number, y: number, w: number, h: number): void;
  beginPath(): void;
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  stroke(): void;
  fillText(text: string, x: number, y: number): void;
}

/** Paints one view on a 1000 × 300 canvas, the channels stacked; `playhead` is 0–1 or none. */
export function paintAudioView(g: Painter, analysis: AudioAnalysis, view: AudioView, playhead: number | null, t: Translate, ink = '#888'): void {
  g.clearRect(0, 0, CANVAS_WIDTH, CANVAS_HEIGHT);
  const count = Math.max(1, analysis.channels.length);
  const lane = CANVAS_HEIGHT / count;
  analysis.channels.forEach((channel, index) => {
    const top = index * lane;
    const middle = top + lane / 2;
    g.strokeStyle = ink;
    g.fillStyle = ink;
    g.lineWidth = 1;
    if (view === 'Waveform') {
      g.beginPath();
      for (let i = 0; i < channel.peaks.length / 2; i += 1) {
        const x = (i / (channel.peaks.length / 2)) * CANVAS_WIDTH + 0.5;
        g.moveTo(x, middle - channel.peaks[i * 2 + 1]! * lane * 0.45);
        g.lineTo(x, middle - channel.peaks[i * 2]! * lane * 0.45);
      }
      g.stroke();
    } else if (view === 'Spectrogram') {
      const w = CANVAS_WIDTH / SPECTRA;
      const h = lane / SPECTROGRAM_ROWS;
      channel.spectra.forEach((row, column) => {
        for (let r = 0; r < SPECTROGRAM_ROWS; r += 1) {
          g.fillStyle = cellColour(row[logBin(r)]!);
          g.fillRect(column * w, top + lane - (r + 1) * h, Math.ceil(w), Math.ceil(h));
        }
      });
    } else if (view === 'Spectrum') {
      g.beginPath();
      for (let x = 0; x < CANVAS_WIDTH; x += 1) {
        const y = top + lane - spectrumShare(channel.spectrum[logBin(x, CANVAS_WIDTH)]!) * lane;
        if (x === 0) g.moveTo(x, y);
        else g.lineTo(x, y);
      }
      g.stroke();
    } else {
      g.font = '16px sans-serif';
      meterLines(channel, index, count, t).forEach((line, i) => g.fillText(line, 16 + i * 240, middle + 6));
    }
  });
  if (playhead !== null && view === 'Waveform') {
    const x = Math.min(1, Math.max(0, playhead)) * CANVAS_WIDTH;
    g.strokeStyle = '#e11d48';
    g.beginPath();
    g.moveTo(x, 0);
    g.lineTo(x, CANVAS_HEIGHT);
    g.stroke();
  }
}
