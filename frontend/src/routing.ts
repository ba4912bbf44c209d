/** The screen modules, one per kind of window. */
export type ScreenName = 'RightClickApp' | 'UpdateApp' | 'QuickApp' | 'SetupApp' | 'SettingsApp' | 'LogApp' | 'App';

/**
 * The screen of a window. `label` is the shell window's label (undefined outside the shell);
 * `search` the page's query string. Outside the shell the query parameter `vxl-window` names
 * the screen, but only for the utility windows that can be opened that way; a shell label
 * always wins over it.
 */
export function pickScreen(label: string | undefined, search: string): ScreenName {
  const query = new URLSearchParams(search).get('vxl-window');
  const name = label ?? query ?? undefined;
  if (name === 'right-click-setup') return 'RightClickApp';
  if (name === 'update') return 'UpdateApp';
  if (label === 'quick' || label?.startsWith('quick-job-')) return 'QuickApp';
  if (label === 'tool-setup') return 'SetupApp';
  if (label === 'settings') return 'SettingsApp';
  if (label === 'log' || (label === undefined && query === 'log')) return 'LogApp';
  return 'App';
}
