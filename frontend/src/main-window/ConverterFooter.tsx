import { textKey } from '../i18n/translate';
import { lastLogLine } from './statusLine';
import type { ConverterScreen } from './useConverterScreen';

const T = {
  log: textKey('Log'),
  logFailed: textKey('Couldn’t open log.'),
  checkingTools: textKey('Checking local tools...'),
  verifyingTools: textKey("Verifying your system's conversion tools..."),
  setupFailed: textKey("Couldn't open setup."),
  tryAgain: textKey('Try again'),
  settingsFailed: textKey('Couldn’t open settings. Please try again.'),
};

/** The status line, and the log's last line, which opens the log. */
export function ConverterStatus({ screen }: { screen: ConverterScreen }) {
  const { t, status } = screen;
  const openLog = () => void screen.openLog(t(T.log));
  return (
    <>
      {status && (
        <p data-testid="run-status" role="status" className="text-sm break-words">
          {t(status.text, status.values)}
        </p>
      )}
      <div className="flex min-w-0 items-center gap-2">
        <button type="button" className="btn btn-ghost btn-xs shrink-0" onClick={openLog}>
          {t(T.log)}
        </button>
        <p
          data-testid="log-line"
          dir="ltr"
          className="min-w-0 flex-1 cursor-pointer truncate font-mono text-xs opacity-70"
          title={t(T.log)}
          onClick={openLog}
        >
          {lastLogLine(screen.state.log) || '\u00a0'}
        </p>
      </div>
    </>
  );
}

/** What failed to open, and the tool check that covers the screen at start. */
export function ConverterNotices({ screen }: { screen: ConverterScreen }) {
  const { t, startup } = screen;
  return (
    <>
      {screen.logError && <p className="text-xs text-error">{t(T.logFailed)}</p>}
      {screen.conversionSettings.settingsError && <p className="text-xs text-error">{t(T.settingsFailed)}</p>}
      {startup.setupFailed && (
        <p className="text-xs text-error">
          {t(T.setupFailed)}{' '}
          <button type="button" className="link" onClick={() => startup.openSetup(false)}>
            {t(T.tryAgain)}
          </button>
        </p>
      )}
      {startup.checking && (
        <div className="absolute inset-0 z-10 flex flex-col items-center justify-center gap-2 bg-base-100/90 text-center">
          <span className="loading loading-spinner" />
          <p className="font-semibold">{t(T.checkingTools)}</p>
          <p className="text-sm opacity-70">{t(T.verifyingTools)}</p>
        </div>
      )}
    </>
  );
}
