// The editor's Before side: the source's address for the page (or why it is refused), whether a
// video that will not play holds any video at all, and the crop as it fits the source's frame.
import { useEffect, useState, type Dispatch } from 'react';
import { convertFileSrc } from '../shell/api';
import { callCommand } from '../shell/commands';
import { insideShell } from '../shell/invoke';
import { EngineError } from '../engine/errors';
import { sourcePictureSize } from '../engine/pictures/pixelBudget';
import { useMediaSource } from '../preview/useMediaSource';
import { beforeImageAddress } from '../preview/raster/decode';
import { svgSafeToShow } from '../preview/svgEntities';
import { largestSvgPicture } from '../preview/svgPictures';
import type { EditorAction, EditorState } from './editorState';
import { beforeSourceUrl, sourceHoldsVideo } from './editorRunner';
import { fitCropToFrame } from './frameFit';
import type { PortableEditorProps } from './portableEditorProps';

export function useBeforeSide(props: PortableEditorProps, state: EditorState, dispatch: Dispatch<EditorAction>) {
  const { path, kind } = props;
  const [src, setSrc] = useState<string | null>(null);
  /** Why the Before side shows no picture, when the page must not decode it. */
  const [refused, setRefused] = useState<EngineError | null>(null);
  // A box given to the whole batch shows as it applies to this file's frame.
  const crop = props.crop && state.size ? fitCropToFrame(props.crop, state.size) : props.crop;
  const before = useMediaSource(src);
  // A video the page cannot play: a codec it lacks, or no readable video at all.
  const [unreadable, setUnreadable] = useState(false);
  useEffect(() => {
    setUnreadable(false);
    if (!before.failed || kind !== 'video' || !insideShell()) return undefined;
    let gone = false;
    void sourceHoldsVideo(path).then((holds) => !gone && setUnreadable(holds === false));
    return () => {
      gone = true;
    };
  }, [before.failed, kind, path]);

  useEffect(() => {
    let gone = false;
    setSrc(null);
    dispatch({ type: 'source' });
    if (!insideShell()) return undefined;
    setRefused(null);
    const access = {
      allow: (file: string) => callCommand('allow_portable_preview', { path: file }),
      url: convertFileSrc,
      svgSafe: svgSafeToShow,
      size: (file: string) => sourcePictureSize({ name: props.file.name, path: file }),
      svgPicture: largestSvgPicture,
    };
    let release = () => {};
    beforeSourceUrl(path, props.source, props.limitBytes, access, props.file.name)
      .then((url) => (url ? beforeImageAddress(url, props.source, props.limitBytes) : null))
      .then(
        (shown) => {
          if (gone) return shown?.release();
          if (shown) release = shown.release;
          setSrc(shown?.url ?? null);
        },
        (error: unknown) => {
          // A picture over the pixel budget says so where it would have been shown.
          if (error instanceof EngineError) return !gone && setRefused(error);
          // Without the file's URL there is simply no Before side; converting still works.
          console.error('Could not prepare the preview:', error);
        },
      );
    return () => {
      gone = true;
      release();
    };
  }, [path, props.source, props.limitBytes, props.file.name, dispatch]);

  const frameSize = (video: HTMLVideoElement) => {
    if (video.videoWidth > 0 && video.videoHeight > 0) dispatch({ type: 'frame', size: { width: video.videoWidth, height: video.videoHeight } });
  };

  return { src, refused, before, failed: before.failed, unreadable, crop, frameSize };
}
