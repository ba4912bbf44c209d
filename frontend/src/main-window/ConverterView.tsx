import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { everySourceHasPath } from '../planner/pathSearch';
import { inputKey } from '../catalogue/recommend';
import type { ActiveConversion } from '../engine/jobRunner';
import { failureText } from '../engine/errors';
import { useLogPublisher } from '../logWindow';
import { dialog, opener } from '../shell/components';
import { callCommand } from '../shell/commands';
import { insideShell, listen } from '../shell/invoke';
import { usePreferences } from '../shell/usePreferences';
import { useLanguage } from '../ThemeChanger';
import { textKey } from '../i18n/translate';
import { missingToolsForConversion } from '../tools/installedTools';
import { conversionLabel } from '../tools/text';
import { subtitleFormats } from '../catalogue/formats';
import { afterRun, convertDisabled, convertStep, FlowStore, isBusy, LARGE_FILE, locationStep, SUCCESS_MS, type AlertText } from './converterFlow';
import { FileDropZone } from './FileDropZone';
import { FormatPicker } from './FormatPicker';
import { buildFormatOptions, inputFormats, NO_COMPATIBLE, offeredValues } from './formatOptions';
import { getMaxInMemoryFileSizeMB, pathsToFiles, formatFileSize, type FileRecord } from './pathFiles';
import { useStartupJobs } from './useStartupJobs';
import { MissingToolsPrompt } from '../toolSetup/MissingToolsPrompt';
import type { BundleOutput } from './batch';
import { previewIsLarge } from '../preview/sizeGuards';
import { SelectionPreview, type PreviewHandle } from './SelectionPreview';
import { resultsOfRecord } from './finalOutput';
import { useConversionSettings } from './useConversionSettings';
import { TrimToolButton } from '../preview/trim/TrimTool';
import { editCapabilities, fileTypeOf } from '../conversionSettings/selection';
import { OutputPreviewPanel } from '../preview/OutputPreviewPanel';
import { svgPreviewApplies } from '../preview/outputPanel';
import { choosePreview } from '../preview/previewChoice';
import { useSvgLivePreview } from '../preview/useSvgLivePreview';
import { fileFormat } from '../planner/fileFormat';
import { useCropScope } from './useCropScope';
import { CropScopeQuestion } from './CropScopeQuestion';
import { CompareNavigation } from './CompareNavigation';
import { CropTool } from '../preview/crop/CropTool';
import { warmDocumentPreviews } from '../preview/document/pdfPoster';
import { beforeView } from '../preview/sideChoice';
import { shellReaders } from '../conversionSettings/sourceMetadata';
import { fitCropsToFrames, fitCropToFrame, readFrameSize } from './frameFit';
import { editorArgsFor } from './editorArgs';
import { useFrameSize } from './useFrameSize';
import { useLayoutFlag } from './useLayoutFlag';
import { resultActions, resultsLetGo } from './converterFlow';
import { letPreviewsGo, notStarted } from './runStart';
import { endStatus, runStatus } from './statusLine';
import { QuickSettingsStrip } from '../conversionSettings/QuickSettingsStrip';
import { shownCompressionKey } from '../conversionSettings/quickStrip';

const T = {
  bundleNotSaved: textKey('Conversion succeeded, but some files could not be saved. Use Save to choose another folder.'),
  outputFormat: textKey('Output format'),
  convert: textKey('Convert'),
  cancel: textKey('Cancel'),
  cancelConversion: textKey('Cancel conversion'),
  cancelling: textKey('Cancelling…'),
  save: textKey('Save'),
  saved: textKey('Saved'),
  openFolder: textKey('Open folder'),
  log: textKey('Log'),
  logFailed: textKey('Couldn’t open log.'),
  missingToolTitle: textKey('Missing Tool'),
  missingToolAsk: textKey(
    'This conversion requires {toolName}, which is not installed.\n\nWould you like to open the installation menu to install it?',
  ),
  requiredTool: textKey('required tool'),
  yes: textKey('Yes'),
  no: textKey('No'),
  timestamps: textKey('Include timestamps'),
  checkingTools: textKey('Checking local tools...'),
  verifyingTools: textKey("Verifying your system's conversion tools..."),
  setupFailed: textKey("Couldn't open setup."),
  tryAgain: textKey('Try again'),
  saveError: textKey('Error saving files. Please try again.'),
  folderError: textKey('Error opening folder. Please navigate to it manually.'),
  openSettings: textKey('Open conversion settings'),
  settingsFailed: textKey('Couldn’t open settings. Please try again.'),
  compare: textKey('Compare previews'),
  crop: textKey('Crop'),
  trim: textKey('Trim'),
  largeFile: textKey(
    'Large file ({formatFileSize}) - Conversion may take some time. After clicking {text}, leave the app running and it will continue in the background.',
  ),
};

