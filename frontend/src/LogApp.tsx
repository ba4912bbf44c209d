import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { LanguageProvider, ThemeChanger, useLanguage } from './ThemeChanger';
import { sticksToBottom, useLogSnapshot } from './logWindow';
import { currentWindow } from './shell/components';

/** How long the copy button says "Copied". */
const COPIED_MS = 1800;

function CopyIcon() {
  return (
    <svg
      aria-hidden="true"
      viewBox="0 0 24 24"
      width="16"
      height="16"
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      <rect x="9" y="9" width="13" height="13" rx="2" />
      <path d="M5 15H4a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v1" />
    </svg>
  );
}

function CheckIcon() {
  return (
    <svg
      aria-hidden="true"
      viewBox="0 0 24 24"
      width="16"
      height="16"
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      <path d="M20 6 9 17l-5-5" />
    </svg>
  );
}

function LogScreen() {
  const { t, locale } = useLanguage();
  const { text, error, loaded } = useLogSnapshot();
  const view = useRef<HTMLPreElement>(null);
  const sticking = useRef(true);
  const [copied, setCopied] = useState(false);
  const [copyError, setCopyError] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    const title = t('Log');
    document.title = title;
    currentWindow.setTitle(title).catch((failure) => console.error('Could not retitle the log window', failure));
  }, [t, locale]);

  useLayoutEffect(() => {
    const element = view.current;
    if (element && sticking.current) element.scrollTop = element.scrollHeight;
  }, [text]);

  useEffect(
    () => () => {
      if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
    },
    [],
  );

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      setCopied(true);
      setCopyError(false);
      if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => {
        copiedTimer.current = null;
        setCopied(false);
      }, COPIED_MS);
    } catch (failure) {
      console.error('Could not copy the log', failure);
      setCopyError(true);
    }
  };

  // Until the first snapshot arrives the log is unknown, not empty: nothing is shown.
  const shown = error ? t('Couldn’t load log.') : text || (loaded ? t('No log data available.') : '');
  return (
    <main data-screen="LogApp" className="flex h-dvh flex-col gap-2 bg-base-100 p-3 text-base-content">
      <pre
        ref={view}
        tabIndex={0}
        aria-label={t('Log')}
        onScroll={(event) => (sticking.current = sticksToBottom(event.currentTarget))}
        className="min-h-0 flex-1 select-text overflow-auto whitespace-pre-wrap break-all rounded-box bg-base-200 p-3 font-mono text-[12px] leading-[1.65]"
      >
        {shown}
      </pre>
      <footer className="flex items-center justify-end gap-3">
        {copyError ? (
          <span role="alert" className="text-sm text-error">
            {t('Couldn’t copy log.')}
          </span>
        ) : null}
        <button type="button" className="btn btn-sm" disabled={text === ''} onClick={() => void copy()}>
          {copied ? <CheckIcon /> : <CopyIcon />}
          {copied ? t('Copied') : t('Copy')}
        </button>
      </footer>
      <ThemeChanger hidden />
    </main>
  );
}

/** The log window: the converter's conversion log, followed live, with a copy button. */
export default function LogApp() {
  return (
    <LanguageProvider>
      <LogScreen />
    </LanguageProvider>
  );
}
