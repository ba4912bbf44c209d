// The right-click worker window: no page of its own; it drains its jobs when it mounts and
// whenever the native side says one waits.
import { useEffect } from 'react';
import { LanguageProvider, ThemeChanger, useLanguage } from './ThemeChanger';
import { listen, type Unlisten } from './shell/invoke';
import { createDrainer } from './quick/worker';

function Worker() {
  const { t } = useLanguage();
  useEffect(() => {
    const drain = createDrainer((message) => t(message));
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
  }, [t]);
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
