// Thumbnails and waveform bars read from a media URL inside the page, for the trim bars.
import { useEffect, useState } from 'react';
import { peakBars, placeholderBars, WAVEFORM_BARS } from './waveform';

/** A seek that never answers gives up on that frame after this long. */
const SEEK_TIMEOUT_MS = 5000;

function once(target: EventTarget, event: string, ms: number): Promise<boolean> {
  return new Promise((resolve) => {
    const done = (ok: boolean) => {
      target.removeEventListener(event, onEvent);
      target.removeEventListener('error', onError);
      clearTimeout(timer);
      resolve(ok);
    };
    const onEvent = () => done(true);
    const onError = () => done(false);
    const timer = setTimeout(() => done(false), ms);
    target.addEventListener(event, onEvent);
    target.addEventListener('error', onError);
  });
}

export interface FrameOptions {
  /** Frame height in pixels; the width follows the video unless given. */
  height: number;
  width?: number;
  quality: number;
  /** A pause after each seek, so that grabbing frames leaves the page responsive. */
  pauseMs?: number;
}

/**
 * JPEG frames of the video at the given times, published as they are taken. A frame whose
 * seek fails is left empty; a video that will not load (or a canvas the page may not read)
 * gives no frames, and the bar simply shows none.
 */
export function useMediaFrames(src: string | null, times: readonly number[], options: FrameOptions): string[] {
  const [frames, setFrames] = useState<string[]>([]);
  const key = JSON.stringify({ src, times, options });
  useEffect(() => {
    setFrames([]);
    if (!src || times.length === 0) return undefined;
    let gone = false;
    const video = document.createElement('video');
    video.muted = true;
    video.preload = 'auto';
    video.src = src;
    void (async () => {
      if (!(await once(video, 'loadeddata', SEEK_TIMEOUT_MS)) || gone) return;
      const height = options.height;
      const width = options.width ?? Math.max(1, Math.round((height * video.videoWidth) / Math.max(1, video.videoHeight)));
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const context = canvas.getContext('2d');
      if (!context) return;
      const taken: string[] = [];
      for (const time of times) {
        video.currentTime = time;
        const seeked = await once(video, 'seeked', SEEK_TIMEOUT_MS);
        if (gone) return;
        if (seeked) {
          context.drawImage(video, 0, 0, width, height);
          taken.push(canvas.toDataURL('image/jpeg', options.quality));
        } else taken.push('');
        setFrames([...taken]);
        if (options.pauseMs) await new Promise((resolve) => setTimeout(resolve, options.pauseMs));
      }
    })().catch((error: unknown) => console.warn('Could not take the trim thumbnails:', error));
    return () => {
      gone = true;
      video.removeAttribute('src');
      video.load();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return frames;
}

/** The first channel's peaks; sources the page cannot read or decode get stand-in bars. */
export function useWaveformBars(src: string | null, limitBytes: number, enabled = true): number[] | null {
  const [bars, setBars] = useState<number[] | null>(null);
  useEffect(() => {
    setBars(null);
    if (!enabled) return undefined;
    let gone = false;
    void (async () => {
      if (!src) throw new Error('no source');
      const response = await fetch(src);
      const data = await response.arrayBuffer();
      if (!response.ok || data.byteLength > limitBytes) throw new Error(`status ${response.status}, ${data.byteLength} bytes`);
      const audio = new AudioContext();
      try {
        const decoded = await audio.decodeAudioData(data);
        return peakBars(decoded.getChannelData(0), WAVEFORM_BARS);
      } finally {
        void audio.close();
      }
    })()
      .catch((error: unknown) => {
        console.warn('Could not read the waveform:', error);
        return placeholderBars();
      })
      .then((found) => !gone && setBars(found));
    return () => {
      gone = true;
    };
  }, [src, limitBytes, enabled]);
  return bars;
}
