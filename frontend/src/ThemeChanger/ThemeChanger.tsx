import { useEffect, useLayoutEffect, useState } from 'react';
import { usePreferences } from '../shell/usePreferences';
import { useLanguage } from './LanguageProvider';
import { APPEARANCE_EVENT, DARK_QUERY, nextTheme, readStoredTheme, storeTheme, themeAttribute, THEME_STORAGE_KEY } from './theme';

function prefersDark(): boolean {
  return typeof globalThis.matchMedia === 'function' && globalThis.matchMedia(DARK_QUERY).matches;
}

function SunIcon() {
  return (
    <svg aria-hidden="true" viewBox="0 0 24 24" width="20" height="20" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round">
      <circle cx="12" cy="12" r="4" />
      <path d="M12 2v2M12 20v2M4.93 4.93l1.41 1.41M17.66 17.66l1.41 1.41M2 12h2M20 12h2M4.93 19.07l1.41-1.41M17.66 6.34l1.41-1.41" />
    </svg>
  );
}

function MoonIcon() {
  return (
    <svg
      aria-hidden="true"
      viewBox="0 0 24 24"
      width="20"
      height="20"
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      <path d="M21 12.79A9 9 0 1 1 11.21 3 7 7 0 0 0 21 12.79z" />
    </svg>
  );
}

/** The appearance toggle. Hidden, it renders nothing but still loads, follows and applies the theme. */
export function ThemeChanger({ hidden = false }: { hidden?: boolean }) {
  const { t } = useLanguage();
  const { values, update } = usePreferences();
  const [theme, setTheme] = useState(readStoredTheme);
  const [systemDark, setSystemDark] = useState(prefersDark);
  const [mounted, setMounted] = useState(false);

  useEffect(() => {
    setMounted(true);
    const media = typeof globalThis.matchMedia === 'function' ? globalThis.matchMedia(DARK_QUERY) : null;
    const onMedia = (event: MediaQueryListEvent) => setSystemDark(event.matches);
    const onStorage = (event: StorageEvent) => {
      if (event.key === THEME_STORAGE_KEY) setTheme(event.newValue ?? 'system');
    };
    const onAppearance = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      if (typeof detail === 'string') setTheme(detail);
    };
    media?.addEventListener('change', onMedia);
    window.addEventListener('storage', onStorage);
    window.addEventListener(APPEARANCE_EVENT, onAppearance);
    return () => {
      media?.removeEventListener('change', onMedia);
      window.removeEventListener('storage', onStorage);
      window.removeEventListener(APPEARANCE_EVENT, onAppearance);
    };
  }, []);

  const stored = values.theme;
  useEffect(() => {
    if (typeof stored === 'string' && stored !== '') setTheme(stored);
  }, [stored]);

  // Before paint, so a window never flashes the other appearance.
  useLayoutEffect(() => {
    document.documentElement.setAttribute('data-theme', themeAttribute(theme, systemDark));
  }, [theme, systemDark]);

  if (hidden) return null;
  if (!mounted) return <span className="inline-block h-6 w-6" aria-hidden="true" />;

  const dark = themeAttribute(theme, systemDark) === 'dark';
  const toggle = () => {
    const next = nextTheme(theme);
    setTheme(next);
    storeTheme(next);
    window.dispatchEvent(new CustomEvent(APPEARANCE_EVENT, { detail: next }));
    void update('theme', next);
  };
  const label = t('Change appearance');
  return (
    <button type="button" className="btn btn-ghost btn-circle btn-sm relative" aria-label={label} title={label} onClick={toggle}>
      {dark ? <MoonIcon /> : <SunIcon />}
      {theme === 'system' && <span className="absolute right-0.5 top-0.5 h-2 w-2 rounded-full bg-primary" aria-hidden="true" />}
    </button>
  );
}
