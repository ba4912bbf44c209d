// How Before and After share the editor: overlaid with a split that reveals the After side
// from the left, or side by side.

import type { SideView } from './sideChoice';

export type PaneKind = 'image' | 'video' | 'audio' | 'document' | 'other';

/** The pane kind of a side's view: an animation is a moving picture, a PDF a document. */
export function paneOf(view: SideView): PaneKind {
  if (view === 'animation') return 'video';
  if (view === 'pdf') return 'document';
  if (view === 'none') return 'other';
  return view;
}

/** The split a comparison opens with, in percent of the width. */
export const DEFAULT_SPLIT = 50;
/** The split's grip never comes closer to an edge than this. */
const GRIP_MARGIN_PX = 15;

/** Overlaid when both sides are pictures of one kind (image or video) and no editor mode is on; else side by side. */
export function comparisonLayout(before: PaneKind, after: PaneKind | null, mode: 'crop' | 'trim' | null): 'overlay' | 'side-by-side' {
  if (mode !== null || after === null) return 'side-by-side';
  const picture = (kind: PaneKind) => kind === 'image' || kind === 'video';
  return picture(before) && picture(after) && before === after ? 'overlay' : 'side-by-side';
}

const clampSplit = (split: number) => (Number.isFinite(split) ? Math.min(100, Math.max(0, split)) : DEFAULT_SPLIT);

/** The After side's clip: visible from the left edge up to the split. */
export function afterClip(split: number): string {
  return `inset(0 ${100 - clampSplit(split)}% 0 0)`;
}

/** The grip's left edge: at the split, kept 15 pixels inside the pane. */
export function gripLeft(split: number): string {
  return `clamp(${GRIP_MARGIN_PX}px, ${clampSplit(split)}%, calc(100% - ${GRIP_MARGIN_PX}px))`;
}
