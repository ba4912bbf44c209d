import { describe, expect, test } from 'vitest';
import { analyseAudio, fft, FFT_SIZE, levels, peakPairs, spectrumAt, SPECTRA } from './analysis';
import { audioCaption, cellColour, logBin, meterLines } from './drawing';
import { ANALYSIS_PAUSED, analysisPause } from './limits';

const rate = 48000;
const sine = (hz: number, seconds: number, amplitude = 1) =>
  Float32Array.from({ length: Math.round(rate * seconds) }, (_, i) => amplitude * Math.sin((2 * Math.PI * hz * i) / rate));
const loudest = (row: Float32Array) => row.indexOf(Math.max(...row));
const echo = (text: string, values?: Record<string, unknown>) => text.replace(/\{(\w+)\}/g, (_, k: string) => String(values?.[k]));

describe('audio analysis', () => {
  test('a full-scale sine peaks at 0 dBFS with an RMS of −3.01 dBFS; silence stays at the floor', () => {
    const full = levels(sine(1000, 1));
    expect(full.peakDb).toBeCloseTo(0, 3);
    expect(full.rmsDb).toBeCloseTo(-3.0103, 2);
    expect(levels(new Float32Array(100))).toEqual({ peakDb: -200, rmsDb: -200 });
  });

  test('a sine on a bin centre lands in that bin, near 0 dB after the window gain of four', () => {
    const bin = 40;
    const row = spectrumAt(sine((bin * rate) / FFT_SIZE, 0.1), 0);
    expect(loudest(row)).toBe(bin);
    // Hann halves the amplitude; the × 4 / N scale brings a full-scale sine back to about 0 dB.
    expect(row[bin]).toBeGreaterThan(-1);
    expect(row[bin]).toBeLessThan(1);
    expect(row[bin + 20]).toBeLessThan(-60);
  });

  test('the FFT matches a direct transform and refuses lengths that are not powers of two', () => {
    const n = 16;
    const input = Array.from({ length: n }, (_, i) => Math.sin(i) + (i % 3));
    const re = Float64Array.from(input);
    const im = new Float64Array(n);
    fft(re, im);
    for (const k of [0, 1, 5, 15]) {
      let dr = 0;
      let di = 0;
      input.forEach((x, i) => {
        dr += x * Math.cos((-2 * Math.PI * k * i) / n);
        di += x * Math.sin((-2 * Math.PI * k * i) / n);
      });
      expect(re[k]).toBeCloseTo(dr, 9);
      expect(im[k]).toBeCloseTo(di, 9);
    }
    expect(() => fft(new Float64Array(12), new Float64Array(12))).toThrow(RangeError);
  });

  test('peaks: a thousand min/max pairs, also for files shorter than a thousand samples', () => {
    const samples = Float32Array.from([0.5, -0.25, 1, -1]);
    const pairs = peakPairs(samples, 2);
    expect([...pairs]).toEqual([-0.25, 0.5, -1, 1]);
    const short = peakPairs(Float32Array.from([0.5, -0.5]), 1000);
    expect(short.length).toBe(2000);
    expect(Math.max(...short)).toBe(0.5);
    expect(Math.min(...short)).toBe(-0.5);
  });

  test('a stereo file gets 128 spectra per channel, its tone in the averaged spectrum', () => {
    const analysis = analyseAudio([sine(3000, 0.5), sine(750, 0.5, 0.5)], rate);
    const [left, right] = analysis.channels;
    expect(left!.spectra).toHaveLength(SPECTRA);
    expect(loudest(left!.spectrum)).toBe(32);
    expect(loudest(right!.spectrum)).toBe(8);
    expect(right!.peakDb).toBeCloseTo(-6.02, 1);
  });
});

describe('audio drawing rules', () => {
  test.each([
    [0, 0],
    [127, 255],
    [64, 15],
  ])('row %i of the logarithmic axis shows bin %i', (row, bin) => expect(logBin(row)).toBe(bin));

  test('the spectrogram colour runs from dark violet at −90 dB to bright at 0 dB, clamped', () => {
    expect(cellColour(-120)).toBe('hsl(270, 85%, 8%)');
    expect(cellColour(0)).toBe('hsl(50, 85%, 68%)');
    expect(cellColour(12)).toBe(cellColour(0));
  });

  test.each([
    [1, 'Waveform', 'Mono · Analysis 44.1 kHz'],
    [2, 'Spectrum', 'Stereo · Analysis 44.1 kHz · 0–22.1 kHz · −100–0 dBFS'],
    [6, 'Spectrogram', '6 channels · Analysis 44.1 kHz · 0–22.1 kHz · −100–0 dBFS'],
  ] as const)('caption for %i channels in the %s view', (count, view, caption) => {
    expect(audioCaption({ sampleRate: 44100, channels: Array.from({ length: count }) }, view, echo)).toBe(caption);
  });

  test('meters label stereo channels L and R and others by number, crest = peak − RMS', () => {
    const channel = analyseAudio([sine(1000, 0.2)], rate).channels[0]!;
    expect(meterLines(channel, 1, 2, echo)).toEqual(['R', 'Sample peak 0.0 dBFS', 'RMS -3.0 dBFS', 'Crest 3.0 dB']);
    expect(meterLines(channel, 0, 1, echo)[0]).toBe('Ch 1');
  });

  test.each([
    ['a 40 MB WAV', 40_000_000, 60, 100 * 1024 * 1024, ANALYSIS_PAUSED],
    ['four minutes', 1_000_000, 240, 100 * 1024 * 1024, ANALYSIS_PAUSED],
    ['a small limit in Settings', 10_000_000, 60, 8 * 1024 * 1024, ANALYSIS_PAUSED],
    ['a short file', 5_000_000, 30, 100 * 1024 * 1024, null],
    ['size unknown yet', undefined, undefined, 100 * 1024 * 1024, null],
  ])('%s: pause = %s', (_, bytes, seconds, limit, expected) => expect(analysisPause(bytes, seconds, limit)).toBe(expected));
});
