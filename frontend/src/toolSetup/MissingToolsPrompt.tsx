import { useEffect, useRef, useState } from 'react';
import { useLanguage } from '../ThemeChanger';
import { textKey } from '../i18n/translate';
import { errorText } from '../shell/invoke';
import { formatDownloadSize } from '../tools/text';
import type { KnownTool } from '../tools/toolIds';
import { programName } from './plan';
import { ToolProgressLine } from './ToolProgressLine';
import { useToolsOverview } from './useToolsOverview';
import { promptState } from './promptState';

const T = {
  needs: textKey('{conversion} needs {programs}'),
  notDownloadable: textKey("Some tools aren't available as downloads for this computer. Open setup for manual installation options."),
  addNow: textKey('Add it now and this conversion will continue automatically. It downloads once ({size}) and needs no admin password.'),
  cancel: textKey('Cancel'),
  tryAnyway: textKey('Try anyway'),
  openSetup: textKey('Open setup'),
  checkAgain: textKey('Check again'),
  stillMissing: textKey('Some tools are still missing. Open setup for installation options.'),
  add: textKey('Add {programs}'),
};

export type PromptAnswer = 'installed' | 'skipped' | 'cancelled';

/** The main window's prompt for the tools a conversion lacks, with their install rows. */
export function MissingToolsPrompt({
  conversion,
  tools: needed,
  onAnswer,
  openSetup,
}: {
  conversion: string;
  tools: readonly KnownTool[];
  onAnswer: (answer: PromptAnswer) => void;
  openSetup: () => Promise<void> | void;
}) {
  const { t } = useLanguage();
  const tools = useToolsOverview();
  const [message, setMessage] = useState<string | null>(null);
  const [ownRun, setOwnRun] = useState(false);
  const answered = useRef(false);
  const state = promptState(needed, tools.overview);
  const programs = needed.map(programName).join(' + ');

  const answer = (value: PromptAnswer) => {
    if (answered.current) return;
    answered.current = true;
    onAnswer(value);
  };

  useEffect(() => {
    if (state.allInstalled) answer('installed');
  });

  const failures = ownRun && tools.finished ? tools.finished.failed.filter((failure) => needed.includes(failure.tool as KnownTool)) : [];
  const running = ownRun && tools.installing;
  const size = formatDownloadSize(state.downloadSize) || '…';

  const run = (action: () => Promise<unknown>) => {
    setMessage(null);
    action().catch((failure: unknown) => setMessage(errorText(failure)));
  };

  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-labelledby="missing-tools-heading"
      className="rounded-box border border-warning p-2 text-sm"
      data-testid="missing-tools"
    >
      <p id="missing-tools-heading" className="font-semibold">
        {t(T.needs, { conversion, programs })}
      </p>
      <p className="mt-1 text-xs opacity-80">{state.blocked.length > 0 ? t(T.notDownloadable) : t(T.addNow, { size })}</p>
      <ul className="mt-1 flex flex-col gap-1">
        {needed.map((id) => (
          <li key={id} data-testid={`install-row-${id}`}>
            <span className="text-xs font-medium">{programName(id)}</span>
            <ToolProgressLine progress={tools.progress[id]} />
          </li>
        ))}
      </ul>
      {failures.map((failure) => (
        <p key={failure.tool} className="text-xs text-error">
          {programName(failure.tool)}: {failure.error}
        </p>
      ))}
      {message && <p className="text-xs text-error">{t(message)}</p>}
      <div className="mt-2 flex flex-wrap gap-2">
        {running ? (
          <button type="button" className="btn btn-xs" onClick={() => run(() => tools.cancel())}>
            {t(T.cancel)}
          </button>
        ) : (
          <>
            <button type="button" className="btn btn-xs" onClick={() => answer('cancelled')}>
              {t(T.cancel)}
            </button>
            <button type="button" className="btn btn-xs" onClick={() => answer('skipped')}>
              {t(T.tryAnyway)}
            </button>
            {state.blocked.length > 0 && (
              <>
                <button type="button" className="btn btn-xs" onClick={() => run(async () => openSetup())}>
                  {t(T.openSetup)}
                </button>
                <button
                  type="button"
                  className="btn btn-xs"
                  onClick={() =>
                    run(async () => {
                      const fresh = await tools.refresh(true);
                      if (promptState(needed, fresh).allInstalled) answer('installed');
                      else setMessage(T.stillMissing);
                    })
                  }
                >
                  {t(T.checkAgain)}
                </button>
              </>
            )}
            {state.installable.length > 0 && (
              <button
                type="button"
                className="btn btn-xs btn-primary"
                disabled={tools.installing}
                onClick={() =>
                  run(async () => {
                    setOwnRun(true);
                    await tools.install([...state.installable]);
                  })
                }
              >
                {t(T.add, { programs })}
              </button>
            )}
          </>
        )}
      </div>
    </div>
  );
}
