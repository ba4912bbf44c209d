// The Convert button through a run: Convert with an arrow, then Cancel with a spinner while the run goes on
// (styled as ready to cancel once the pointer has left it or it lost focus, so that the click
// that started the run does not read as one that stops it), Cancelling…, and a check mark.
import { useEffect, useState } from 'react';
import { useLanguage } from '../ThemeChanger';
import { textKey } from '../i18n/translate';
import type { Phase } from './converterFlow';
import { ArrowIcon } from '../icons';

const T = {
  convert: textKey('Convert'),
  cancel: textKey('Cancel'),
  cancelConversion: textKey('Cancel conversion'),
  clickToCancel: textKey('Click to cancel'),
  cancelling: textKey('Cancelling…'),
};

export function ConvertButton(props: { phase: Phase; success: boolean; disabled: boolean; onClick: () => void }) {
  const { t } = useLanguage();
  const running = props.phase === 'running';
  const [ready, setReady] = useState(false);
  useEffect(() => {
    if (!running) setReady(false);
  }, [running]);
  const arm = () => running && setReady(true);
  const tone = props.success ? 'btn-success' : running && ready ? 'btn-error' : 'btn-primary';
  return (
    // The tooltip's classes and its attribute stay on between runs, only its text changes: a
    // tooltip put on when a run starts fades its hidden parts in, frames the web engine would
    // composite beside the tool; an empty tip is never shown.
    <div className="tooltip tooltip-bottom flex flex-1" data-tip={running ? t(T.clickToCancel) : ''}>
      <button
        type="button"
        className={`btn btn-sm flex-1 ${tone}`}
        disabled={props.disabled}
        aria-label={running ? t(T.cancelConversion) : undefined}
        title={running ? t(T.cancelConversion) : undefined}
        data-ready-to-cancel={running ? ready : undefined}
        onMouseLeave={arm}
        onBlur={arm}
        onClick={props.onClick}
      >
        {props.phase === 'cancelling' ? (
          t(T.cancelling)
        ) : running ? (
          <>
            <span className="app-spinner" data-testid="convert-spinner" />
            <span aria-hidden="true">✕</span>
            {t(T.cancel)}
          </>
        ) : props.success ? (
          '✓'
        ) : (
          <>
            {t(T.convert)}
            <ArrowIcon />
          </>
        )}
      </button>
    </div>
  );
}
