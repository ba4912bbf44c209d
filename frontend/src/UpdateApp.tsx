// The update window: mirrors the updater's snapshot and offers installing, a new check or
// closing. Which texts and buttons a phase shows is decided in update/updateScreen.
import { useCallback, useEffect, useState } from 'react';
import { LanguageProvider, ThemeChanger, useLanguage } from './ThemeChanger';
import { UtilityWindow } from './UtilityWindow';
import { callCommand, type UpdateSnapshot } from './shell/commands';
import { currentWindow } from './shell/components';
import { errorText } from './shell/invoke';
import { mirrorSnapshots } from './shell/mirror';
import {
  INITIAL_SNAPSHOT,
  isBusy,
  phaseOf,
  progressFigures,
  screenActions,
  screenTexts,
  showsProgress,
  type ScreenSnapshot,
} from './update/updateScreen';

export const UPDATE_STATE_EVENT = 'update://state';

function UpdateScreen() {
  const { t, locale } = useLanguage();
  const [snapshot, setSnapshot] = useState<ScreenSnapshot>(INITIAL_SNAPSHOT);
  const [localError, setLocalError] = useState('');
  const [running, setRunning] = useState(false);

  useEffect(
    () =>
      mirrorSnapshots<UpdateSnapshot>({
        event: UPDATE_STATE_EVENT,
        read: () => callCommand('update_snapshot'),
        apply: setSnapshot,
        onError: (failure) => setLocalError(errorText(failure)),
      }),
    [],
  );

  useEffect(() => {
    const title = t('Software update');
    document.title = title;
    currentWindow.setTitle(title).catch((failure) => console.error('Could not retitle the update window', failure));
  }, [t, locale]);

  const run = useCallback((command: () => Promise<unknown>) => {
    setRunning(true);
    setLocalError('');
    command()
      .catch((failure: unknown) => setLocalError(errorText(failure)))
      .finally(() => setRunning(false));
  }, []);

  const phase = phaseOf(snapshot);
  const busy = isBusy(phase, running);
  const texts = screenTexts(snapshot);
  const actions = screenActions(phase, busy);
  const progress = progressFigures(snapshot);
  const error = localError || (typeof snapshot.error === 'string' ? snapshot.error : '');

  return (
    <>
      <img src="/app-icon.png" alt="Vextrel" className="utility-logo" />
      <div className="flex flex-col items-center gap-1 text-center">
        <h1>{t(texts.heading)}</h1>
        {texts.lines.map((line) => (
          <p key={line.text}>{t(line.text, line.values)}</p>
        ))}
      </div>
      {texts.notes && <p className="utility-notes max-h-40 w-full overflow-auto">{texts.notes}</p>}
      {showsProgress(phase) ? (
        <div className="flex w-full flex-col gap-1">
          {progress.max === null ? (
            <progress className="progress w-full" aria-label={t('Download progress')} />
          ) : (
            <progress className="progress w-full" aria-label={t('Download progress')} value={progress.value} max={progress.max} />
          )}
          <span className="text-xs tabular-nums">{progress.label}</span>
        </div>
      ) : (
        busy && <span className="loading loading-spinner" role="status" aria-label={t(texts.heading)} />
      )}
      {error && (
        <p role="alert" className="utility-error w-full px-3 py-2 text-center">
          {t(error)}
        </p>
      )}
      {(actions.install || actions.retry || actions.close) && (
        <div className="flex w-full flex-col gap-2">
          {actions.install && (
            <button type="button" className="btn btn-primary" onClick={() => run(() => callCommand('install_update'))}>
              {t('Update & restart')}
            </button>
          )}
          {actions.retry && (
            <button type="button" className="btn" onClick={() => run(() => callCommand('check_for_updates', { force: true }))}>
              {t('Try again')}
            </button>
          )}
          {actions.close && (
            <button
              type="button"
              className={actions.close.primary ? 'btn btn-primary' : 'btn'}
              onClick={() => currentWindow.close().catch((failure) => setLocalError(errorText(failure)))}
            >
              {t(actions.close.text)}
            </button>
          )}
        </div>
      )}
    </>
  );
}

export default function UpdateApp() {
  return (
    <LanguageProvider>
      <UtilityWindow data-screen="UpdateApp">
        <UpdateScreen />
      </UtilityWindow>
      <ThemeChanger hidden />
    </LanguageProvider>
  );
}
