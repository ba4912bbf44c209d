import type { ReactNode } from 'react';
import { LanguageProvider, ThemeChanger, useLanguage } from './ThemeChanger';
import { textKey } from './i18n/translate';

const NOT_READY = textKey('This window is not ready yet.');

function Body({ title, children }: { title: string; children?: ReactNode }) {
  const { t } = useLanguage();
  return (
    <>
      <h1 className="text-2xl font-semibold">{t(title)}</h1>
      <p className="opacity-70">{t(NOT_READY)}</p>
      {children}
    </>
  );
}

/** A labelled stand-in for a screen that a later version builds. */
export function PlaceholderScreen({
  screen,
  title,
  children,
  visibleTheme = false,
}: {
  screen: string;
  title: string;
  children?: ReactNode;
  visibleTheme?: boolean;
}) {
  return (
    <LanguageProvider>
      <main data-screen={screen} className="flex min-h-dvh flex-col items-center justify-center gap-4 bg-base-100 p-6 text-base-content">
        <Body title={title}>{children}</Body>
        {visibleTheme ? <ThemeChanger /> : <ThemeChanger hidden />}
      </main>
    </LanguageProvider>
  );
}
