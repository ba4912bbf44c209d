// The timeline's track: the strip of frames or the waveform, the trimmed-off ends, the segments
// with their handles or their restore button, and the playhead.
import { useLanguage } from '../../ThemeChanger';
import { textKey } from '../../i18n/translate';
import { trackPercent as percent } from './frameTimes';
import { FrameImages, WaveformBars } from './TrackStrips';
import type { TrimTimelineScreen } from './useTrimTimeline';

const T = {
  clip: textKey('Clip'),
  segmentStart: textKey('Trim segment start'),
  segmentEnd: textKey('Trim segment end'),
  restore: textKey('Restore deleted section'),
  playhead: textKey('Playhead'),
};

const round2 = (t: number) => Number(t.toFixed(2));

export function TimelineTrack({ screen }: { screen: TrimTimelineScreen }) {
  const { t } = useLanguage();
  const { duration, edit, view, disabled } = screen;
  return (
    <div
      ref={screen.track}
      className="relative h-14 touch-none select-none"
      style={{ width: `${screen.zoom * 100}%` }}
      onPointerDown={screen.pressTrack}
      onPointerMove={screen.moveTrack}
    >
      <div className="pointer-events-none absolute inset-0 flex overflow-hidden">
        {screen.kind === 'video' && (
          <FrameImages times={screen.times} frames={screen.frames} className="h-full min-w-0 flex-1 object-cover opacity-80" />
        )}
        {screen.kind === 'audio' && screen.bars && <WaveformBars bars={screen.bars} reach={45} className="h-full w-full text-primary" />}
      </div>
      <div className="pointer-events-none absolute inset-y-0 left-0 bg-base-300/80" style={{ width: percent(edit.start, duration) }} />
      <div className="pointer-events-none absolute inset-y-0 right-0 bg-base-300/80" style={{ width: percent(duration - edit.end, duration) }} />
      {view.segments.map((segment, index) => (
        <div
          key={index}
          data-segment={index}
          data-deleted={segment.deleted}
          className={`absolute inset-y-0 border-x border-base-100 ${
            segment.deleted
              ? 'bg-base-300/90 [background-image:repeating-linear-gradient(45deg,transparent_0_4px,rgb(0_0_0/0.15)_4px_8px)]'
              : 'bg-primary/25'
          } ${index === view.selected ? 'z-[1] ring-2 ring-inset ring-primary' : ''}`}
          style={{ left: percent(segment.start, duration), width: percent(segment.end - segment.start, duration) }}
        >
          {segment.deleted ? (
            <button
              type="button"
              className="btn btn-ghost btn-xs absolute inset-x-0 top-1 mx-auto w-fit px-1"
              title={t(T.restore)}
              aria-label={t(T.restore)}
              disabled={disabled}
              onPointerDown={(event) => event.stopPropagation()}
              onClick={(event) => {
                event.stopPropagation();
                screen.dispatch({ type: 'restore', index });
              }}
            >
              ↺
            </button>
          ) : (
            <>
              <span className="pointer-events-none absolute left-2 top-0.5 max-w-[calc(100%-1rem)] truncate rounded bg-base-100/80 px-1 text-[10px] font-semibold text-base-content">
                {t(T.clip)} {(segment.end - segment.start).toFixed(1)} s{segment.rate !== 1 ? ` · ${segment.rate}×` : ''}
              </span>
              {(['start', 'end'] as const).map((handle) => (
                <span
                  key={handle}
                  role="slider"
                  tabIndex={-1}
                  aria-label={t(handle === 'start' ? T.segmentStart : T.segmentEnd)}
                  aria-valuenow={round2(handle === 'start' ? segment.start : segment.end)}
                  className={`absolute inset-y-0 w-1.5 cursor-ew-resize bg-primary ${handle === 'start' ? 'left-0' : 'right-0'}`}
                  onPointerDown={screen.grabHandle(index, handle)}
                />
              ))}
            </>
          )}
        </div>
      ))}
      <span
        role="slider"
        aria-label={t(T.playhead)}
        aria-valuemin={0}
        aria-valuemax={round2(duration)}
        aria-valuenow={round2(screen.playhead)}
        className="pointer-events-none absolute inset-y-0 z-[2] w-0.5 -translate-x-1/2 bg-error"
        style={{ left: percent(Math.min(screen.playhead, duration), duration) }}
      />
    </div>
  );
}
