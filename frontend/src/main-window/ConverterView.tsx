import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { everySourceHasPath } from '../planner/pathSearch';
import { inputKey, pickInitialTarget, type TargetChoice } from '../catalogue/recommend';
import type { ActiveConversion } from '../engine/jobRunner';
import { failureText } from '../engine/errors';
import type { ConversionResult } from '../engine/types';
import { useLogPublisher } from '../logWindow';
import { opener } from '../shell/components';
import { callCommand } from '../shell/commands';
import { insideShell, listen } from '../shell/invoke';
import { usePreferences } from '../shell/usePreferences';
import { useLanguage } from '../ThemeChanger';
import { textKey } from '../i18n/translate';
import { missingToolsForConversion } from '../tools/installedTools';
import { toolDisplayNames, type KnownTool } from '../tools/toolIds';
import { conversionLabel } from '../tools/text';
import { runConversionBatch } from './batch';
import { FileDropZone } from './FileDropZone';
import { FormatPicker } from './FormatPicker';
import { buildFormatOptions, inputFormats, NO_COMPATIBLE, offeredValues } from './formatOptions';
import { selectionKey } from './intake';
import { formatFileSize, getMaxInMemoryFileSizeMB, pathsToFiles, type FileRecord } from './pathFiles';
import { chooseOutputLocation, defaultFolder, saveResults } from './saving';
import { extractToolError } from './toolError';
import { useStartupJobs } from './useStartupJobs';
import { dialog } from '../shell/components';
import { subtitleFormats } from '../catalogue/formats';

const T = {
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
  noFiles: textKey('Please select files first.'),
  noTarget: textKey('Please select an output format and then click convert'),
  someFailed: textKey('Some files failed to convert. Check the log for details.'),
  failedWith: textKey('Conversion failed:\n\n{cmdError}\n\nCheck the log for full details.'),
  missingToolTitle: textKey('Missing Tool'),
  missingToolAsk: textKey('This conversion requires {toolName}, which is not installed.\n\nWould you like to open the installation menu to install it?'),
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
  needs: textKey('{conversion} needs {programs}'),
  tryAnyway: textKey('Try anyway'),
  openSetup: textKey('Open setup'),
  largeFile: textKey('Large file ({formatFileSize}) - Conversion may take some time. After clicking {text}, leave the app running and it will continue in the background.'),
};

const LARGE_FILE = 20 * 1024 * 1024 * 1024;
// Targets that keep subtitle timing by themselves, so the check box has nothing to decide.
const TIMED_TARGETS = new Set(['srt', 'vtt', 'ass', 'ssa', 'sbv', 'txt', 'plain']);

interface Selection {
  records: FileRecord[];
  paths: string[];
}

