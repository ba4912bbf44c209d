import { useEffect, useRef } from 'react';
import { insideShell } from '../shell/invoke';
import { sendShellMenu } from './menuDescription';
import { useMenuLabels } from './useMenuLabels';

/**
 * Registers the right-click menu again in this screen's language whenever it changes after the
 * screen mounted, so that the menu follows a language chosen here even where the converter's
 * window cannot follow it (its page ended meanwhile).
 */
export function ShellMenuLanguage() {
  const labels = useMenuLabels();
  // By their texts: the labels are made anew whenever the screen's language state is.
  const texts = JSON.stringify(labels);
  const shown = useRef(texts);
  useEffect(() => {
    if (shown.current === texts || !insideShell()) return;
    shown.current = texts;
    sendShellMenu(labels, false).catch((failure) => console.error('Could not register the right-click menu', failure));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [texts]);
  return null;
}