// Targets that keep subtitle timing by themselves, so the check box has nothing to decide.
const TIMED_TARGETS = new Set(['srt', 'vtt', 'ass', 'ssa', 'sbv', 'txt', 'plain']);

// The engine and the saving code load when a conversion first needs them, after the first
// paint; `warmLater` fetches them once the first frame is out (a timer alone would run before
// that frame and delay it), so that Convert answers at once.
const loadBatch = () => import('./batch');
const loadSaving = () => import('./saving');
function warmLater() {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const warm = () => {
    timer = setTimeout(() => void Promise.all([loadBatch(), loadSaving()]).catch(() => undefined), 0);
  };
  const frame = requestAnimationFrame(warm);
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/** The converter screen of the main window. */
export function ConverterView() {
  const { t } = useLanguage();
  const prefs = usePreferences();
  const [flow] = useState(() => new FlowStore());
  const state = useSyncExternalStore(flow.subscribe, flow.get);
  const { dispatch } = flow;
  const limitBytesRef = useRef(100 * 1024 * 1024);
  limitBytesRef.current = prefs.values.max_in_memory_file_size_mb * 1024 * 1024;
  const conversion = useRef<ActiveConversion | null>(null);
  const preview = useRef<PreviewHandle>(null);
  const screen = useRef<HTMLDivElement>(null);
  const controlsBelowLog = useLayoutFlag(screen, '--converter-controls-below-log');
  // The documents of the last run that came with their media files, saved as units.
  const bundles = useRef<BundleOutput[]>([]);
  // The record each of the run's results came from: the editor shows the shown file's own.
  const resultRecords = useRef<number[]>([]);
  const { open: openLog, error: logError } = useLogPublisher(state.log);
  const startup = useStartupJobs();

  useEffect(warmLater, []);
  // The document previews' libraries load once the first frame is out, inside the program.
  useEffect(() => {
    const frame = requestAnimationFrame(() => insideShell() && warmDocumentPreviews());
    return () => cancelAnimationFrame(frame);
  }, []);
  // Closing the window's screen ends a conversion still running.
  useEffect(() => () => void conversion.current?.cancel().catch(() => undefined), []);

  const log = useCallback((line: string) => dispatch({ type: 'log', line }), [dispatch]);
  const accept = useCallback(
    (records: FileRecord[], paths?: string[]) => dispatch({ type: 'select', records, paths, limitBytes: limitBytesRef.current }),
    [dispatch],
  );

  // Files the native side hands over (an "open with" or a later launch).
  useEffect(() => {
    if (!insideShell()) return undefined;
    let gone = false;
    const take = async () => {
      const paths = await callCommand('take_open_files');
      if (gone || !Array.isArray(paths) || paths.length === 0) return;
      const records = await pathsToFiles(paths, await getMaxInMemoryFileSizeMB());
      if (!gone) accept(records, paths);
    };
    const report = (error: unknown) => console.error('Could not take the handed-over files:', error);
    let stop: (() => void) | null = null;
    listen('main://open-files', () => void take().catch(report)).then((unlisten) => (gone ? unlisten() : (stop = unlisten)), report);
    void take().catch(report);
    return () => {
      gone = true;
      stop?.();
    };
  }, [accept]);

  const { records, paths, target, results, saved, phase } = state;
  // Results let go of unsaved can never be saved: their temporary files go now, not when the
  // window closes.
  const heldResults = useRef(results);
  useEffect(() => {
    const gone = resultsLetGo(heldResults.current, results);
    heldResults.current = results;
    if (gone.length > 0) void loadSaving().then(({ discardResultFiles }) => discardResultFiles(gone));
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
  const showAlert = (alert: AlertText) => window.alert(t(alert.text, alert.values));
  const locationPrefs = () => ({
    useLastOpenedLocation: prefs.values.use_last_opened_location,
    defaultExportLocation: prefs.values.default_export_location,
  });

  // A failure before the run took the conversion (a module that would not load, a dialog that
  // failed oddly) is said in the status line; once the run stands, the run reports its own.
  const convert = () =>
    attemptConvert().catch((error: unknown) => {
      log(`Batch conversion error: ${failureText(error)}`);
      dispatch({ type: 'status', status: notStarted(t(failureText(error))) });
    });

  const attemptConvert = async () => {
    const step = convertStep(flow.get(), { compatible, insideShell: insideShell() });
    if (step.kind === 'cancel') {
      dispatch({ type: 'cancelRequested' });
      await conversion.current?.cancel().catch((error: unknown) => log(`Could not stop conversion: ${failureText(error)}`));
      return;
    }
    // A crop of one file of a batch settles where it applies first; the answer resumes the click.
    if (!crops.request({ kind: 'convert' })) return;
    if (step.kind === 'alert') {
      // Said in the status line as well, so that it stays in view once the alert is closed.
      dispatch({ type: 'status', status: step.alert });
      return showAlert(step.alert);
    }
    if (step.kind === 'checkTools') {
      try {
        const needed = await missingToolsForConversion(formats, target!);
        if (needed.length > 0) return dispatch({ type: 'askTools', tools: needed });
      } catch (error) {
        console.warn('Could not check the tools of this conversion:', error);
      }
    }
    dispatch({ type: 'toolCheckPassed' });
    const chosenTarget = target!;
    let outputPath: string | undefined;
    const location = locationStep(records, {
      autoSave: prefs.values.auto_save_on_convert,
      limitBytes: prefs.values.max_in_memory_file_size_mb * 1024 * 1024,
      insideShell: insideShell(),
    });
    if (location.ask) {
      if (location.explain) log('Large file detected - choosing save location before conversion to avoid creating large temporary files');
      try {
        const { chooseOutputLocation, defaultFolder } = await loadSaving();
        const folder = await defaultFolder(locationPrefs(), paths, flow.get().lastSaveFolder);
        const chosen = await chooseOutputLocation(
          records.map((r) => r.name),
          chosenTarget,
          folder,
          t,
        );
        if (!chosen) return;
        outputPath = chosen.outputPath;
        dispatch({ type: 'locationChosen', lastSaveFolder: chosen.lastSaveFolder, lastSavedFile: chosen.lastSavedFile });
      } catch (error) {
        console.error('Could not choose the output location:', error);
      }
    }
    // The editor's live preview and the SVG tracing hold the window's conversion slot while
    // they render; each gets a bounded wait, so that one that never lets go cannot stall the run.
    await letPreviewsGo(
      [
        { name: 'live', stop: () => preview.current?.stop() },
        { name: 'SVG', stop: svgPreview.stop },
      ],
      { log },
    );
    const frozenCrops = crops.cropsForRun();
    dispatch({ type: 'runStarted' });
    try {
      // A box given to the whole batch is fitted to each file's own frame.
      const fileCrops = await fitCropsToFrames(frozenCrops, (index) =>
        readFrameSize(records[index]!, records[index]!.originalPath ?? paths[index], shellReaders.customPath),
      );
      // Cancel pressed while the frames were read: no conversion has begun yet.
      if (flow.get().phase === 'cancelling') return log('Conversion cancelled');
      const { runConversionBatch } = await loadBatch();
      const outcome = await runConversionBatch({
        records,
        sourcePaths: paths,
        target: chosenTarget,
        args: conversionSettings.args,
        crops: fileCrops,
        includeSubtitleTimestamps: flow.get().includeTimestamps,
        outputPath,
        concurrency: prefs.values.max_concurrent_tasks,
        log,
        onProgress: (percent) => dispatch({ type: 'progress', percent }),
        onStart: (made) => (conversion.current = made),
      });
      if ('notStarted' in outcome) return dispatch({ type: 'status', status: notStarted(t(outcome.notStarted)) });
      dispatch({
        type: 'status',
        status: endStatus({ names: records.map((r) => r.name), target: chosenTarget, failed: outcome.failed, cancelled: outcome.cancelled }),
      });
      if (outcome.cancelled) return;
      bundles.current = outcome.bundles;
      resultRecords.current = outcome.owners;
      let bundlesSaved = true;
      if (outputPath && outcome.bundles.length > 0) {
        const { saveBundles } = await loadSaving();
        const stored = await saveBundles(outcome.bundles, outputPath, log);
        bundlesSaved = stored.saved;
        if (stored.lastSaveFolder) dispatch({ type: 'locationChosen', lastSaveFolder: stored.lastSaveFolder, lastSavedFile: null });
      }
      if (outcome.results.length > 0) {
        dispatch({ type: 'runSucceeded', results: outcome.results, saved: !!outputPath && bundlesSaved });
        setTimeout(() => dispatch({ type: 'successShown' }), SUCCESS_MS);
      }
      if (outputPath && !bundlesSaved) window.alert(t(T.bundleNotSaved));
      const next = afterRun(outcome, flow.get().log);
      if (next.kind === 'promptTools') dispatch({ type: 'askTools', tools: next.tools });
      else if (next.kind === 'askSetup') {
        const answer = await dialog
          .message(t(T.missingToolAsk, { toolName: t(T.requiredTool) }), {
            title: t(T.missingToolTitle),
            kind: 'warning',
            buttons: [t(T.yes), t(T.no)],
          })
          .catch(() => null);
        if (answer === 0) startup.openSetup(false);
      } else if (next.kind === 'alert') showAlert(next.alert);
    } catch (error) {
      log(`Batch conversion error: ${failureText(error)}`);
    } finally {
      conversion.current = null;
      dispatch({ type: 'runEnded' });
    }
  };

  const save = async () => {
    if (!results) return;
    try {
      const { defaultFolder, saveResults, saveBundlesWithDialog } = await loadSaving();
      const folder = await defaultFolder(locationPrefs(), paths, state.lastSaveFolder);
      const members = new Set(bundles.current.flatMap((bundle) => bundle.artifacts));
      if (members.size > 0 && results.every((result) => members.has(result))) {
        const stored = await saveBundlesWithDialog(bundles.current, folder, log, t);
        if (!stored) return;
        dispatch({ type: 'savedResults', results, lastSaveFolder: stored.lastSaveFolder, lastSavedFile: null, saved: stored.saved });
        if (!stored.saved) window.alert(t(T.saveError));
        return;
      }
      const outcome = await saveResults(results, folder, paths, log, t);
      if (!outcome) return;
      dispatch({
        type: 'savedResults',
        results: outcome.results,
        lastSaveFolder: outcome.lastSaveFolder,
        lastSavedFile: outcome.lastSavedFile,
        saved: outcome.saved,
      });
      if (outcome.alert) showAlert(outcome.alert);
    } catch (error) {
      log(`Error saving files: ${failureText(error)}`);
      window.alert(t(T.saveError));
    }
  };

  const openFolder = async () => {
    const { lastSaveFolder, lastSavedFile } = state;
    const shown = lastSavedFile ?? lastSaveFolder;
    if (!shown) return;
    try {
      await opener.revealItemInDir(shown);
      log(`Opened folder: ${lastSaveFolder ?? shown}`);
    } catch (error) {
      log(`Error opening folder: ${failureText(error)}`);
      window.alert(t(T.folderError));
    }
  };

  const first = records[0];
  const firstPath = first?.originalPath ?? paths[0];
  const firstKind = fileTypeOf(formats[0]);
  // The editor's view of a record: a kind it has views for, and a path to show the file from.
  // One record shows it; in compare mode it shows the selected record of a batch.
  const editorKindAt = (index: number) => {
    const record = records[index];
    if (!record || !(record.originalPath ?? paths[index])) return null;
    const format = fileFormat(record);
    const kind = fileTypeOf(format);
    if (kind === 'video' || kind === 'audio' || kind === 'image') return kind;
    return beforeView(format) === 'document' ? ('document' as const) : null;
  };
  const previewKind = records.length === 1 ? editorKindAt(0) : null;
  const { view } = crops;
  const shownIndex = view.compare ? Math.min(view.selected, Math.max(0, records.length - 1)) : 0;
  const shown = records[shownIndex];
  const shownPath = shown?.originalPath ?? paths[shownIndex];
  const editorKind = previewKind ?? (view.compare ? editorKindAt(shownIndex) : null);
  const firstFits = !!first && (first.size ?? Number.POSITIVE_INFINITY) <= limitBytesRef.current;
  const showCrop = firstFits && capabilities.canCrop && !!target && !editorKind;
  const showCompare = records.length > 1 && !view.compare && !!editorKindAt(0);
  const noOptions = records.length > 0 && offered.length === 0;
  // The editor shows what it can; one record it cannot show gets the simpler output side.
  const showOutputPanel = records.length === 1 && !previewKind;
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
    limitBytes: limitBytesRef.current,
  });
  const svgPreview = useSvgLivePreview(
    tracing && first ? { file: first, path: first.originalPath, args: conversionSettings.args } : null,
    JSON.stringify([first?.name, first?.originalPath, target, conversionSettings.args]),
  );
  const missing = state.missingTools;
  const status = runStatus(state);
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
  const editorApplies = !!editorKindAt(0);
  const showTrim =
    !editorKind && firstFits && capabilities.canTrim && (firstKind === 'video' || firstKind === 'audio') && (editorApplies || !!firstPath);
  // A layout that puts the controls under the log takes these buttons there too, unless the
  // editor's own controls stand there.
  const actionsBelowLog = controlsBelowLog && !editorKind;
  const editActions = (showCrop || showCompare || showTrim) && (
    <div className="converter-edit-actions flex flex-wrap gap-2">
      {showCompare && (
        <button
          type="button"
          className="btn btn-xs"
          disabled={running || !target}
          onClick={() => crops.request({ kind: 'mode', mode: null, compare: true })}
        >
          {t(T.compare)}
        </button>
      )}
      {showCrop && (
        <button
          type="button"
          className="btn btn-xs"
          title={t(T.crop)}
          aria-label={t(T.crop)}
          disabled={running}
          onClick={() => crops.request({ kind: 'mode', mode: 'crop', compare: editorApplies ? true : undefined })}
        >
          {t(T.crop)}
        </button>
      )}
      {showTrim &&
        (editorApplies ? (
          <button
            type="button"
            className="btn btn-xs"
            title={t(T.trim)}
            aria-label={t(T.trim)}
            disabled={running}
            onClick={() => crops.request({ kind: 'mode', mode: 'trim', compare: true })}
          >
            {t(T.trim)}
          </button>
        ) : (
          <TrimToolButton
            kind={firstKind === 'video' ? 'video' : 'audio'}
            path={firstPath!}
            args={conversionSettings.args}
            limitBytes={limitBytesRef.current}
            disabled={running}
            onTrim={conversionSettings.applyTrim}
          />
        ))}
    </div>
  );

  return (
    <div
      ref={screen}
      className="relative flex h-dvh flex-col gap-2 overflow-hidden bg-base-100 p-3 text-base-content"
      data-screen="App"
      {...layout.attributes}
      // The editor is mounted for the kinds it has views for.
      data-portable-preview={String(!!editorKind)}
    >
      {first && (first.size ?? 0) > LARGE_FILE && (
        <div role="status" className="alert alert-warning py-1 text-xs">
          {t(T.largeFile, { formatFileSize: formatFileSize(first.size), text: t(T.convert) })}
        </div>
      )}
      <FileDropZone records={records} disabled={running} compact={!!editorKind || showOutputPanel} onFilesSelected={accept} onRemove={removeRecord} />
      {!actionsBelowLog && editActions}
      {view.compare && shown && editorKind && (
        <CompareNavigation
          index={shownIndex}
          count={records.length}
          name={shown.name}
          disabled={running}
          onBack={() => crops.request({ kind: 'back' })}
          onSelect={(index) => crops.request({ kind: 'select', index })}
        />
      )}
      {showOutputPanel && (
        <OutputPreviewPanel
          target={target ?? undefined}
          record={first}
          crop={conversionSettings.crop}
          limitBytes={limitBytesRef.current}
          svg={tracing ? svgPreview.svg : null}
          svgError={tracing ? svgPreview.error : null}
          svgLoading={tracing && svgPreview.loading}
        />
      )}
      {editorKind && shown && shownPath && (
        <SelectionPreview
          handle={preview}
          file={shown}
          target={target ?? undefined}
          source={fileFormat(shown)}
          args={editorArgs}
          sharedArgs={conversionSettings.args}
          large={previewIsLarge(undefined, shown.size, limitBytesRef.current)}
          limitBytes={limitBytesRef.current}
          onArgs={conversionSettings.replaceArgs}
          path={shownPath}
          kind={editorKind}
          canCrop={cropsFile(shown)}
          canTrim={capabilities.canTrim}
          disabled={running}
          crop={crops.cropOf(shown)}
          trim={conversionSettings.trim}
          onCrop={(crop) => crops.setCrop(shown, crop)}
          onTrim={conversionSettings.applyTrim}
          mode={view.mode}
          onMode={(mode) => crops.request({ kind: 'mode', mode })}
          index={shownIndex}
          onRemove={removeRecord}
          media={conversionSettings.medias[shownIndex]}
          finalOutput={resultsOffered.shown && results ? resultsOfRecord(results, resultRecords.current, shownIndex) : undefined}
        />
      )}
      {view.mode === 'crop' && !editorKind && first && firstFits && (
        <CropTool
          file={first}
          path={firstPath}
          kind={firstKind === 'video' ? 'video' : 'image'}
          gif={formats[0] === 'gif'}
          crop={crops.cropOf(first)}
          onCrop={(crop) => crops.setCrop(first, crop)}
          onClose={() => crops.request({ kind: 'mode', mode: null })}
        />
      )}
      {crops.scope.question && <CropScopeQuestion filename={crops.scope.question.record.name} onAnswer={crops.answer} />}
      {noOptions && <p className="text-xs text-error">{t(NO_COMPATIBLE)}</p>}
      <div className="flex items-end gap-2">
        <label className="flex w-40 flex-col gap-1 text-xs">
          <span>{t(T.outputFormat)}</span>
          <FormatPicker
            groups={groups}
            value={target}
            mixed={formats.length > 1}
            disabled={running}
            onChange={(format) => dispatch({ type: 'pick', format, inputKey: key })}
          />
        </label>
        <button
          type="button"
          className={`btn btn-sm flex-1 ${state.success ? 'btn-success' : 'btn-primary'}`}
          disabled={convertDisabled(state, compatible)}
          aria-label={running ? t(T.cancelConversion) : undefined}
          title={running ? t(T.cancelConversion) : undefined}
          onClick={() => void convert()}
        >
          {phase === 'cancelling' ? t(T.cancelling) : running ? t(T.cancel) : state.success ? '✓' : `${t(T.convert)} →`}
        </button>
        {insideShell() && (
          <button
            type="button"
            className="btn btn-square btn-sm"
            title={t(T.openSettings)}
            aria-label={t(T.openSettings)}
            onClick={() => void conversionSettings.openSettings()}
          >
            ⚙
          </button>
        )}
      </div>
      <QuickSettingsStrip
        inputFormats={formats}
        outputFormat={target ?? undefined}
        fileType={firstKind}
        settings={conversionSettings.editor.settings}
        argsString={conversionSettings.editor.argsString}
        visibleCompressionControl={
          editorKind && shown && view.mode === null ? shownCompressionKey(target ?? undefined, fileFormat(shown), conversionSettings.args) : undefined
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
      {resultsOffered.shown && (
        <div className="flex gap-2">
          <button type="button" className="btn btn-sm flex-1" disabled={saved} onClick={() => void save()}>
            {saved ? t(T.saved) : t(T.save)}
          </button>
          {resultsOffered.openFolder && (
            <button type="button" className="btn btn-sm flex-1" onClick={() => void openFolder()}>
              {t(T.openFolder)}
            </button>
          )}
        </div>
      )}
      {missing && target && (
        <MissingToolsPrompt
          conversion={conversionLabel(formats, target)}
          tools={missing}
          openSetup={() => startup.openSetup(false)}
          onAnswer={(answer) => {
            if (answer === 'cancelled') return dispatch({ type: 'closeTools' });
            dispatch({ type: answer === 'skipped' ? 'tryAnyway' : 'closeTools' });
            void convert();
          }}
        />
      )}
      {status && (
        <p data-testid="run-status" role="status" className="text-sm break-words">
          {t(status.text, status.values)}
        </p>
      )}
      <div className="flex min-w-0 items-center gap-2">
        <button type="button" className="btn btn-ghost btn-xs shrink-0" onClick={() => void openLog(t(T.log))}>
          {t(T.log)}
        </button>
        <p
          data-testid="log-line"
          dir="ltr"
          className="min-w-0 flex-1 cursor-pointer truncate font-mono text-xs opacity-70"
          title={t(T.log)}
          onClick={() => void openLog(t(T.log))}
        >
          {state.log.split('\n').filter(Boolean).pop() ?? '\u00a0'}
        </p>
      </div>
      {actionsBelowLog && editActions}
      {logError && <p className="text-xs text-error">{t(T.logFailed)}</p>}
      {conversionSettings.settingsError && <p className="text-xs text-error">{t(T.settingsFailed)}</p>}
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
    </div>
  );
}
