// The editor's trim timeline: segments over a strip of frames, their handles, the playhead, and
// the cut, delete, undo, redo and speed controls. The edits themselves live in `timelineState`,
// the timeline's state in `useTrimTimeline`.
import type { ReactNode } from 'react';
import { useLanguage } from '../../ThemeChanger';
import { textKey } from '../../i18n/translate';
import { TimelineTrack } from './TimelineTrack';
import { SEGMENT_SPEEDS, ZOOM } from './timelineState';
import { useTrimTimeline, type TrimTimelineProps } from './useTrimTimeline';

export type { HostTrim } from './useTrimTimeline';

const T = {
  play: textKey('Play / pause (Space)'),
  zoomOut: textKey('Zoom out timeline'),
  zoomIn: textKey('Zoom in timeline'),
  fit: textKey('Fit whole timeline'),
  zoom: textKey('Timeline zoom'),
  start: textKey('Start'),
  end: textKey('End'),
  cut: textKey('Cut (S / C)'),
  remove: textKey('Delete segment (D)'),
  undo: textKey('Undo (Ctrl / ⌘ Z)'),
  redo: textKey('Redo (Ctrl / ⌘ Shift Z)'),
  speed: textKey('Segment speed'),
};

const round2 = (t: number) => Number(t.toFixed(2));

function ToolButton(props: { label: string; disabled?: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" className="btn btn-xs" title={props.label} aria-label={props.label} disabled={props.disabled} onClick={props.onClick}>
      {props.children}
    </button>
  );
}

function TimeField(props: { label: string; which: 'start' | 'end'; value: number; disabled: boolean; onValue: (value: number) => void }) {
  return (
    <label className="flex items-center gap-1">
      {props.label}
      <input
        type="number"
        step={0.01}
        min={0}
        className="input input-xs input-bordered w-20"
        data-trim={props.which}
        value={round2(props.value)}
        disabled={props.disabled}
        onChange={(event) => event.target.value !== '' && props.onValue(Number(event.target.value))}
      />
    </label>
  );
}

export function TrimTimeline(props: TrimTimelineProps) {
  const { t } = useLanguage();
  const screen = useTrimTimeline(props);
  const { view, edit, zoom, disabled, dispatch } = screen;

  return (
    <div className="flex w-full basis-full flex-col gap-1" data-trim-timeline="true">
      <div className="overflow-x-auto rounded-box bg-base-200">
        <TimelineTrack screen={screen} />
      </div>
      <div className="flex flex-wrap items-center gap-1">
        <ToolButton label={t(T.play)} onClick={screen.togglePlay}>
          {screen.playing ? '❚❚' : '▶'}
        </ToolButton>
        <ToolButton label={t(T.zoomOut)} disabled={zoom <= ZOOM.min} onClick={() => screen.zoomTo(zoom - ZOOM.step)}>
          −
        </ToolButton>
        <input
          type="range"
          className="range range-xs w-16"
          aria-label={t(T.zoom)}
          min={ZOOM.min}
          max={ZOOM.max}
          step={0.25}
          value={zoom}
          onChange={(event) => screen.zoomTo(Number(event.target.value))}
        />
        <ToolButton label={t(T.zoomIn)} disabled={zoom >= ZOOM.max} onClick={() => screen.zoomTo(zoom + ZOOM.step)}>
          +
        </ToolButton>
        <ToolButton label={t(T.fit)} onClick={() => screen.zoomTo(ZOOM.min)}>
          ↔
        </ToolButton>
        <TimeField
          label={t(T.start)}
          which="start"
          value={edit.start}
          disabled={disabled}
          onValue={(value) => dispatch({ type: 'setStart', value })}
        />
        <TimeField label={t(T.end)} which="end" value={edit.end} disabled={disabled} onValue={(value) => dispatch({ type: 'setEnd', value })} />
        <ToolButton label={t(T.cut)} disabled={disabled} onClick={screen.cut}>
          ✂
        </ToolButton>
        <ToolButton label={t(T.remove)} disabled={disabled || !view.canDelete} onClick={() => dispatch({ type: 'delete' })}>
          ⌫
        </ToolButton>
        <ToolButton label={t(T.undo)} disabled={disabled || !screen.canUndo} onClick={() => dispatch({ type: 'undo' })}>
          ↶
        </ToolButton>
        <ToolButton label={t(T.redo)} disabled={disabled || !screen.canRedo} onClick={() => dispatch({ type: 'redo' })}>
          ↷
        </ToolButton>
        <select
          className="select select-bordered select-xs w-auto"
          title={t(T.speed)}
          aria-label={t(T.speed)}
          disabled={disabled || !view.canSpeed}
          value={view.rate}
          onChange={(event) => dispatch({ type: 'speed', rate: Number(event.target.value) })}
        >
          {SEGMENT_SPEEDS.map((rate) => (
            <option key={rate} value={rate}>
              {rate}×
            </option>
          ))}
        </select>
      </div>
    </div>
  );
}