/** The converter screen of the main window. */
export function ConverterView() {
  const { t } = useLanguage();
  const prefs = usePreferences();
  const [selection, setSelection] = useState<Selection>({ records: [], paths: [] });
  const [target, setTarget] = useState<string | null>(null);
  const [choice, setChoice] = useState<TargetChoice | null>(null);
  const [running, setRunning] = useState(false);
  const [cancelling, setCancelling] = useState(false);
  const [progress, setProgress] = useState(0);
  const [results, setResults] = useState<ConversionResult[] | null>(null);
  const [saved, setSaved] = useState(false);
  const [success, setSuccess] = useState(false);
  const [lastSaveFolder, setLastSaveFolder] = useState<string | null>(null);
  const [lastSavedFile, setLastSavedFile] = useState<string | null>(null);
  const [logText, setLogText] = useState('');
  const [missing, setMissing] = useState<KnownTool[] | null>(null);
  const logRef = useRef<HTMLParagraphElement>(null);
  const lastKey = useRef<string | null>(null);
  const limitBytesRef = useRef(100 * 1024 * 1024);
  limitBytesRef.current = prefs.values.max_in_memory_file_size_mb * 1024 * 1024;
  const runningRef = useRef(false);
  const conversion = useRef<ActiveConversion | null>(null);
  const skipToolCheck = useRef(false);
  const { open: openLog, error: logError } = useLogPublisher(logText);
  const startup = useStartupJobs();

  // Closing the window's screen ends a conversion still running.
  useEffect(() => () => void conversion.current?.cancel().catch(() => undefined), []);

  const [timestamps, setTimestamps] = useState(true);
  // The whole log, for the failure alert that reads it right after a run.
  const fullLog = useRef('');
  const log = useCallback((line: string) => {
    fullLog.current += `\n${line}`;
    setLogText(fullLog.current);
  }, []);

  const accept = useCallback(
    (records: FileRecord[], paths?: string[]) => {
      if (runningRef.current) return;
      if (records.length === 0) lastKey.current = null;
      else {
        const key = selectionKey(records, paths);
        if (key === lastKey.current) return;
        lastKey.current = key;
      }
      const lines: string[] = [];
      if (paths && paths.length > 0) lines.push(`Original file paths: ${paths.join(', ')}`);
      records.forEach((r, i) => lines.push(`File ${i + 1}: ${r.name} (${formatFileSize(r.size ?? 0)})`));
      const first = records[0];
      if (first && (first.size ?? 0) > LARGE_FILE) lines.push(`Warning: Large file detected (${formatFileSize(first.size)}). Preview disabled to save memory.`);
      else if (first && (first.pathBacked || (first.size ?? 0) > limitBytesRef.current)) lines.push(`Preview disabled for large file (${formatFileSize(first.size)}) to save memory.`);
      lines.forEach((line) => log(line));
      setSelection({ records, paths: paths ?? [] });
      setResults(null);
      setSaved(false);
      setProgress(0);
      setLastSaveFolder(null);
      setLastSavedFile(null);
    },
    [log],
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
    listen('main://open-files', () => void take().catch(report)).then(
      (unlisten) => (gone ? unlisten() : (stop = unlisten)),
      report,
    );
    void take().catch(report);
    return () => {
      gone = true;
      stop?.();
    };
  }, [accept]);

  const { records, paths } = selection;
  const formats = useMemo(() => inputFormats(records.map((r) => r.name)), [records]);
  const groups = useMemo(() => buildFormatOptions(records.map((r) => r.name)), [records]);
  const offered = useMemo(() => offeredValues(groups), [groups]);
  const key = inputKey(formats);

  // A rebuilt list keeps a remembered choice still offered, else starts on the top target.
  useEffect(() => {
    if (records.length === 0) return;
    const remembered = choice && (choice.inputKey === '' || choice.inputKey === key) ? choice : null;
    setTarget(pickInitialTarget(formats, offered, { choice: remembered }));
    if (remembered && remembered.inputKey === '') setChoice({ format: remembered.format, inputKey: key });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [groups]);

  useEffect(() => {
    const line = logRef.current;
    if (line) line.scrollLeft = line.scrollWidth;
  }, [logText]);

  useEffect(() => {
    callCommand('publish_update_activity', { busy: running || (results !== null && !saved) }).catch((error: unknown) =>
      console.warn('Could not report activity:', error),
    );
  }, [running, results, saved]);

  const compatible = !!target && everySourceHasPath(formats, target);

  const convert = async () => {
    if (running) {
      setCancelling(true);
      await conversion.current?.cancel().catch((error: unknown) => log(`Could not stop conversion: ${failureText(error)}`));
      return;
    }
    if (records.length === 0) return window.alert(t(T.noFiles));
    if (!target) return window.alert(t(T.noTarget));
    if (!compatible) return window.alert(t(NO_COMPATIBLE));
    if (!skipToolCheck.current && insideShell()) {
      try {
        const needed = await missingToolsForConversion(formats, target);
        if (needed.length > 0) return setMissing(needed);
      } catch (error) {
        console.warn('Could not check the tools of this conversion:', error);
      }
    }
    skipToolCheck.current = false;
    let outputPath: string | undefined;
    const limitBytes = prefs.values.max_in_memory_file_size_mb * 1024 * 1024;
    const large = records.some((r) => r.pathBacked || (r.size ?? 0) > limitBytes);
    if (insideShell() && (prefs.values.auto_save_on_convert || large)) {
      if (!prefs.values.auto_save_on_convert) log('Large file detected - choosing save location before conversion to avoid creating large temporary files');
      try {
        const folder = await defaultFolder(
          { useLastOpenedLocation: prefs.values.use_last_opened_location, defaultExportLocation: prefs.values.default_export_location },
          paths,
          lastSaveFolder,
        );
        const chosen = await chooseOutputLocation(records.map((r) => r.name), target, folder, t);
        if (!chosen) return;
        outputPath = chosen.outputPath;
        setLastSaveFolder(chosen.lastSaveFolder);
        setLastSavedFile(chosen.lastSavedFile);
      } catch (error) {
        console.error('Could not choose the output location:', error);
      }
    }
    runningRef.current = true;
    setRunning(true);
    setResults(null);
    setSaved(false);
    setProgress(0);
    try {
      const outcome = await runConversionBatch({
        records,
        sourcePaths: paths,
        target,
        args: [],
        includeSubtitleTimestamps: timestamps,
        outputPath,
        concurrency: prefs.values.max_concurrent_tasks,
        log,
        onProgress: setProgress,
        onStart: (made) => (conversion.current = made),
      });
      if (!outcome || outcome.cancelled) return;
      if (outcome.results.length > 0) {
        setResults(outcome.results);
        setSaved(!!outputPath);
        setSuccess(true);
        setTimeout(() => setSuccess(false), 1000);
      }
      const known = outcome.missingTools.flatMap((m) => (m.tool ? [m.tool as KnownTool] : []));
      if (known.length > 0) setMissing([...new Set(known)]);
      else if (outcome.missingTools.length > 0) {
        const answer = await dialog
          .message(t(T.missingToolAsk, { toolName: t(T.requiredTool) }), { title: t(T.missingToolTitle), kind: 'warning', buttons: [t(T.yes), t(T.no)] })
          .catch(() => null);
        if (answer === 0) startup.openSetup(false);
      } else if (outcome.failed > 0) {
        const cmdError = extractToolError(fullLog.current);
        window.alert(cmdError ? t(T.failedWith, { cmdError }) : t(T.someFailed));
      }
    } finally {
      conversion.current = null;
      runningRef.current = false;
      setRunning(false);
      setCancelling(false);
    }
  };

  const save = async () => {
    if (!results) return;
    try {
      const folder = await defaultFolder(
        { useLastOpenedLocation: prefs.values.use_last_opened_location, defaultExportLocation: prefs.values.default_export_location },
        paths,
        lastSaveFolder,
      );
      const outcome = await saveResults(results, folder, paths, log, t);
      if (!outcome) return;
      setResults(outcome.results);
      setLastSaveFolder(outcome.lastSaveFolder);
      setLastSavedFile(outcome.lastSavedFile);
      setSaved(outcome.saved);
    } catch (error) {
      log(`Error saving files: ${failureText(error)}`);
      window.alert(t(T.saveError));
    }
  };

  const openFolder = async () => {
    const target = lastSavedFile ?? lastSaveFolder;
    if (!target) return;
    try {
      await opener.revealItemInDir(target);
      log(`Opened folder: ${lastSaveFolder ?? target}`);
    } catch (error) {
      log(`Error opening folder: ${failureText(error)}`);
      window.alert(t(T.folderError));
    }
  };

  const first = records[0];
  const noOptions = records.length > 0 && offered.length === 0;

  return (
    <div className="relative flex h-dvh flex-col gap-2 overflow-hidden bg-base-100 p-3 text-base-content" data-screen="App">
      {first && (first.size ?? 0) > LARGE_FILE && (
        <div role="status" className="alert alert-warning py-1 text-xs">
          {t(T.largeFile, { formatFileSize: formatFileSize(first.size), text: t(T.convert) })}
        </div>
      )}
      <FileDropZone
        records={records}
        disabled={running}
        onFilesSelected={accept}
        onRemove={(index) => accept(records.filter((_, i) => i !== index), paths.filter((_, i) => i !== index))}
      />
      {noOptions && <p className="text-xs text-error">{t(NO_COMPATIBLE)}</p>}
      <div className="flex items-end gap-2">
        <label className="flex w-40 flex-col gap-1 text-xs">
          <span>{t(T.outputFormat)}</span>
          <FormatPicker
            groups={groups}
            value={target}
            mixed={formats.length > 1}
            disabled={running}
            onChange={(value) => {
              setTarget(value);
              setChoice({ format: value, inputKey: records.length > 0 ? key : '' });
              setResults(null);
              setLastSaveFolder(null);
              setLastSavedFile(null);
            }}
          />
        </label>
        <button
          type="button"
          className={`btn btn-sm flex-1 ${success ? 'btn-success' : 'btn-primary'}`}
          disabled={cancelling || (!running && records.length > 0 && !compatible)}
          aria-label={running ? t(T.cancelConversion) : undefined}
          title={running ? t(T.cancelConversion) : undefined}
          onClick={() => void convert()}
        >
          {cancelling ? t(T.cancelling) : running ? t(T.cancel) : success ? '✓' : `${t(T.convert)} →`}
        </button>
      </div>
      {target && !TIMED_TARGETS.has(target) && formats.some((f) => subtitleFormats.includes(f)) && (
        <label className="flex items-center gap-2 text-xs">
          <input type="checkbox" className="checkbox checkbox-xs" checked={timestamps} onChange={(event) => setTimestamps(event.target.checked)} />
          {t(T.timestamps)}
        </label>
      )}
      {running && <progress className="progress progress-primary w-full" value={progress} max={100} />}
      {results && (
        <div className="flex gap-2">
          <button type="button" className="btn btn-sm flex-1" disabled={saved} onClick={() => void save()}>
            {saved ? t(T.saved) : t(T.save)}
          </button>
          {saved && (lastSaveFolder || lastSavedFile) && (
            <button type="button" className="btn btn-sm flex-1" onClick={() => void openFolder()}>
              {t(T.openFolder)}
            </button>
          )}
        </div>
      )}
      {missing && target && (
        <div role="dialog" className="rounded-box border border-warning p-2 text-sm">
          <p className="font-semibold">
            {t(T.needs, { conversion: conversionLabel(formats, target), programs: missing.map((tool) => toolDisplayNames[tool] ?? tool).join(' + ') })}
          </p>
          <div className="mt-2 flex gap-2">
            <button type="button" className="btn btn-xs" onClick={() => setMissing(null)}>{t(T.cancel)}</button>
            <button
              type="button"
              className="btn btn-xs"
              onClick={() => {
                setMissing(null);
                skipToolCheck.current = true;
                void convert();
              }}
            >
              {t(T.tryAnyway)}
            </button>
            <button
              type="button"
              className="btn btn-xs"
              onClick={() => startup.openSetup(false)}
            >
              {t(T.openSetup)}
            </button>
          </div>
        </div>
      )}
      <p
        ref={logRef}
        data-testid="log-line"
        className="cursor-pointer overflow-hidden whitespace-nowrap font-mono text-xs opacity-70"
        title={t(T.log)}
        onClick={() => void openLog(t(T.log))}
      >
        {logText.split('\n').filter(Boolean).pop() ?? '\u00a0'}
      </p>
      {logError && <p className="text-xs text-error">{t(T.logFailed)}</p>}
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
