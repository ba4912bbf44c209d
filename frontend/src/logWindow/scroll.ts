/** Within this many pixels of the end, the log view keeps following new text. */
export const STICK_DISTANCE_PX = 24;

export interface ScrollBox {
  scrollHeight: number;
  scrollTop: number;
  clientHeight: number;
}

/** Whether a view scrolled like this sticks to the bottom. */
export function sticksToBottom({ scrollHeight, scrollTop, clientHeight }: ScrollBox): boolean {
  return scrollHeight - scrollTop - clientHeight < STICK_DISTANCE_PX;
}
