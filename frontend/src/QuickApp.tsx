// The right-click worker window: no page of its own; it drains its jobs when it mounts and
// whenever the native side says one waits.
import { useEffect, useRef } from 'react';
import { LanguageProvider, ThemeChanger, useLanguage } from './ThemeChanger';
import { listen, type Unlisten } from './shell/invoke';
import { createDrainer } from './quick/worker';
// The engine's routes register themselves when it is imported.
import './engine';

function Worker() {
  const { t } = useLanguage();
  // One drainer for the page: a second one would report the window finished while the first
  // still works. The texts follow the language as it is now.
  const translate = useRef(t);
  translate.current = t;
  useEffect(() => {
    const drain = createDrainer((message) => translate.current(message));
    let stop: Unlisten | null = null;
    let gone = false;
    listen('quick://jobs', () => void drain()).then(
      (unlisten) => (gone ? unlisten() : (stop = unlisten)),
      (error: unknown) => console.error('Could not listen for right-click jobs:', error),
    );
    void drain();
    return () => {
      gone = true;
      stop?.();
    };
  }, []);
  return null;
}

export default function QuickApp() {
  return (
    <LanguageProvider>
      <main data-screen="QuickApp" className="sr-only">
        <Worker />
        <ThemeChanger hidden />
      </main>
    </LanguageProvider>
  );
}
