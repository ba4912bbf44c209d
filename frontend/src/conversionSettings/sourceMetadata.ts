// What the selected files themselves hold (codec, size, rate, precision), read once per
// selection so the settings can offer "same as source" and the source's own values.
import { useEffect, useState } from 'react';
import { readEncoderPixelFormats, readSourceMediaInfo } from '../compression/sourceDefaults';
import type { SourceMediaInfo } from '../compression/sourceHeaders';
import { extensionOf } from '../paths/paths';
import { audio, video } from '../planner/formatKinds';
import { manualToolPath } from '../engine/toolLocation';
import type { SourceMetadata } from './settingsWindow';

export interface SourceReaders {
  customPath(): Promise<string>;
  media(path: string, customPath: string): Promise<SourceMediaInfo>;
  encoderPixels(customPath: string): Promise<Record<string, string[]> | undefined>;
}

const timed = (path: string) => {
  const format = extensionOf(path).toLowerCase();
  return audio.has(format) || video.has(format);
};

/**
 * One record per path, in order: the probed header of audio and video files, the encoders'
 * pixel formats for every file. A file whose probe fails keeps only the plain record.
 */
export async function readSourceMetadata(paths: readonly string[], readers: SourceReaders): Promise<SourceMetadata[]> {
  const customPath = await readers.customPath();
  const encoderPixels = paths.length > 0 ? await readers.encoderPixels(customPath) : undefined;
  const plain = (): SourceMetadata => ({ values: {}, encoderPixels: encoderPixels ?? null });
  return Promise.all(
    paths.map(async (path): Promise<SourceMetadata> => {
      if (!timed(path)) return plain();
      try {
        const info = await readers.media(path, customPath);
        return {
          codec: info.codec,
          audioCodec: info.audioCodec,
          values: info.values,
          audioPrecision: info.audioPrecision,
          encoderPixels: info.encoderPixels ?? encoderPixels ?? null,
        };
      } catch (error) {
        console.warn('Could not read the source file’s header:', error);
        return plain();
      }
    }),
  );
}

export const shellReaders: SourceReaders = {
  customPath: () => manualToolPath('ffmpeg_install_location'),
  media: (path, customPath) => readSourceMediaInfo(path, { customPath }),
  encoderPixels: readEncoderPixelFormats,
};

const NONE: SourceMetadata[] = [];

/** The media of the selected files; empty outside the shell and until read. */
export function useSourceMetadata(paths: readonly string[], enabled: boolean): SourceMetadata[] {
  const [media, setMedia] = useState<{ key: string; records: SourceMetadata[] }>({ key: '', records: NONE });
  const key = JSON.stringify(paths);
  useEffect(() => {
    if (!enabled || paths.length === 0) return undefined;
    let current = true;
    readSourceMetadata(paths, shellReaders).then(
      (records) => current && setMedia({ key, records }),
      (error: unknown) => console.error('Could not read the source files:', error),
    );
    // A newer selection drops what an older one still reads.
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, enabled]);
  return media.key === key ? media.records : NONE;
}
