// The trim tool's bar: thumbnails or the waveform, the range with its two handles, the playhead.
import { useLanguage } from '../../ThemeChanger';
import { textKey } from '../../i18n/translate';
import { trackPercent as percent } from './frameTimes';
import { FrameImages, WaveformBars } from './TrackStrips';
import type { TrimToolScreen } from './useTrimToolScreen';

const T = {
  startHandle: textKey('Trim segment start'),
  endHandle: textKey('Trim segment end'),
  playhead: textKey('Playhead'),
};

export function TrimToolBar({ screen }: { screen: TrimToolScreen }) {
  const { t } = useLanguage();
  const { shown } = screen;
  const { duration, waveform, current } = screen.state;
  return (
    <div
      ref={screen.setBar}
      className="relative h-10 shrink-0 touch-none select-none overflow-hidden rounded bg-base-300"
      onPointerDown={screen.press('seek')}
      onPointerMove={screen.move}
      onPointerUp={screen.release}
      onPointerCancel={screen.release}
    >
      {!waveform && (
        <div className="pointer-events-none absolute inset-0 flex">
          <FrameImages times={screen.times} frames={screen.thumbs} className="h-full min-w-0 flex-1 object-cover" />
        </div>
      )}
      {waveform && screen.bars && (
        <WaveformBars bars={screen.bars} reach={48} className="pointer-events-none absolute inset-0 h-full w-full text-primary" />
      )}
      <div className="pointer-events-none absolute inset-y-0 left-0 bg-black/55" style={{ width: percent(shown.start, duration) }} />
      <div className="pointer-events-none absolute inset-y-0 right-0 bg-black/55" style={{ width: percent(duration - shown.end, duration) }} />
      <div
        className="pointer-events-none absolute inset-y-0 border-2 border-primary"
        style={{ left: percent(shown.start, duration), width: percent(shown.end - shown.start, duration) }}
      />
      {(['start', 'end'] as const).map((handle) => (
        <span
          key={handle}
          role="slider"
          aria-label={t(handle === 'start' ? T.startHandle : T.endHandle)}
          aria-valuenow={Number(shown[handle].toFixed(3))}
          className="absolute inset-y-0 z-[1] w-2 -translate-x-1/2 cursor-ew-resize rounded bg-primary"
          style={{ left: percent(shown[handle], duration) }}
          onPointerDown={screen.press(handle)}
        />
      ))}
      <span
        role="slider"
        aria-label={t(T.playhead)}
        aria-valuenow={Number(current.toFixed(3))}
        className="pointer-events-none absolute inset-y-0 z-[2] w-0.5 -translate-x-1/2 bg-error"
        style={{ left: percent(current, duration) }}
      />
    </div>
  );
}
