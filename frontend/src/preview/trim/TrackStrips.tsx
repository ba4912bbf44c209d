// What a trim bar shows under its handles: a row of frames or the waveform's bars.

/** One image per time, an empty slot where the frame is not taken (yet). */
export function FrameImages({ times, frames, className }: { times: readonly number[]; frames: readonly string[]; className: string }) {
  return times.map((time, i) =>
    frames[i] ? <img key={time} src={frames[i]} alt="" className={className} /> : <span key={time} className="flex-1" />,
  );
}

/** The bars around the middle line, each reaching `reach` percent of the height up and down. */
export function WaveformBars({ bars, reach, className }: { bars: readonly number[]; reach: number; className: string }) {
  return (
    <svg className={className} viewBox={`0 0 ${bars.length} 100`} preserveAspectRatio="none" aria-hidden="true">
      {bars.map((bar, i) => (
        <rect key={i} x={i} y={50 - bar * reach} width={0.7} height={Math.max(1, bar * reach * 2)} fill="currentColor" />
      ))}
    </svg>
  );
}
