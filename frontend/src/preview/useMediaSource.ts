import { useCallback, useEffect, useState } from 'react';

/**
 * A media element's source and whether the element could play it. Files play straight from
 * their vxl-asset:// address, whatever their size (the program's media source reads only what
 * the player asks for); `failed` means the element itself refused them (a codec the web view
 * cannot decode), which no other way of loading the same bytes would change.
 */
export function useMediaSource(url: string | null): { src: string | null; failed: boolean; onError: () => void } {
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [url]);
  const onError = useCallback(() => setFailed(true), []);
  return { src: url, failed, onError };
}
