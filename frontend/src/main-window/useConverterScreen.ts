// The converter screen's state and effects, joined for its view: the flow, the targets offered,
// the edits of the selection, what the screen shows of it and what its buttons run.
import { useCallback, useRef } from 'react';
import { useLogPublisher } from '../logWindow';
import { shellReaders } from '../conversionSettings/sourceMetadata';
import { usePreferences } from '../shell/usePreferences';
import { useLanguage } from '../ThemeChanger';
import { missingToolsForConversion } from '../tools/installedTools';
import { converterActions } from './converterActions';
import { readFrameSize } from '../PortableEditor/frameFit';
import type { PreviewHandle } from '../PortableEditor/portableEditorProps';
import { runStatus } from './statusLine';
import { useConverterFlow } from './useConverterFlow';
import { useEditorView } from './useEditorView';
import { useLayoutFlag } from './useLayoutFlag';
import { useRunLifetime } from './useRunLifetime';
import { useSelectionEdits } from './useSelectionEdits';
import { useStartupJobs } from './useStartupJobs';
import { useTargetOffers } from './useTargetOffers';

export type ConverterScreen = ReturnType<typeof useConverterScreen>;

export function useConverterScreen() {
  const { t } = useLanguage();
  const prefs = usePreferences();
  const limitBytes = prefs.values.max_in_memory_file_size_mb * 1024 * 1024;
  // Until settings.json has been read, the limit above is only the default.
  const limitKnown = prefs.ready || prefs.error;
  const { flow, state, dispatch, log, accept, removeRecord } = useConverterFlow(limitBytes);
  const memory = useRunLifetime(state);
  const preview = useRef<PreviewHandle>(null);
  const screen = useRef<HTMLDivElement>(null);
  const controlsBelowLog = useLayoutFlag(screen, '--converter-controls-below-log');
  const { open: openLog, error: logError } = useLogPublisher(state.log);
  const startup = useStartupJobs();
  const offers = useTargetOffers(state, dispatch);
  // One function for the screen's life. The settings' callbacks are kept from the render that made
  // them, with all they can reach: a function made anew each render led them to that render's
  // records, so the files listed then stayed in the page after they were removed.
  const { openSetup: openStartupSetup } = startup;
  const openSetup = useCallback(() => openStartupSetup(false), [openStartupSetup]);
  const edits = useSelectionEdits({ state, dispatch, formats: offers.formats, t, onInstall: openSetup, onConvert: () => void actions.convert() });
  const view = useEditorView({ state, formats: offers.formats, limitBytes, edits, memory });
  const actions = converterActions({
    flow,
    memory,
    t,
    log,
    preferences: prefs.values,
    limitBytes,
    openSetup,
    convertRequest: () => ({
      formats: offers.formats,
      compatible: offers.compatible,
      args: edits.conversionSettings.args,
      missingTools: missingToolsForConversion,
      crops: edits.crops,
      previews: [
        { name: 'live', stop: () => preview.current?.stop() },
        { name: 'SVG', stop: view.svgPreview.stop },
      ],
      frameSize: (record) => readFrameSize(record, shellReaders.customPath),
    }),
  });

  return {
    t,
    state,
    dispatch,
    screen,
    preview,
    limitBytes,
    limitKnown,
    accept,
    removeRecord,
    running: state.phase !== 'idle',
    ...offers,
    ...edits,
    ...view,
    ...actions,
    openLog,
    logError,
    startup,
    status: runStatus(state),
    /** A layout that puts the controls under the log takes the edit buttons there too, unless the editor's own controls stand there. */
    actionsBelowLog: controlsBelowLog && !view.editorKind,
  };
}
