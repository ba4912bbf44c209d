import { useCallback, useEffect, useState } from 'react';

/**
 * A media element's source with one fallback: when the element cannot load the file's shell
 * URL, the file is read through that URL (within the in-memory limit) and played from memory.
 * The web view's media loader refuses some local-scheme answers that fetch accepts; without
 * the fallback such a file would show no preview at all. `failed` is set when both ways fail.
 */
export function useMediaFallback(url: string | null, limitBytes: number): { src: string | null; failed: boolean; onError: () => void } {
  const [src, setSrc] = useState<string | null>(url);
  const [failed, setFailed] = useState(false);
  const [fallback, setFallback] = useState(false);

  useEffect(() => {
    setSrc(url);
    setFailed(false);
    setFallback(false);
  }, [url]);

  useEffect(() => {
    if (!fallback || !url) return undefined;
    let gone = false;
    let made: string | null = null;
    fetch(url)
      .then((response) => {
        const size = Number(response.headers.get('content-length'));
        if (!response.ok || (Number.isFinite(size) && size > limitBytes)) throw new Error(`status ${response.status}, ${size} bytes`);
        return response.blob();
      })
      .then((blob) => {
        if (gone) return;
        if (blob.size > limitBytes) throw new Error(`${blob.size} bytes`);
        made = URL.createObjectURL(blob);
        setSrc(made);
      })
      .catch((error: unknown) => {
        console.warn('Could not load the preview media:', error);
        if (!gone) setFailed(true);
      });
    return () => {
      gone = true;
      if (made) URL.revokeObjectURL(made);
    };
  }, [fallback, url, limitBytes]);

  const onError = useCallback(() => {
    if (!url || url.startsWith('blob:') || fallback) setFailed(true);
    else setFallback(true);
  }, [url, fallback]);

  return { src, failed, onError };
}
