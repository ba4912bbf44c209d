// A GIF or animated WebP played on a canvas from frames decoded in the page. The player is
// handed out as a media-like object, so the editor can seek, pause and follow it like a video.
import { useEffect, useRef, useState } from 'react';
import { useLanguage } from '../../ThemeChanger';
import { LimitedReadError, readLimited } from '../readLimited';
import { AnimationError, FRAME_NOT_DECODED, OVER_MEMORY } from './limits';
import { AnimationPlayback, readAnimation } from './playback';
import type { StillDecoder } from './webp';

/** The page's own still decoder: the browser decodes the WebP file, a canvas gives its pixels. */
const decodeStill: StillDecoder = async (file, width, height) => {
  const bitmap = await createImageBitmap(new Blob([file as Uint8Array<ArrayBuffer>], { type: 'image/webp' }));
  try {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    if (!context) throw new Error('no canvas');
    context.drawImage(bitmap, 0, 0);
    return context.getImageData(0, 0, width, height).data;
  } finally {
    bitmap.close();
  }
};

export function AnimatedImagePlayer(props: {
  src: string | null;
  limitBytes: number;
  loop?: boolean;
  autoPlay?: boolean;
  className?: string;
  testId?: string;
  /** The player once its frames are known, or none when it goes. */
  onPlayer?: (player: AnimationPlayback | null) => void;
  onError?: (message: string) => void;
}) {
  const { t } = useLanguage();
  const canvas = useRef<HTMLCanvasElement>(null);
  const [error, setError] = useState<string | null>(null);
  const handlers = useRef(props);
  handlers.current = props;

  useEffect(() => {
    const { src, limitBytes } = props;
    setError(null);
    if (!src) return undefined;
    let gone = false;
    let frame = 0;
    let player: AnimationPlayback | null = null;
    const failWith = (message: string) => {
      if (gone) return;
      setError(message);
      handlers.current.onError?.(message);
    };
    readLimited(src, limitBytes, OVER_MEMORY, FRAME_NOT_DECODED)
      .then(async (blob) => {
        if (gone) return;
        const made = new AnimationPlayback(readAnimation(new Uint8Array(await blob.arrayBuffer()), limitBytes, decodeStill));
        if (gone) return;
        player = made;
        made.loop = handlers.current.loop ?? false;
        const { width, height } = made;
        handlers.current.onPlayer?.(made);
        made.dispatchEvent(new Event('loadedmetadata'));
        if (handlers.current.autoPlay) void made.play();
        let shown = -1;
        let drawing = false;
        const paint = (now: number) => {
          if (gone) return;
          const index = made.tick(now);
          if (index !== shown && !drawing) {
            drawing = true;
            made.composer.frame(index).then(
              (pixels) => {
                drawing = false;
                shown = index;
                const target = canvas.current;
                if (!target || gone) return;
                if (target.width !== width || target.height !== height) [target.width, target.height] = [width, height];
                target.getContext('2d')?.putImageData(new ImageData(pixels, width, height), 0, 0);
              },
              (failure: unknown) => {
                drawing = false;
                failWith(failure instanceof AnimationError ? failure.message : FRAME_NOT_DECODED);
                made.pause();
              },
            );
          }
          frame = requestAnimationFrame(paint);
        };
        frame = requestAnimationFrame(paint);
      })
      .catch((failure: unknown) => {
        const known = failure instanceof AnimationError || failure instanceof LimitedReadError;
        if (!known) console.warn('Could not decode the animation:', failure);
        failWith(known ? failure.message : FRAME_NOT_DECODED);
      });
    return () => {
      gone = true;
      cancelAnimationFrame(frame);
      player?.pause();
      handlers.current.onPlayer?.(null);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.src, props.limitBytes]);

  if (error) return <p className="px-4 text-center text-sm">{t(error)}</p>;
  return <canvas ref={canvas} data-testid={props.testId} className={props.className} width={0} height={0} />;
}
