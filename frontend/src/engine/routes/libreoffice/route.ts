// The LibreOffice route: a headless run with a private profile (kept by the program, lent to one
// run at a time) and a throwaway output folder, whose result is then committed into the
// converter-owned output file.
import { textKey } from '../../../i18n/translate';
import { baseName, joinPath } from '../../../paths/paths';
import { fs, os, path as shellPath } from '../../../shell/components';
import { type Unlisten } from '../../../shell/invoke';
import { EngineError, SILENT_FAILURE, failureText, isCancellation } from '../../errors';
import { invokeForConversion, throwIfConversionCancelled } from '../../jobRunner';
import { outputFilenameFor } from '../../outputNames';
import { passwordRefusal } from '../../pdf/passwordRefusal';
import { cleanupTemporaryPaths, sourceOnDisk, writeOwnedTempFile } from '../../tempFiles';
import { type FileResult, type RouteContext } from '../../types';
import { literalPathArg, manualToolPath } from '../../toolLocation';
import { expectedOutputPath, exportFilterName, libreOfficeArgs, libreOfficeProfileUrl } from './args';
import { borrowProfile, returnProfile } from './profiles';
import { followToolLog } from '../../toolLog';

export const LIBREOFFICE_REQUIRED = textKey(
  'LibreOffice is required for this conversion but isn’t installed. Install it with your system’s package manager; “Set up Vextrel” shows how.',
);
export const LIBREOFFICE_FAILED = textKey('LibreOffice conversion failed: {message}');
export const LIBREOFFICE_UNREADABLE = textKey(
  'LibreOffice could not open {name}: the file is damaged, or it is not the kind of document its name says.',
);
// Text targets where a document without text rightly gives an empty file.
const MAY_BE_EMPTY: ReadonlySet<string> = new Set(['txt', 'csv']);

const FOLDER_PREFIX = 'vextrel-libreoffice-profile-';
const MISSING_MARKS = ['not found', 'no such file', 'command not found'];

