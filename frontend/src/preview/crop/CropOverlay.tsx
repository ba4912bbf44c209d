// The crop box drawn over a frame shown scaled to fit its container; drags report source pixels.
import { useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useLanguage } from '../../ThemeChanger';
import { textKey } from '../../i18n/translate';
import type { CropRect } from '../../engine/fileArgs';
import { fitFrame, HANDLES, moveCrop, resizeCrop, wholeFrame, type Handle, type Size } from './cropGeometry';

const T = {
  cropBox: textKey('Crop area'),
  resize: textKey('Resize crop {direction}'),
};

// Where each handle sits on the box, as fractions of its width and height.
const PLACE: Record<Handle, [number, number]> = {
  nw: [0, 0],
  n: [0.5, 0],
  ne: [1, 0],
  e: [1, 0.5],
  se: [1, 1],
  s: [0.5, 1],
  sw: [0, 1],
  w: [0, 0.5],
};
const CURSOR: Record<Handle, string> = { nw: 'nwse', se: 'nwse', ne: 'nesw', sw: 'nesw', n: 'ns', s: 'ns', e: 'ew', w: 'ew' };

export function CropOverlay(props: {
  source: Size;
  crop: CropRect | null;
  ratio: number | null;
  /** Zoom of the frame beyond fitting it (the crop tool's zoom); 1 elsewhere. */
  zoom?: number;
  disabled?: boolean;
  onCrop: (crop: CropRect) => void;
}) {
  const { t } = useLanguage();
  const { source, ratio, onCrop } = props;
  const box = props.crop ?? wholeFrame(source);
  const area = useRef<HTMLDivElement>(null);
  const [container, setContainer] = useState<Size>({ width: 0, height: 0 });
  const drag = useRef<{ handle: Handle | null; x: number; y: number; start: CropRect } | null>(null);

  useLayoutEffect(() => {
    const element = area.current;
    if (!element) return undefined;
    const measure = () => setContainer({ width: element.clientWidth, height: element.clientHeight });
    measure();
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const fit = fitFrame(container, source);
  const scale = fit.scale * (props.zoom ?? 1);
  const left = (container.width - source.width * scale) / 2;
  const top = (container.height - source.height * scale) / 2;

  const begin = (handle: Handle | null) => (event: ReactPointerEvent<HTMLElement>) => {
    if (props.disabled || event.button !== 0) return;
    event.preventDefault();
    event.stopPropagation();
    // Captured so the drag follows the pointer outside the box; a pointer that is already gone
    // (or a synthetic one) cannot be captured and the drag still works inside.
    try {
      event.currentTarget.setPointerCapture(event.pointerId);
    } catch {
      /* not capturable */
    }
    drag.current = { handle, x: event.clientX, y: event.clientY, start: box };
  };
  const follow = (event: ReactPointerEvent<HTMLElement>) => {
    const current = drag.current;
    if (!current || !(scale > 0)) return;
    // A handle's move would reach the box too; one report per move is enough.
    event.stopPropagation();
    const dx = (event.clientX - current.x) / scale;
    const dy = (event.clientY - current.y) / scale;
    onCrop(current.handle ? resizeCrop(current.start, current.handle, dx, dy, source, ratio) : moveCrop(current.start, dx, dy, source));
  };
  const end = () => {
    drag.current = null;
  };

  return (
    <div ref={area} className="absolute inset-0 z-20 overflow-hidden" data-testid="crop-overlay">
      {scale > 0 && (
        <div
          role="group"
          aria-label={t(T.cropBox)}
          data-crop-box={`${box.x},${box.y},${box.width},${box.height}`}
          className="absolute cursor-move border-2 border-[#f6d860]"
          style={{
            left: left + box.x * scale,
            top: top + box.y * scale,
            width: box.width * scale,
            height: box.height * scale,
            boxShadow: '0 0 0 9999px rgb(0 0 0 / 0.5)',
            touchAction: 'none',
          }}
          onPointerDown={begin(null)}
          onPointerMove={follow}
          onPointerUp={end}
          onPointerCancel={end}
        >
          {HANDLES.map((handle) => (
            <button
              key={handle}
              type="button"
              tabIndex={-1}
              aria-label={t(T.resize, { direction: handle })}
              title={t(T.resize, { direction: handle })}
              data-handle={handle}
              disabled={props.disabled}
              className="absolute h-3 w-3 -translate-x-1/2 -translate-y-1/2 rounded-sm border border-black/60 bg-[#f6d860] p-0"
              style={{
                left: `${PLACE[handle][0] * 100}%`,
                top: `${PLACE[handle][1] * 100}%`,
                cursor: `${CURSOR[handle]}-resize`,
                touchAction: 'none',
              }}
              onPointerDown={begin(handle)}
              onPointerMove={follow}
              onPointerUp={end}
              onPointerCancel={end}
            />
          ))}
        </div>
      )}
    </div>
  );
}
