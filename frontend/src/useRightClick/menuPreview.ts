import type { MenuLabels, MenuVisibility, ShellMenuDescription } from './menuDescription';

// The replica of a file manager's context menu that the menu settings show.

export const MENU_ACTIONS = ['convert', 'compress', 'trim', 'crop'] as const;
export type MenuAction = (typeof MENU_ACTIONS)[number];

/** The menu label each action shows. */
export const MENU_ACTION_LABEL: Record<MenuAction, keyof MenuLabels> = { convert: 'convertTo', compress: 'compress', trim: 'trim', crop: 'crop' };

/** One row per visible action, in the menu's order. */
export function previewRows(visibility: MenuVisibility, labels: MenuLabels): { action: MenuAction; label: string }[] {
  return MENU_ACTIONS.filter((action) => visibility[action]).map((action) => ({ action, label: labels[MENU_ACTION_LABEL[action]] }));
}

/** Up to four targets of an MP4 file in capitals: the popular ones first, without repeats. */
export function previewFormats(menu: ShellMenuDescription | null, limit = 4): string[] {
  if (!menu) return [];
  const ordered = [...(menu.popular.mp4 ?? []), ...(menu.targets.mp4 ?? []).map(([format]) => format)];
  return [...new Set(ordered)].slice(0, limit).map((format) => format.toUpperCase());
}
