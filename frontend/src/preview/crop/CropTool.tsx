// The full-window crop tool for a file the before/after editor cannot show.
import { useEffect, useState, type WheelEvent } from 'react';
import { useLanguage } from '../../ThemeChanger';
import { textKey } from '../../i18n/translate';
import { CloseButton } from '../../CloseButton';
import type { CropRect } from '../../engine/fileArgs';
import { aspectCrop, clampZoom, MAX_ZOOM, MIN_ZOOM, TOOL_ASPECTS, wholeFrame, type Size } from './cropGeometry';
import { CropOverlay } from './CropOverlay';
import { convertFileSrc } from '../../shell/api';
import { callCommand } from '../../shell/commands';
import { insideShell } from '../../shell/invoke';

const T = {
  title: textKey('Crop {value}'),
  video: textKey('Video'),
  image: textKey('Image'),
  aspect: textKey('Aspect ratio'),
  gifFree: textKey('GIFs only support free cropping'),
  x: textKey('X:'),
  y: textKey('Y:'),
  width: textKey('Width'),
  height: textKey('Height'),
  zoom: textKey('Zoom:'),
  apply: textKey('Apply Crop'),
  clear: textKey('Clear Crop'),
  notShown: textKey('This format cannot be displayed by this browser.'),
};

export function CropTool(props: {
  /** The file: its bytes when in memory, else its path through the shell. */
  file: Blob & { pathBacked?: true };
  path?: string;
  kind: 'video' | 'image';
  gif: boolean;
  crop: CropRect | null;
  onCrop: (crop: CropRect | null) => void;
  /** Closing goes through the host, which may first ask where the crop applies. */
  onClose: () => void;
}) {
  const { t } = useLanguage();
  const { onCrop } = props;
  const [size, setSize] = useState<Size | null>(null);
  const [failed, setFailed] = useState(false);
  const [ratio, setRatio] = useState<number | null>(null);
  const [zoom, setZoom] = useState(1);
  const box = props.crop ?? (size ? wholeFrame(size) : null);
  const src = useFileAddress(props.file, props.path);

  // Free cropping starts on the whole frame and says so at once.
  useEffect(() => {
    if (size && !props.crop) onCrop(wholeFrame(size));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [size]);

  const wheel = (event: WheelEvent) => {
    if (event.deltaY === 0) return;
    setZoom((current) => clampZoom(current + (event.deltaY < 0 ? 0.1 : -0.1)));
  };
  const frameStyle = { transform: `scale(${zoom})` };
  const measured = {
    onError: () => setFailed(true),
  };

  return (
    <div className="absolute inset-0 z-30 flex items-center justify-center bg-black/50">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="crop-tool-title"
        className="flex h-[95%] w-[95%] flex-col gap-2 rounded-box bg-base-100 p-3 shadow-xl"
        data-testid="crop-tool"
      >
        <div className="flex items-center justify-between gap-2">
          <h2 id="crop-tool-title" className="font-semibold">
            {t(T.title, { value: t(props.kind === 'video' ? T.video : T.image) })}
          </h2>
          <CloseButton onClick={props.onClose} />
        </div>
        <div className="relative min-h-0 flex-1 overflow-hidden rounded-box bg-base-200" onWheel={wheel}>
          {failed && <p className="absolute inset-0 flex items-center justify-center px-4 text-center text-sm">{t(T.notShown)}</p>}
          {!failed && src && props.kind === 'video' && (
            <video
              className="absolute inset-0 h-full w-full object-contain"
              style={frameStyle}
              src={src ?? undefined}
              muted
              loop
              autoPlay
              onLoadedMetadata={(event) => setSize({ width: event.currentTarget.videoWidth, height: event.currentTarget.videoHeight })}
              {...measured}
            />
          )}
          {!failed && src && props.kind === 'image' && (
            <img
              className="absolute inset-0 h-full w-full object-contain"
              style={frameStyle}
              src={src ?? undefined}
              alt=""
              onLoad={(event) => setSize({ width: event.currentTarget.naturalWidth, height: event.currentTarget.naturalHeight })}
              {...measured}
            />
          )}
          {size && !failed && <CropOverlay source={size} crop={box} ratio={ratio} zoom={zoom} onCrop={onCrop} />}
        </div>
        <div className="flex flex-wrap items-center gap-3 text-xs">
          <label className="flex items-center gap-1">
            {t(T.aspect)}
            <select
              className="select select-xs select-bordered"
              value={Math.max(
                0,
                TOOL_ASPECTS.findIndex((choice) => choice.ratio === ratio),
              )}
              disabled={props.gif || !size}
              onChange={(event) => {
                const next = TOOL_ASPECTS[Number(event.target.value)]?.ratio ?? null;
                setRatio(next);
                if (next !== null && size && box) onCrop(aspectCrop(box, next, size));
              }}
            >
              {TOOL_ASPECTS.map((choice, index) => (
                <option key={choice.label} value={index}>
                  {t(choice.label)}
                </option>
              ))}
            </select>
          </label>
          {props.gif && <span className="opacity-70">{t(T.gifFree)}</span>}
          {(
            [
              [T.x, 'x'],
              [T.y, 'y'],
              [T.width, 'width'],
              [T.height, 'height'],
            ] as const
          ).map(([label, key]) => (
            <label key={key} className="flex items-center gap-1">
              {t(label)}
              <input readOnly className="input input-xs input-bordered w-16" data-crop-tool={key} value={box ? box[key] : ''} />
            </label>
          ))}
          <label className="flex items-center gap-1">
            {t(T.zoom)}
            <input
              type="range"
              className="range range-xs w-28"
              min={MIN_ZOOM}
              max={MAX_ZOOM}
              step={0.01}
              value={zoom}
              onChange={(event) => setZoom(clampZoom(Number(event.target.value)))}
            />
          </label>
          <span className="flex-1" />
          <button
            type="button"
            className="btn btn-sm"
            onClick={() => {
              setRatio(null);
              onCrop(null);
              props.onClose();
            }}
          >
            {t(T.clear)}
          </button>
          <button
            type="button"
            className="btn btn-sm btn-primary"
            disabled={!box}
            onClick={() => {
              if (box) onCrop(box);
              props.onClose();
            }}
          >
            {t(T.apply)}
          </button>
        </div>
      </div>
    </div>
  );
}

/** A page address for the file, released when the file changes or the tool closes. */
function useFileAddress(file: Blob & { pathBacked?: true }, path: string | undefined): string | null {
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    setSrc(null);
    if (!file.pathBacked) {
      const url = URL.createObjectURL(file);
      setSrc(url);
      return () => URL.revokeObjectURL(url);
    }
    if (!path || !insideShell()) return undefined;
    let gone = false;
    callCommand('allow_portable_preview', { path }).then(
      () => !gone && setSrc(convertFileSrc(path)),
      (error: unknown) => console.error('Could not prepare the crop tool:', error),
    );
    return () => {
      gone = true;
    };
  }, [file, path]);
  return src;
}
