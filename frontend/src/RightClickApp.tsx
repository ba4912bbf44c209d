import { useCallback, useEffect, useRef, useState } from 'react';
import { callCommand, type ShellMenuStatus } from './shell/commands';
import { currentWindow } from './shell/components';
import { errorText } from './shell/invoke';
import { LanguageProvider, ThemeChanger, useLanguage } from './ThemeChanger';
import { UtilityWindow } from './UtilityWindow';
import { describeShellMenuStatus, sendShellMenu, useMenuLabels } from './useRightClick';

const POLL_MS = 3000;

function closeWindow() {
  currentWindow.close().catch((failure) => console.error('Could not close the right-click setup window', failure));
}

function Body() {
  const { t } = useLanguage();
  const labels = useMenuLabels();
  const [status, setStatus] = useState<ShellMenuStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);

  const refresh = useCallback(async () => {
    try {
      const answer = await callCommand('shell_menu_status');
      if (!mounted.current) return;
      setStatus(answer);
      setError(null);
    } catch (failure) {
      if (mounted.current) setError(errorText(failure));
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    void refresh();
    const timer = window.setInterval(() => void refresh(), POLL_MS);
    const onFocus = () => void refresh();
    window.addEventListener('focus', onFocus);
    return () => {
      mounted.current = false;
      window.clearInterval(timer);
      window.removeEventListener('focus', onFocus);
    };
  }, [refresh]);

  const primary = async () => {
    if (status?.enabled) {
      closeWindow();
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const answer = await sendShellMenu(labels, true);
      if (mounted.current) setStatus(answer);
    } catch (failure) {
      if (mounted.current) setError(errorText(failure));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const texts = status ? describeShellMenuStatus(status) : null;
  return (
    <>
      <img className="utility-logo" src="/app-icon.png" alt="Vextrel" />
      <h1 aria-live="polite">{texts ? t(texts.title) : t('Checking the right-click menu…')}</h1>
      {texts && <p className="text-center">{t(texts.message)}</p>}
      {status?.enabled && status.places.length > 0 && (
        <div className="text-center text-sm" data-testid="right-click-places">
          <p>{t('The entries are in the menus of:')}</p>
          <ul>
            {status.places.map((place) => (
              <li key={place.fileManager} title={place.folder}>
                {place.fileManager} <span className="opacity-70 break-all">({place.folder})</span>
              </li>
            ))}
          </ul>
        </div>
      )}
      {error && (
        <p role="alert" className="utility-error px-3 py-2">
          {error}
        </p>
      )}
      <div className="utility-actions">
        <button type="button" className="btn btn-primary" disabled={busy || !status} onClick={() => void primary()}>
          {busy ? t('Connecting…') : texts ? t(texts.action) : t('Reconnect')}
        </button>
        {status && !status.enabled && (
          <button type="button" className="btn btn-ghost" onClick={closeWindow}>
            {t('Not now')}
          </button>
        )}
      </div>
    </>
  );
}

export default function RightClickApp() {
  return (
    <LanguageProvider>
      <UtilityWindow data-screen="RightClickApp">
        <Body />
      </UtilityWindow>
      <ThemeChanger hidden />
    </LanguageProvider>
  );
}
