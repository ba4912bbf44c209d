import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import type { LanguageCode, LanguagePreference } from '../i18n/languages';
import { LanguageController, type LanguageState } from '../i18n/languageState';
import { translate, translateRich, type Message, type TextValues } from '../i18n/translate';

export interface LanguageContextValue {
  locale: LanguageCode;
  preference: LanguagePreference;
  chooseLanguage: (value: string) => void;
  flushLanguage: () => Promise<void>;
  t: (source: string | Message, values?: TextValues) => string;
  tr: (source: string, values?: TextValues) => ReactNode[];
  saveError: boolean;
  ready: boolean;
  registerDialogSelector: () => () => void;
  dialogSelectorCount: number;
}

const LanguageContext = createContext<LanguageContextValue | null>(null);

export function useLanguage(): LanguageContextValue {
  const value = useContext(LanguageContext);
  if (!value) throw new Error('Converter UI requires LanguageProvider');
  return value;
}

export interface LanguageProviderProps {
  children?: ReactNode;
  hostLocale?: string;
  embedded?: boolean;
}

/** The language of one screen: chosen, stored and followed live across windows. */
export function LanguageProvider({ children, hostLocale, embedded = false }: LanguageProviderProps) {
  const [controller] = useState(() => new LanguageController(hostLocale, () => {}));
  const [state, setState] = useState<LanguageState>(controller.current);
  const [active, setActive] = useState<LanguageController>(controller);
  const [dialogSelectorCount, setDialogSelectorCount] = useState(0);

  useEffect(() => {
    // A fresh controller per mount, so that strict mode's second mount starts clean.
    const next = new LanguageController(hostLocale, setState);
    setActive(next);
    next.start();
    return () => next.stop();
  }, [hostLocale]);

  const { locale } = state;
  useEffect(() => {
    if (embedded) return;
    const root = document.documentElement;
    const previous = root.getAttribute('lang');
    root.setAttribute('lang', locale);
    return () => {
      if (previous === null) root.removeAttribute('lang');
      else root.setAttribute('lang', previous);
    };
  }, [locale, embedded]);

  const registerDialogSelector = useCallback(() => {
    setDialogSelectorCount((count) => count + 1);
    let registered = true;
    return () => {
      if (!registered) return;
      registered = false;
      setDialogSelectorCount((count) => Math.max(0, count - 1));
    };
  }, []);

  const value = useMemo<LanguageContextValue>(
    () => ({
      locale,
      preference: state.preference,
      chooseLanguage: (choice) => active.choose(choice),
      flushLanguage: () => active.flush(),
      t: (source, values) => translate(locale, source, values) as string,
      tr: (source, values) => translateRich(locale, source, values),
      saveError: state.saveError,
      ready: state.ready,
      registerDialogSelector,
      dialogSelectorCount,
    }),
    [locale, state.preference, state.saveError, state.ready, active, registerDialogSelector, dialogSelectorCount],
  );

  return (
    <LanguageContext.Provider value={value}>
      <section lang={locale} className="relative min-w-0" data-converter-language={locale}>
        {children}
      </section>
    </LanguageContext.Provider>
  );
}

/** Renders the translation of its source with its values. */
export function TranslatedText({ source, values }: { source: string | Message; values?: TextValues }) {
  const { t } = useLanguage();
  return <>{t(source, values)}</>;
}
