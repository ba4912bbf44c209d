// Where the results of the main window go: the location asked before converting, and the Save
// button afterwards. Results are always committed through the engine's free-name commit, which
// moves files on disk by path and never writes over an existing file or a source.
import type { TargetFormat } from '../catalogue/targetFormat';
import { commitResultsToOutput } from '../engine/outputs';
export { discardResultFiles } from '../engine/outputs';
import { saveOutputs, savesAsBundle } from '../engine/saveOutputs';
import type { BundleOutput } from './batch';
import { outputFilenameFor } from '../engine/outputNames';
import { joinPath, parentFolder, splitName } from '../paths/paths';
import { failureText } from '../engine/errors';
import type { ConversionResult } from '../engine/types';
import { dialog, path as shellPath } from '../shell/components';
import { textKey } from '../i18n/translate';

export const CHOOSE_FILE_TITLE = textKey('Choose where to save converted file');
export const CHOOSE_FOLDER_TITLE = textKey('Choose where to save converted files');
export const SAVE_FILE_TITLE = textKey('Save converted file');
export const SAVE_FOLDER_TITLE = textKey('Select folder to save converted files');
export const CHOOSE_BUNDLE_FOLDER_TITLE = textKey('Choose where to save the converted file and its resources');
export const SAVE_BUNDLE_FOLDER_TITLE = textKey('Select folder to save the converted file and its resources');
export const SAVE_BUNDLES_FOLDER_TITLE = textKey('Select folder to save converted files and their resources');
export const SAVE_FILE_FAILED = textKey('Error saving file. Please try again.');
export const FILES_NOT_SAVED = textKey('{value} files failed to save. Check the log for details.');

export interface LocationPreferences {
  useLastOpenedLocation: boolean;
  defaultExportLocation: string;
}

export async function defaultFolder(prefs: LocationPreferences, sourcePaths: readonly string[], lastSaveFolder: string | null): Promise<string> {
  if (prefs.useLastOpenedLocation && sourcePaths.length > 0) return parentFolder(sourcePaths[0]!);
  if (prefs.useLastOpenedLocation && lastSaveFolder) return lastSaveFolder;
  if (prefs.defaultExportLocation) return prefs.defaultExportLocation;
  return shellPath.documentDir();
}

const markdownTargets = new Set(['md', 'mmd', 'markdown']);

export interface ChosenLocation {
  outputPath: string;
  lastSaveFolder: string;
  lastSavedFile: string | null;
}

type Translate = (text: string) => string;

/**
 * Where a save dialog opens: the name in the folder, made here rather than asked of the shell
 * (the dialog itself takes the folder as the part before the last "/"); a name alone without one.
 */
function dialogPath(folder: string, name: string): string {
  return folder ? joinPath(folder, name) : name;
}

/** The save dialog's filter for a name's own extension (its case kept); none for a name without one. */
function extensionFilter(name: string): { name: string; extensions: string[] }[] {
  const ext = splitName(name).suffix.slice(1);
  return ext ? [{ name: ext.toUpperCase(), extensions: [ext] }] : [];
}

/** Asks where the outputs go: a file for one record, else a folder; null when cancelled. */
export async function chooseOutputLocation(
  names: readonly string[],
  target: TargetFormat,
  folder: string,
  tr: Translate,
): Promise<ChosenLocation | null> {
  // A document that comes with its media files needs a folder, even when it is one file.
  const yieldsBundle = names.some((name) => savesAsBundle({ name }, target));
  if (names.length === 1 && !markdownTargets.has(target) && !yieldsBundle) {
    const name = outputFilenameFor(names[0]!, target);
    const chosen = await dialog.save({
      title: tr(CHOOSE_FILE_TITLE),
      defaultPath: dialogPath(folder, name),
      filters: extensionFilter(name),
    });
    if (!chosen) return null;
    return { outputPath: chosen, lastSaveFolder: parentFolder(chosen), lastSavedFile: chosen };
  }
  const title = yieldsBundle ? CHOOSE_BUNDLE_FOLDER_TITLE : CHOOSE_FOLDER_TITLE;
  const chosen = await dialog.open({ title: tr(title), directory: true, multiple: false, defaultPath: folder });
  const picked = Array.isArray(chosen) ? chosen[0] : chosen;
  if (!picked) return null;
  return { outputPath: picked, lastSaveFolder: picked, lastSavedFile: null };
}

export interface SaveOutcome {
  saved: boolean;
  lastSaveFolder: string | null;
  lastSavedFile: string | null;
  results: ConversionResult[];
  /** The alert a failed save raises, with its values. */
  alert?: { text: string; values?: Record<string, number> };
}

/**
 * The Save button: one result through a save dialog, several into a chosen folder. The results
 * that belong to one of `bundles` are saved with their bundle as one unit, so that a document
 * keeps the names its links use; every other result goes under a free name.
 */
