// The bars of a waveform drawn under a trim bar: one per slice of the first channel.

export const WAVEFORM_BARS = 750;

/** The peak absolute sample of each of `count` slices, scaled so the largest is 1. */
export function peakBars(samples: ArrayLike<number>, count = WAVEFORM_BARS): number[] {
  const bars = Array.from({ length: count }, (_, i) => {
    const from = Math.floor((i * samples.length) / count);
    const to = Math.max(from + 1, Math.floor(((i + 1) * samples.length) / count));
    let peak = 0;
    for (let j = from; j < to && j < samples.length; j += 1) peak = Math.max(peak, Math.abs(samples[j]!));
    return peak;
  });
  const largest = Math.max(...bars);
  return largest > 0 ? bars.map((bar) => bar / largest) : bars;
}

/** Stand-in bars between 0.3 and 0.8 for a source that cannot be decoded in the page. */
export function placeholderBars(count = WAVEFORM_BARS, random: () => number = Math.random): number[] {
  return Array.from({ length: count }, () => 0.3 + random() * 0.5);
}
