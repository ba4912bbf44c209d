// The converter screen's state and effects, joined for its view: the flow, the settings, the
// crops, the previews and what its buttons run.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { everySourceHasPath } from '../planner/pathSearch';
import { inputKey } from '../catalogue/recommend';
import { useLogPublisher } from '../logWindow';
import { dialog, opener } from '../shell/components';
import { callCommand } from '../shell/commands';
import { insideShell } from '../shell/invoke';
import { usePreferences } from '../shell/usePreferences';
import { useLanguage } from '../ThemeChanger';
import { missingToolsForConversion } from '../tools/installedTools';
import { editCapabilities, fileTypeOf } from '../conversionSettings/selection';
import { shellReaders } from '../conversionSettings/sourceMetadata';
import { svgPreviewApplies } from '../preview/outputPanel';
import { choosePreview } from '../preview/previewChoice';
import { useSvgLivePreview } from '../preview/useSvgLivePreview';
import { warmDocumentPreviews } from '../preview/document/pdfPoster';
import { afterNextPaint } from '../shell/firstFrame';
import { fileFormat } from '../planner/fileFormat';
import { editorChoice } from './editorChoice';
import type { FileRecord } from '../files/pathFiles';
import { FlowStore, isBusy, resultActions, resultsLetGo, type FlowState } from './converterFlow';
import { subscribeCoalesced } from './coalescedSubscription';
import * as runner from './converterRunner';
import { buildFormatOptions, inputFormats, offeredValues } from './formatOptions';
import { useStartupJobs } from './useStartupJobs';
import { useOpenFiles } from './useOpenFiles';
import { usePageReturn } from './usePageReturn';
import type { PreviewHandle } from './SelectionPreview';
import { resultsOfRecord } from './finalOutput';
import { useConversionSettings } from './useConversionSettings';
import { useCropScope } from './useCropScope';
import { fitCropToFrame, readFrameSize } from './frameFit';
import { editorArgsFor } from './editorArgs';
import { useFrameSize } from './useFrameSize';
import { useLayoutFlag } from './useLayoutFlag';
import { runStatus } from './statusLine';

export type ConverterScreen = ReturnType<typeof useConverterScreen>;

const QUIET_FIELDS: ReadonlySet<keyof FlowState> = new Set(['log', 'progress']);

