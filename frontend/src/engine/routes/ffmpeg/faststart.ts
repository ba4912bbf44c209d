const FAST_START = new Set(['mp4', 'mov', 'm4v', 'f4v']);

/** Containers whose index can move to the front for playback while downloading. */
export function supportsMovFaststart(format: string): boolean {
  return FAST_START.has(format.toLowerCase());
}
