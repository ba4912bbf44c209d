// The first file as it goes in, with the crop box fields and the trim range that shape it.
import { useEffect, useState } from 'react';
import { useLanguage } from '../ThemeChanger';
import { textKey } from '../i18n/translate';
import type { CropRect } from '../engine/fileArgs';
import { convertFileSrc } from '../shell/api';
import { callCommand } from '../shell/commands';
import { insideShell } from '../shell/invoke';
import { clampCrop } from '../conversionSettings/cropBox';
import type { Trim } from './useConversionSettings';

const T = {
  crop: textKey('Crop'),
  trim: textKey('Trim'),
  doneCropping: textKey('Done cropping'),
  doneTrimming: textKey('Done trimming'),
  reset: textKey('Reset'),
  start: textKey('Start'),
  end: textKey('End'),
  before: textKey('Before'),
  failed: textKey('Preview update failed'),
};

export type EditMode = 'crop' | 'trim' | null;

export function SelectionPreview(props: {
  path: string;
  kind: 'video' | 'image' | 'audio';
  canCrop: boolean;
  canTrim: boolean;
  disabled: boolean;
  crop: CropRect | null;
  trim: Trim | null;
  onCrop: (crop: CropRect | null) => void;
  onTrim: (trim: Trim | null) => void;
}) {
  const { t } = useLanguage();
  const { path, kind, crop, trim } = props;
  const [src, setSrc] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  const [duration, setDuration] = useState<number | null>(null);
  const [mode, setMode] = useState<EditMode>(null);

  useEffect(() => {
    let gone = false;
    setSrc(null);
    setFailed(false);
    setSize(null);
    setDuration(null);
    setMode(null);
    if (!insideShell()) return undefined;
    callCommand('allow_portable_preview', { path }).then(
      () => !gone && setSrc(convertFileSrc(path)),
      (error: unknown) => {
        console.error('Could not prepare the preview:', error);
        if (!gone) setFailed(true);
      },
    );
    return () => {
      gone = true;
    };
  }, [path]);

  const box = crop ?? (size ? { x: 0, y: 0, width: size.width, height: size.height } : null);
  const setBox = (key: keyof CropRect, value: number) => size && box && props.onCrop(clampCrop({ ...box, [key]: value }, size));
  const end = trim?.duration !== undefined ? trim.start + trim.duration : (duration ?? 0);
  const setRange = (start: number, stop: number) => {
    if (!(stop > start) || start < 0) return;
    props.onTrim({ start, duration: duration !== null ? Math.min(stop, duration) - start : stop - start });
  };
  const mediaEvents = {
    onError: () => setFailed(true),
  };

  return (
    <section className="flex min-h-0 flex-col gap-2" data-portable-preview="true" data-mode={mode ?? 'compress'} data-temporal={kind !== 'image'}>
      <div className="relative flex min-h-0 flex-1 items-center justify-center overflow-hidden rounded-box bg-base-200">
        <span className="badge badge-sm absolute left-2 top-2 z-10">{t(T.before)}</span>
        {failed && <p className="text-sm text-error">{t(T.failed)}</p>}
        {src && !failed && kind === 'video' && (
          <video
            data-testid="preview-media"
            className="max-h-56 max-w-full"
            src={src}
            muted
            controls
            onLoadedMetadata={(event) => {
              setSize({ width: event.currentTarget.videoWidth, height: event.currentTarget.videoHeight });
              setDuration(event.currentTarget.duration);
            }}
            {...mediaEvents}
          />
        )}
        {src && !failed && kind === 'audio' && (
          <audio
            data-testid="preview-media"
            src={src}
            controls
            onLoadedMetadata={(event) => setDuration(event.currentTarget.duration)}
            {...mediaEvents}
          />
        )}
        {src && !failed && kind === 'image' && (
          <img
            data-testid="preview-media"
            className="max-h-56 max-w-full object-contain"
            src={src}
            alt=""
            onLoad={(event) => setSize({ width: event.currentTarget.naturalWidth, height: event.currentTarget.naturalHeight })}
            {...mediaEvents}
          />
        )}
      </div>
      <div className="converter-native-controls flex flex-wrap items-center gap-2 text-xs" data-mode={mode ?? 'compress'}>
        {props.canCrop && (
          <button type="button" className="btn btn-xs" disabled={props.disabled || !size} onClick={() => setMode(mode === 'crop' ? null : 'crop')}>
            {t(mode === 'crop' ? T.doneCropping : T.crop)}
          </button>
        )}
        {props.canTrim && (
          <button
            type="button"
            className="btn btn-xs"
            disabled={props.disabled || duration === null}
            onClick={() => setMode(mode === 'trim' ? null : 'trim')}
          >
            {t(mode === 'trim' ? T.doneTrimming : T.trim)}
          </button>
        )}
        {mode === 'crop' && box && (
          <>
            {(['width', 'height', 'x', 'y'] as const).map((key) => (
              <label key={key} className="flex items-center gap-1">
                {{ width: 'W', height: 'H', x: 'X', y: 'Y' }[key]}
                <input
                  type="number"
                  className="input input-xs input-bordered w-16"
                  data-crop={key}
                  value={box[key]}
                  onChange={(event) => setBox(key, Number(event.target.value))}
                />
              </label>
            ))}
            <button type="button" className="btn btn-xs" onClick={() => props.onCrop(null)}>
              {t(T.reset)}
            </button>
          </>
        )}
        {mode === 'trim' && duration !== null && (
          <>
            <label className="flex items-center gap-1">
              {t(T.start)}
              <input
                type="number"
                step={0.01}
                min={0}
                className="input input-xs input-bordered w-20"
                data-trim="start"
                value={trim?.start ?? 0}
                onChange={(event) => setRange(Number(event.target.value), end)}
              />
            </label>
            <label className="flex items-center gap-1">
              {t(T.end)}
              <input
                type="number"
                step={0.01}
                min={0}
                className="input input-xs input-bordered w-20"
                data-trim="end"
                value={Number(end.toFixed(2))}
                onChange={(event) => setRange(trim?.start ?? 0, Number(event.target.value))}
              />
            </label>
            <button type="button" className="btn btn-xs" onClick={() => props.onTrim(null)}>
              {t(T.reset)}
            </button>
          </>
        )}
      </div>
    </section>
  );
}