function uniqueName(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

/**
 * Whether a failure means LibreOffice could not be started. A run that started and failed
 * ("libreoffice exited with code 1: …") is the conversion's own failure.
 */
export function isLibreOfficeMissing(error: unknown): boolean {
  const text = failureText(error);
  if (text === SILENT_FAILURE) return true;
  if (/^libreoffice exited with code /i.test(text)) return false;
  const lower = text.toLowerCase();
  return [...MISSING_MARKS, 'failed to execute'].some((mark) => lower.includes(mark));
}

async function platformName(): Promise<string> {
  try {
    return await os.platform();
  } catch {
    return 'unknown';
  }
}

async function newFolder(): Promise<string> {
  const folder = joinPath(await shellPath.tempDir(), `${FOLDER_PREFIX}${uniqueName()}`);
  await fs.mkdir(folder, { recursive: true });
  return folder;
}

export type LibreOfficeRequest = Pick<RouteContext, 'file' | 'target' | 'onLog'> & { args: readonly string[] };

/** Converts one document with the local LibreOffice. */
export async function libreofficeLocal(request: LibreOfficeRequest): Promise<FileResult> {
  const { file, onLog } = request;
  const { target } = request;
  const source = file.format;
  const filename = outputFilenameFor(file.name, target);
  const always: { path: string; recursive?: boolean }[] = [];
  let output: string | undefined;
  let succeeded = false;
  let unlisten: Unlisten | undefined;
  let profileHeld: string | undefined;
  try {
    const known = file.path;
    if (known) onLog(`Original file path: ${known}`);
    onLog(`Local LibreOffice: converting ${file.name} -> ${filename}`);
    const { path: input, staged } = await sourceOnDisk(file, onLog);
    if (staged) always.push({ path: input });
    output = await writeOwnedTempFile(new Uint8Array(), target);
    onLog(`Created temporary output file: ${output}`);

    const platform = await platformName();
    const { path: profile, fresh } = await borrowProfile();
    profileHeld = profile;
    onLog(fresh ? `Created isolated LibreOffice profile: ${profile}` : `Reusing isolated LibreOffice profile: ${profile}`);
    const args = [
      `-env:UserInstallation=${libreOfficeProfileUrl(profile, platform)}`,
      '--headless',
      '--norestore',
      '--nolockcheck',
      ...libreOfficeArgs(request.args, source, target, onLog),
      '--convert-to',
      exportFilterName(target),
    ];
    const outputFolder = await newFolder();
    always.push({ path: outputFolder, recursive: true });
    args.push(literalPathArg(input), '--outdir', outputFolder);
    const expected = expectedOutputPath(outputFolder, input, target);
    onLog(`Expected output file will be at: ${expected}`);
    onLog(`Local LibreOffice command: soffice ${args.join(' ')}`);

    const toolPath = await manualToolPath('libreoffice_install_location');
    unlisten = await followToolLog('libreoffice-log', onLog);
    const answer = await invokeForConversion('call_local_tool', { tool: 'libreoffice', args, manualToolPath: toolPath, workingDir: null });
    throwIfConversionCancelled();
    const text = typeof answer === 'string' ? answer : '';
    if (MISSING_MARKS.some((mark) => text.toLowerCase().includes(mark))) throw new EngineError(LIBREOFFICE_FAILED, { message: LIBREOFFICE_REQUIRED });
    onLog(text.trim() === '' ? 'Local LibreOffice finished successfully' : text);

    // Windows may still hold the result open for a moment after the program ended.
    if (platform === 'windows') await new Promise((resolve) => setTimeout(resolve, 1000));
    // LibreOffice ends with success when it cannot load a document (damaged, or another kind of
    // file under a document's name) and writes nothing: that is said here, not as the missing
    // file the commit would name.
    // A PDF that needs a password fails the same way, and is told as such.
    const unreadable = async () => {
      const locked = source === 'pdf' ? await passwordRefusal(await fs.readFile(input)).catch(() => null) : null;
      return locked
        ? new EngineError(LIBREOFFICE_FAILED, { message: failureText(locked) })
        : new EngineError(LIBREOFFICE_UNREADABLE, { name: file.name });
    };
    const written = await fs.readDir(outputFolder).catch(() => []);
    if (!written.some((entry) => entry.isFile && entry.name === baseName(expected))) throw await unreadable();
    // The result is moved into the converter-owned output on every platform: without this the
    // answer would name the empty file made above, and the clean-up would delete the result.
    // A run that wrote nothing there fails here with the native side's own sentence, which is
    // the conversion's failure and never a missing program.
    await invokeForConversion('commit_conversion_output', { source: expected, destination: output }).catch((error: unknown) => {
      if (isCancellation(error)) throw error;
      throw new EngineError(LIBREOFFICE_FAILED, { message: failureText(error) });
    });
    if (!MAY_BE_EMPTY.has(target) && (await fs.stat(output)).size === 0) throw await unreadable();
    succeeded = true;
    return { tempFilePath: output, filename };
  } catch (error) {
    throwIfConversionCancelled();
    if (isCancellation(error) || (error instanceof EngineError && (error.source === LIBREOFFICE_FAILED || error.source === LIBREOFFICE_UNREADABLE)))
      throw error;
    if (isLibreOfficeMissing(error)) throw new EngineError(LIBREOFFICE_REQUIRED);
    throw new EngineError(LIBREOFFICE_FAILED, { message: failureText(error) }, error);
  } finally {
    unlisten?.();
    if (profileHeld !== undefined)
      await returnProfile(profileHeld, succeeded).catch((problem: unknown) =>
        onLog(`Could not give back the LibreOffice profile: ${failureText(problem)}`),
      );
    await cleanupTemporaryPaths({ always, outputs: output ? [output] : [], succeeded, preserve: file.path ? [file.path] : [] }, onLog);
  }
}

/** The route entry the dispatcher calls. */
export function libreofficeRoute(context: RouteContext): Promise<FileResult> {
  return libreofficeLocal(context);
}
