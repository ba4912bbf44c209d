// The right-click worker window: no page of its own; it drains its jobs when it mounts and
// whenever the native side says one waits, and cancels its running conversion when told to.
import { useEffect, useRef } from 'react';
import { LanguageProvider, ThemeChanger, useLanguage } from './ThemeChanger';
import { listen } from './shell/invoke';
import { followShell } from './shell/useShellEvent';
import { activeConversion } from './engine/jobRunner';
import { createDrainer } from './quick/worker';
import { PortableQuickEditor } from './quick/PortableQuickEditor';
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
    const follow = (event: string, handler: () => void) =>
      followShell(listen(event, handler), (error: unknown) => console.error(`Could not listen for ${event}:`, error));
    const stops = [
      follow('quick://jobs', () => void drain()),
      // Cancelling runs the conversion's stop callbacks, which give up its reserved names.
      follow(
        'quick://cancel',
        () =>
          void activeConversion()
            ?.cancel()
            .catch((error: unknown) => console.error('Could not cancel:', error)),
      ),
    ];
    void drain();
    return () => stops.forEach((stop) => stop());
  }, []);
  return null;
}

export default function QuickApp() {
  return (
    <LanguageProvider>
      {/* Before the worker, so that its listener is there when the first job asks. */}
      <PortableQuickEditor />
      <main data-screen="QuickApp" className="sr-only">
        <Worker />
        <ThemeChanger hidden />
      </main>
    </LanguageProvider>
  );
}
