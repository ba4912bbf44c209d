import { useEffect, useState } from 'react';
import { shellReaders } from '../conversionSettings/sourceMetadata';
import type { FileRecord } from '../files/pathFiles';
import type { Size } from '../preview/crop/cropGeometry';
import { readFrameSize } from '../PortableEditor/frameFit';

/** The frame of a file, read once it is asked for (no file: nothing is read); null until known. */
export function useFrameSize(file: FileRecord | undefined): Size | null {
  const [known, setKnown] = useState<{ file: FileRecord; size: Size | null } | null>(null);
  useEffect(() => {
    if (!file) return undefined;
    let current = true;
    readFrameSize(file, shellReaders.customPath).then(
      (size) => current && setKnown({ file, size }),
      (error: unknown) => console.warn('Could not read the size of the file to crop:', error),
    );
    return () => {
      current = false;
    };
  }, [file]);
  return known && known.file === file ? known.size : null;
}