export function useConverterScreen() {
  const { t } = useLanguage();
  const prefs = usePreferences();
  const [flow] = useState(() => new FlowStore());
  // The log and the progress change on every line a tool prints: the screen renders their
  // changes at most every 50 ms, every other change at once.
  const subscribe = useCallback((listener: () => void) => subscribeCoalesced(flow, QUIET_FIELDS, listener), [flow]);
  const state = useSyncExternalStore(subscribe, flow.get);
  const { dispatch } = flow;
  const limitBytes = prefs.values.max_in_memory_file_size_mb * 1024 * 1024;
  // Until settings.json has been read, the limit above is only the default.
  const limitKnown = prefs.ready || prefs.error;
  const limitBytesRef = useRef(limitBytes);
  limitBytesRef.current = limitBytes;
  const [memory] = useState<runner.RunMemory>(() => ({ bundles: [], owners: [], conversion: null }));
  const preview = useRef<PreviewHandle>(null);
  const screen = useRef<HTMLDivElement>(null);
  const controlsBelowLog = useLayoutFlag(screen, '--converter-controls-below-log');
  const { open: openLog, error: logError } = useLogPublisher(state.log);
  const startup = useStartupJobs();

  useEffect(() => runner.warmLater(), []);
  // The document previews' libraries load once the first frame is out, inside the program.
  useEffect(() => afterNextPaint(() => insideShell() && warmDocumentPreviews()), []);
  // Closing the window's screen ends a conversion still running.
  useEffect(() => () => void memory.conversion?.cancel().catch(() => undefined), [memory]);

  const log = useCallback((line: string) => dispatch({ type: 'log', line }), [dispatch]);
  const accept = useCallback(
    (records: FileRecord[], paths?: string[]) => dispatch({ type: 'select', records, paths, limitBytes: limitBytesRef.current }),
    [dispatch],
  );

  useOpenFiles(accept);
  usePageReturn(state, dispatch, accept);

  const { records, paths, target, results, saved, phase } = state;
  // Results let go of unsaved can never be saved: their temporary files go now, not when the
  // window closes.
  const heldResults = useRef(results);
  useEffect(() => {
    const gone = resultsLetGo(heldResults.current, results);
    heldResults.current = results;
    if (gone.length > 0) void runner.loadSaving().then(({ discardResultFiles }) => discardResultFiles(gone));
  }, [results]);
  // The list's own remove buttons and the editor's close button take a record out alike.
  const removeRecord = (index: number) =>
    accept(
      records.filter((_, i) => i !== index),
      paths.filter((_, i) => i !== index),
    );
  const running = phase !== 'idle';
  const formats = useMemo(() => inputFormats(records.map((r) => r.name)), [records]);
  const groups = useMemo(() => buildFormatOptions(records.map((r) => r.name)), [records]);
  const offered = useMemo(() => offeredValues(groups), [groups]);
  const key = inputKey(formats);

  // A rebuilt list keeps a remembered choice still offered, else starts on the top target.
  useEffect(() => {
    dispatch({ type: 'offersRebuilt', formats, offered, inputKey: key });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [groups]);

  const busy = isBusy(state);
  useEffect(() => {
    callCommand('publish_update_activity', { busy }).catch((error: unknown) => console.warn('Could not report activity:', error));
  }, [busy, running, results, saved]);

  const compatible = !!target && everySourceHasPath(formats, target);
  const conversionSettings = useConversionSettings({
    inputFormats: formats,
    fileCount: records.length,
    target: target ?? undefined,
    t,
    onInstall: () => startup.openSetup(false),
    sourcePaths: paths,
  });
  const capabilities = editCapabilities(formats, target ?? undefined);
  const cropsFile = (record: FileRecord) => !!target && editCapabilities([fileFormat(record)], target).canCrop;
  const crops = useCropScope({ records, canCrop: cropsFile, onSingleCrop: conversionSettings.applyCrop, onConvert: () => void convert() });

  // Crop and trim belong to the selection they were made on: another selection, even of the
  // same formats, starts without them (the files still listed keep their own crops).
  const shownSelection = useRef(state.selectionKey);
  useEffect(() => {
    if (shownSelection.current === state.selectionKey) return;
    shownSelection.current = state.selectionKey;
    conversionSettings.applyCrop(null);
    if (conversionSettings.trim) conversionSettings.applyTrim(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state.selectionKey]);

  // A crop, the trim or a setting changed: results made before no longer match them.
  const argsKey = JSON.stringify(conversionSettings.args);
  const editKey = JSON.stringify([argsKey, conversionSettings.trim, records.map((record) => crops.cropOf(record))]);
  const lastEdit = useRef(editKey);
  useEffect(() => {
    if (lastEdit.current === editKey) return;
    lastEdit.current = editKey;
    dispatch({ type: 'edited', argsKey });
  }, [editKey, argsKey, dispatch]);

  const runnerDeps = (): runner.RunnerDeps => ({
    flow,
    memory,
    t,
    log,
    insideShell: insideShell(),
    preferences: {
      autoSave: prefs.values.auto_save_on_convert,
      limitBytes,
      concurrency: prefs.values.max_concurrent_tasks,
      useLastOpenedLocation: prefs.values.use_last_opened_location,
      defaultExportLocation: prefs.values.default_export_location,
    },
    dialogs: {
      alert: (text) => window.alert(text),
      ask: (message, options) => dialog.message(message, { ...options, kind: 'warning' }),
      revealItem: async (path) => void (await opener.revealItemInDir(path)),
    },
    openSetup: () => startup.openSetup(false),
    loadBatch: runner.loadBatch,
    loadSaving: runner.loadSaving,
  });
  const convert = () =>
    runner.convert(runnerDeps(), {
      formats,
      compatible,
      args: conversionSettings.args,
      missingTools: missingToolsForConversion,
      crops,
      previews: [
        { name: 'live', stop: () => preview.current?.stop() },
        { name: 'SVG', stop: svgPreview.stop },
      ],
      frameSize: (record, path) => readFrameSize(record, path, shellReaders.customPath),
    });
  const save = () => runner.save(runnerDeps());
  const openFolder = () => runner.openFolder(runnerDeps());

  const first = records[0];
  const firstPath = first?.originalPath ?? paths[0];
  const firstKind = fileTypeOf(formats[0]);
  const { view } = crops;
  const { shownIndex, shown, shownPath, editorKind, editorApplies, showOutputPanel } = editorChoice(records, paths, view);
  const firstFits = !!first && (first.size ?? Number.POSITIVE_INFINITY) <= limitBytes;
  const layout = choosePreview({
    os: 'linux',
    recordCount: records.length,
    selectedFormat: formats[0],
    compare: view.compare,
    target: target ?? undefined,
    resultsShown: !!results,
    settingsChanged: state.settingsChanged,
    converting: running,
    saved,
  });
  const tracing = svgPreviewApplies({
    insideShell: insideShell(),
    editorShown: !!editorKind,
    converting: running,
    records,
    target: target ?? undefined,
    limitBytes,
  });
  const svgPreview = useSvgLivePreview(
    tracing && first ? { file: first, path: first.originalPath, args: conversionSettings.args } : null,
    JSON.stringify([first?.name, first?.originalPath, target, conversionSettings.args]),
  );
  // The editor previews the shown file as the run converts it: in a batch with its own crop,
  // fitted to its own frame.
  const shownCrop = shown && cropsFile(shown) ? (crops.cropOf(shown) ?? undefined) : undefined;
  const shownFrame = useFrameSize(records.length > 1 && shownCrop ? shown : undefined, shownPath);
  const editorArgs =
    shown && target
      ? editorArgsFor(shown, target, conversionSettings.args, {
          crop: shownCrop && fitCropToFrame(shownCrop, shownFrame),
          mixed: formats.length > 1,
          includeTimestamps: state.includeTimestamps,
        })
      : conversionSettings.args;
  const resultsOffered = resultActions(state);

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
    running,
    formats,
    groups,
    inputKey: key,
    compatible,
    conversionSettings,
    capabilities,
    cropsFile,
    crops,
    convert,
    save,
    openFolder,
    openLog,
    logError,
    startup,
    first,
    firstPath,
    firstKind,
    firstFits,
    shown,
    shownIndex,
    shownPath,
    editorKind,
    editorApplies,
    editorArgs,
    noOptions: records.length > 0 && offered.length === 0,
    showOutputPanel,
    layout,
    tracing,
    svgPreview,
    status: runStatus(state),
    resultsOffered,
    /** What the last run made of the shown record, for the editor's After side. */
    shownResults: resultsOffered.shown && results ? resultsOfRecord(results, memory.owners, shownIndex) : undefined,
    /** A layout that puts the controls under the log takes the edit buttons there too, unless the editor's own controls stand there. */
    actionsBelowLog: controlsBelowLog && !editorKind,
  };
}
