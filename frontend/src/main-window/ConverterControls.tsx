import { subtitleFormats } from '../catalogue/formats';
import { textKey } from '../i18n/translate';
import { conversionLabel } from '../tools/text';
import { insideShell } from '../shell/invoke';
import { QuickSettingsStrip } from '../conversionSettings/QuickSettingsStrip';
import { shownCompressionKey } from '../conversionSettings/quickStrip';
import { convertDisabled } from './converterFlow';
import { ConvertButton } from './ConvertButton';
import { FormatPicker } from './FormatPicker';
import { GearIcon } from '../icons';
import { MissingToolsPrompt } from './laterViews';
import type { ConverterScreen } from './useConverterScreen';

const T = {
  outputFormat: textKey('Output format'),
  save: textKey('Save'),
  saved: textKey('Saved'),
  openFolder: textKey('Open folder'),
  timestamps: textKey('Include timestamps'),
  openSettings: textKey('Open conversion settings'),
};

// Targets that keep subtitle timing by themselves, so the check box has nothing to decide.
const TIMED_TARGETS = new Set(['srt', 'vtt', 'ass', 'ssa', 'sbv', 'txt', 'plain']);

/** The output format, Convert, the quick settings and what a run offers after it. */
export function ConverterControls({ screen }: { screen: ConverterScreen }) {
  const { t, state, dispatch, running, formats, conversionSettings, shown, editorKind, crops } = screen;
  const { target, phase, saved } = state;
  return (
    <>
      <div className="flex items-end gap-2">
        <label className="flex w-40 flex-col gap-1 text-xs">
          <span>{t(T.outputFormat)}</span>
          <FormatPicker
            groups={screen.groups}
            value={target}
            mixed={formats.length > 1}
            disabled={running}
            onChange={(format) => dispatch({ type: 'pick', format, inputKey: screen.inputKey })}
          />
        </label>
        <ConvertButton
          phase={phase}
          success={state.success}
          disabled={convertDisabled(state, screen.compatible)}
          onClick={() => void screen.convert()}
        />
        {insideShell() && (
          <button
            type="button"
            className="btn btn-square btn-sm"
            title={t(T.openSettings)}
            aria-label={t(T.openSettings)}
            onClick={() => void conversionSettings.openSettings()}
          >
            <GearIcon />
          </button>
        )}
      </div>
      <QuickSettingsStrip
        inputFormats={formats}
        outputFormat={target ?? undefined}
        fileType={screen.firstKind}
        settings={conversionSettings.editor.settings}
        argsString={conversionSettings.editor.argsString}
        visibleCompressionControl={
          editorKind && shown && crops.view.mode === null
            ? shownCompressionKey(target ?? undefined, shown.format, conversionSettings.args)
            : undefined
        }
        medias={conversionSettings.medias}
        disabled={running}
        onEdit={conversionSettings.edit}
      />
      {target && !TIMED_TARGETS.has(target) && formats.some((f) => subtitleFormats.includes(f)) && (
        <label className="flex items-center gap-2 text-xs">
          <input
            type="checkbox"
            className="checkbox checkbox-xs"
            checked={state.includeTimestamps}
            onChange={(event) => dispatch({ type: 'timestamps', on: event.target.checked })}
          />
          {t(T.timestamps)}
        </label>
      )}
      {running && <progress className="progress progress-primary w-full" value={state.progress} max={100} />}
      {screen.resultsOffered.shown && (
        <div className="flex gap-2">
          <button type="button" className="btn btn-sm flex-1" disabled={saved} onClick={() => void screen.save()}>
            {saved ? t(T.saved) : t(T.save)}
          </button>
          {screen.resultsOffered.openFolder && (
            <button type="button" className="btn btn-sm flex-1" onClick={() => void screen.openFolder()}>
              {t(T.openFolder)}
            </button>
          )}
        </div>
      )}
      {state.missingTools && target && (
        <MissingToolsPrompt
          conversion={conversionLabel(formats, target)}
          tools={state.missingTools}
          openSetup={() => screen.startup.openSetup(false)}
          onAnswer={(answer) => {
            if (answer === 'cancelled') return dispatch({ type: 'closeTools' });
            dispatch({ type: answer === 'skipped' ? 'tryAnyway' : 'closeTools' });
            void screen.convert();
          }}
        />
      )}
    </>
  );
}
