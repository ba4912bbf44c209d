// The output side for one record that the before/after editor does not show: the source with
// its crop marked, the live traced SVG, or the name and format the conversion will produce.
import type { TargetFormat } from '../catalogue/targetFormat';
import { extensionOf } from '../paths/paths';
import { useEffect, useRef, useState } from 'react';
import { useLanguage } from '../ThemeChanger';
import type { CropRect } from '../engine/fileArgs';
import { formatFileSize } from '../files/pathFiles';
import { video } from '../planner/formatKinds';
import { InteractiveSvgPreview } from './InteractiveSvgPreview';
import { OUTPUT_TEXT, outputPanelBody, shownOutputName, type PanelRecord } from './outputPanel';

const FRAME = '#f6d860';
const LONG_SIDE = 600;

/** A still picture redrawn small, grey outside the crop and in colour inside it. */
function CroppedImage({ src, crop }: { src: string; crop: CropRect }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const picture = new Image();
    picture.onload = () => {
      const target = canvas.current;
      const context = target?.getContext('2d');
      if (!target || !context) return;
      const scale = Math.min(1, LONG_SIDE / Math.max(picture.naturalWidth, picture.naturalHeight));
      target.width = Math.round(picture.naturalWidth * scale);
      target.height = Math.round(picture.naturalHeight * scale);
      context.filter = 'grayscale(1)';
      context.drawImage(picture, 0, 0, target.width, target.height);
      context.filter = 'none';
      const [x, y, w, h] = [crop.x * scale, crop.y * scale, crop.width * scale, crop.height * scale];
      context.drawImage(picture, crop.x, crop.y, crop.width, crop.height, x, y, w, h);
      context.strokeStyle = FRAME;
      context.lineWidth = 2;
      context.strokeRect(x, y, w, h);
    };
    picture.src = src;
    return () => void (picture.onload = null);
  }, [src, crop]);
  return <canvas ref={canvas} className="max-h-full max-w-full object-contain" data-testid="output-source" />;
}

/** A looping muted video drawn frame by frame with the outside of the crop darkened. */
function CroppedVideo({ src, crop }: { src: string; crop: CropRect }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const player = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    let frame = 0;
    const draw = () => {
      const target = canvas.current;
      const source = player.current;
      const context = target?.getContext('2d');
      if (target && source && context && source.videoWidth > 0) {
        target.width = source.videoWidth;
        target.height = source.videoHeight;
        context.drawImage(source, 0, 0);
        context.fillStyle = 'rgba(0, 0, 0, 0.5)';
        context.fillRect(0, 0, target.width, crop.y);
        context.fillRect(0, crop.y + crop.height, target.width, target.height - crop.y - crop.height);
        context.fillRect(0, crop.y, crop.x, crop.height);
        context.fillRect(crop.x + crop.width, crop.y, target.width - crop.x - crop.width, crop.height);
        context.strokeStyle = FRAME;
        context.lineWidth = 3;
        context.strokeRect(crop.x, crop.y, crop.width, crop.height);
      }
      frame = requestAnimationFrame(draw);
    };
    frame = requestAnimationFrame(draw);
    return () => cancelAnimationFrame(frame);
  }, [crop]);
  return (
    <>
      <video ref={player} className="hidden" src={src} muted loop autoPlay playsInline />
      <canvas ref={canvas} className="max-h-full max-w-full object-contain" data-testid="output-source" />
    </>
  );
}

function usePageUrl(record: (PanelRecord & Blob) | undefined, wanted: boolean): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (!record || !wanted) return setUrl(null);
    const made = URL.createObjectURL(record);
    setUrl(made);
    return () => URL.revokeObjectURL(made);
  }, [record, wanted]);
  return url;
}

export function OutputPreviewPanel(props: {
  target: TargetFormat | undefined;
  record: (PanelRecord & Blob) | undefined;
  crop: CropRect | null;
  limitBytes: number;
  svg: string | null;
  svgError: string | null;
  svgLoading: boolean;
}) {
  const { t } = useLanguage();
  const { target, record, crop } = props;
  const body = outputPanelBody(target, record, props.limitBytes);
  const url = usePageUrl(record, body === 'media');
  const format = record ? extensionOf(record.name) : '';
  // A GIF animates by itself as a picture.
  const moving = video.has(format) && format !== 'gif';
  const upper = (target ?? '').toUpperCase();

  return (
    <section
      className="relative flex min-h-0 flex-1 flex-col items-center justify-center gap-2 overflow-hidden rounded-box bg-base-200 p-3 text-center text-sm"
      data-output-preview={body}
    >
      {body === 'noTarget' && <p className="opacity-70">{t(OUTPUT_TEXT.pickTarget, { value: ' ', text: t(OUTPUT_TEXT.convert) })}</p>}
      {body === 'noRecord' && <p className="opacity-70">{t(OUTPUT_TEXT.pickFile, { text: upper })}</p>}
      {body === 'large' && record && target && (
        <>
          <p className="font-mono">{shownOutputName(record.name, target)}</p>
          <p className="opacity-70">{t(OUTPUT_TEXT.large, { formatFileSize: formatFileSize(record.actualSize ?? record.size) })}</p>
        </>
      )}
      {body === 'media' && url && (
        <>
          {props.svg ? (
            <InteractiveSvgPreview svg={props.svg} />
          ) : crop && moving ? (
            <CroppedVideo src={url} crop={crop} />
          ) : crop ? (
            <CroppedImage src={url} crop={crop} />
          ) : moving ? (
            <video className="max-h-full max-w-full object-contain" src={url} muted loop autoPlay playsInline data-testid="output-source" />
          ) : (
            <img className="max-h-full max-w-full object-contain" src={url} alt="" data-testid="output-source" />
          )}
          {crop && <span className="badge badge-warning badge-sm absolute right-2 top-2">{t(OUTPUT_TEXT.cropped)}</span>}
          {props.svgLoading && <span className="loading loading-spinner loading-sm absolute bottom-2 right-2" data-testid="svg-updating" />}
          {props.svgError && (
            <p className="absolute inset-x-2 bottom-2 rounded bg-base-100/90 text-error" title={props.svgError} role="status">
              {t(OUTPUT_TEXT.failed)}
            </p>
          )}
        </>
      )}
      {body === 'file' && record && target && (
        <>
          <span className="text-4xl" aria-hidden="true">
            📄
          </span>
          <p className="font-mono">{shownOutputName(record.name, target)}</p>
          <p className="opacity-70">{t(OUTPUT_TEXT.format, { value: upper })}</p>
        </>
      )}
    </section>
  );
}
