import type { KeyboardEvent } from 'react';
import { LanguageSelector, useLanguage } from '../ThemeChanger';
import { ArrowIcon } from '../icons';
import { ChoicesStep } from './ChoicesStep';
import { CompleteStep } from './CompleteStep';
import { LocateStep } from './LocateStep';
import { ManualStep } from './ManualStep';
import { ProgressStep } from './ProgressStep';
import { T } from './setupTexts';
import { useToolSetupScreen, type ToolSetupProps } from './useToolSetupScreen';

export type { ToolSetupProps } from './useToolSetupScreen';

/** The tool setup screen: pick file kinds, install what they need, and finish. */
export function ToolSetup(props: ToolSetupProps) {
  const { t } = useLanguage();
  const screen = useToolSetupScreen(props);
  const { step, linkError } = screen.state;
  const heading = t(screen.view.heading);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape' || (event.target as HTMLElement).tagName === 'SELECT') return;
    event.preventDefault();
    screen.escape();
  };

  return (
    <section
      ref={screen.sheet}
      tabIndex={-1}
      aria-labelledby="tool-setup-heading"
      onKeyDown={onKeyDown}
      data-step={step}
      className="flex min-h-dvh flex-col gap-3 bg-base-100 p-5 text-base-content outline-none"
    >
      {step === 'welcome' ? (
        <div className="flex flex-1 flex-col items-center justify-center gap-4 text-center">
          <img src="/app-icon.png" alt="" width={96} height={96} />
          <h1 id="tool-setup-heading" className="text-2xl font-semibold">
            {heading}
          </h1>
          <p className="opacity-70">{t(T.ready)}</p>
          <button
            type="button"
            className="btn btn-primary btn-circle"
            aria-label={t(T.next)}
            onClick={() => screen.dispatch({ type: 'show', step: 'choices' })}
          >
            <ArrowIcon />
          </button>
          <LanguageSelector inDialog />
        </div>
      ) : (
        <h1 id="tool-setup-heading" className="text-xl font-semibold">
          {heading}
        </h1>
      )}
      {step === 'choices' && <ChoicesStep screen={screen} />}
      {step === 'progress' && <ProgressStep screen={screen} />}
      {step === 'manual' && <ManualStep screen={screen} />}
      {step === 'locate' && <LocateStep screen={screen} />}
      {step === 'complete' && <CompleteStep screen={screen} />}
      {linkError && <p className="text-sm text-error">{t(T.linkFailed)}</p>}
    </section>
  );
}