export async function saveResults(
  results: readonly ConversionResult[],
  folder: string,
  sourcePaths: readonly string[],
  log: (line: string) => void,
  tr: Translate,
  bundles: readonly BundleOutput[] = [],
): Promise<SaveOutcome | null> {
  const protectedPaths = sourcePaths;
  if (results.length === 1 && bundles.length === 0) {
    const result = results[0]!;
    const chosen = await dialog.save({
      title: tr(SAVE_FILE_TITLE),
      defaultPath: dialogPath(folder, result.filename),
      filters: extensionFilter(result.filename),
    });
    if (!chosen) return null;
    try {
      const saved = (await commitResultsToOutput(result, chosen, { protectedPaths })) as ConversionResult & { tempFilePath: string };
      log(`File saved successfully to: ${saved.tempFilePath}`);
      return { saved: true, lastSaveFolder: parentFolder(saved.tempFilePath), lastSavedFile: saved.tempFilePath, results: [saved] };
    } catch (error) {
      log(`Error saving ${result.filename}: ${failureText(error)}`);
      return { saved: false, lastSaveFolder: null, lastSavedFile: null, results: [result], alert: { text: SAVE_FILE_FAILED } };
    }
  }
  const chosen = await dialog.open({ title: tr(SAVE_FOLDER_TITLE), directory: true, multiple: false, defaultPath: folder });
  const picked = Array.isArray(chosen) ? chosen[0] : chosen;
  if (!picked) return null;
  let failed = 0;
  const members = new Set<ConversionResult>();
  for (const bundle of bundles) {
    for (const artifact of bundle.artifacts) members.add(artifact);
    try {
      const done = await saveOutputs({ kind: 'bundle', output: bundle }, picked);
      log(`Saved ${done.savedPaths.length} output files to: ${done.folder}`);
    } catch (error) {
      failed += bundle.artifacts.length;
      log(`Error saving ${bundle.filename}: ${failureText(error)}`);
    }
  }
  let savedFiles = 0;
  const kept: ConversionResult[] = [];
  for (const result of results) {
    if (members.has(result)) {
      kept.push(result);
      continue;
    }
    try {
      const saved = (await commitResultsToOutput(result, picked, { protectedPaths })) as ConversionResult & { tempFilePath: string };
      log(`Saved: ${saved.tempFilePath}`);
      kept.push(saved);
      savedFiles += 1;
    } catch (error) {
      failed += 1;
      log(`Error saving ${result.filename}: ${failureText(error)}`);
      kept.push(result);
    }
  }
  if (savedFiles > 0) log(`${savedFiles} files saved successfully to: ${picked}`);
  const outcome: SaveOutcome = { saved: failed === 0, lastSaveFolder: picked, lastSavedFile: null, results: kept };
  if (failed > 0) outcome.alert = { text: FILES_NOT_SAVED, values: { value: failed } };
  return outcome;
}

export interface BundlesSaved {
  /** Every bundle's files were written. */
  saved: boolean;
  /** The folder the one bundle went to (its own folder when its names were taken). */
  lastSaveFolder: string | null;
}

/** Saves each document with its media files into `folder`; a failure is logged and the rest go on. */
export async function saveBundles(
  bundles: readonly BundleOutput[],
  folder: string,
  log: (line: string) => void,
  failurePrefix = 'Could not auto-save all converted files',
): Promise<BundlesSaved> {
  let saved = true;
  let lastSaveFolder: string | null = null;
  for (const bundle of bundles) {
    try {
      const done = await saveOutputs({ kind: 'bundle', output: bundle }, folder);
      const n = done.savedPaths.length;
      log(`Saved ${n} output ${n === 1 ? 'file' : 'files'} to: ${done.folder}`);
      lastSaveFolder = done.folder;
    } catch (error) {
      saved = false;
      log(`${failurePrefix}: ${failureText(error)}`);
    }
  }
  return { saved, lastSaveFolder: bundles.length === 1 ? lastSaveFolder : null };
}

/** The Save button when every result is a document bundle: one folder for all of them. */
export async function saveBundlesWithDialog(
  bundles: readonly BundleOutput[],
  folder: string,
  log: (line: string) => void,
  tr: Translate,
): Promise<(BundlesSaved & { folder: string }) | null> {
  const title = bundles.length === 1 ? SAVE_BUNDLE_FOLDER_TITLE : SAVE_BUNDLES_FOLDER_TITLE;
  const chosen = await dialog.open({ title: tr(title), directory: true, multiple: false, defaultPath: folder });
  const picked = Array.isArray(chosen) ? chosen[0] : chosen;
  if (!picked) return null;
  const outcome = await saveBundles(bundles, picked, log, 'Error saving files');
  return { ...outcome, folder: picked, lastSaveFolder: outcome.lastSaveFolder ?? picked };
}
