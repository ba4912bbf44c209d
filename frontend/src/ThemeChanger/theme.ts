export const THEME_STORAGE_KEY = 'theme';
export const APPEARANCE_EVENT = 'appearance-changed';
export const DARK_QUERY = '(prefers-color-scheme: dark)';

const CYCLE = ['light', 'dark', 'system'] as const;

/** The theme after a click: light → dark → system → light; anything else → light. */
export function nextTheme(current: string): string {
  const at = (CYCLE as readonly string[]).indexOf(current);
  return at < 0 ? 'light' : CYCLE[(at + 1) % CYCLE.length]!;
}

/** The `data-theme` value: by the system's preference for "system", else the theme as stored. */
export function themeAttribute(theme: string, systemPrefersDark: boolean): string {
  if (theme === 'system') return systemPrefersDark ? 'dark' : 'light';
  return theme;
}

export function readStoredTheme(): string {
  try {
    return globalThis.localStorage?.getItem(THEME_STORAGE_KEY) ?? 'system';
  } catch {
    return 'system';
  }
}

export function storeTheme(theme: string): void {
  try {
    globalThis.localStorage.setItem(THEME_STORAGE_KEY, theme);
  } catch {
    // The settings store keeps the choice as well.
  }
}
