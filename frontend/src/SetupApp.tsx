import { useRef, useState } from 'react';
import { LanguageProvider, ThemeChanger, useLanguage } from './ThemeChanger';
import { textKey } from './i18n/translate';
import { callCommand } from './shell/commands';
import { ToolSetup } from './toolSetup/ToolSetup';
import { ShellMenuLanguage } from './useRightClick';

const COULDNT_FINISH = textKey('Setup couldn’t finish');
const TRY_AGAIN = textKey('Try again');

function flag(query: URLSearchParams, name: string): boolean {
  return query.get(name) === 'true';
}

function StandaloneSetup() {
  const { t } = useLanguage();
  const query = new URLSearchParams(window.location.search);
  const [failed, setFailed] = useState(false);
  const finishing = useRef(false);

  // The screen never asks to close the application; a call already on its way is not repeated.
  const finish = () => {
    if (finishing.current) return;
    finishing.current = true;
    setFailed(false);
    callCommand('finish_tool_setup', { closeApp: false })
      .catch((error: unknown) => {
        console.error('Could not finish tool setup:', error);
        setFailed(true);
      })
      .finally(() => {
        finishing.current = false;
      });
  };

  return (
    <main data-screen="SetupApp">
      <ToolSetup
        onClose={finish}
        firstRun={flag(query, 'firstRun')}
        autoInstall={flag(query, 'autoInstall')}
        startComplete={flag(query, 'complete')}
      />
      {failed && (
        <p role="alert" className="fixed bottom-2 left-2 text-sm text-error">
          {t(COULDNT_FINISH)}{' '}
          <button type="button" className="link" onClick={finish}>
            {t(TRY_AGAIN)}
          </button>
        </p>
      )}
    </main>
  );
}

export default function SetupApp() {
  return (
    <LanguageProvider>
      <StandaloneSetup />
      <ShellMenuLanguage />
      <ThemeChanger hidden />
    </LanguageProvider>
  );
}
