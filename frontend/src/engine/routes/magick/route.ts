// The ImageMagick route: builds the argument list and has the native side run the local
// ImageMagick under the window's conversion, copying its output lines into the log.
import { textKey } from '../../../i18n/translate';
import { type Unlisten } from '../../../shell/invoke';
import { filterToolArgs } from '../../allowListsFilter';
import { EngineError, SILENT_FAILURE, failureText, isCancellation } from '../../errors';
import { invokeForConversion, throwIfConversionCancelled } from '../../jobRunner';
import { outputFilenameFor } from '../../outputNames';
import { cleanupTemporaryPaths, sourceOnDisk, writeOwnedTempFile } from '../../tempFiles';
import { type FileResult, type RouteContext } from '../../types';
import { manualToolPath } from '../../toolLocation';
import { buildMagickCommandArgs, rawFormats } from './args';
import { followToolLog, formatFfmpegCommandArguments } from '../../toolLog';

export const MAGICK_REQUIRED = textKey(
  'ImageMagick is required for this conversion but isn’t installed. Install it with your system’s package manager; “Set up Vextrel” shows how.',
);
export const MAGICK_FAILED = textKey('ImageMagick conversion failed: {message}');

const MISSING_MARKS = ['not found', 'no such file', 'command not found'];

/**
 * Whether a failed run means ImageMagick could not be started. A run that started and then
 * failed ("magick exited with code 1: … No such file or directory") is the conversion's own
 * failure: the tool is there, so telling the user to install it would send them the wrong way.
 */
export function isMagickMissing(error: unknown): boolean {
  const text = failureText(error);
  if (/^magick exited with code /i.test(text)) return false;
  const lower = text.toLowerCase();
  return text === SILENT_FAILURE || [...MISSING_MARKS, 'failed to execute', 'os error 2'].some((mark) => lower.includes(mark));
}

export type MagickRequest = Pick<RouteContext, 'file' | 'target' | 'onLog'> & { args: readonly string[] };

/**
 * Camera RAW goes through LibRaw's converter first: ImageMagick 6 hands RAW to a delegate that
 * most Linux systems do not have. It writes a 16-bit TIFF with the camera's white balance (and
 * without its own brightening when Auto Level follows); answers null when the converter cannot be
 * started, so an ImageMagick that reads RAW itself still gets the file.
 */
async function decodeRaw(input: string, args: readonly string[], owned: string[], onLog: MagickRequest['onLog']): Promise<string | null> {
  const tiff = await writeOwnedTempFile(new Uint8Array(), 'tiff');
  owned.push(tiff);
  const decoderArgs = ['-w', '-6', ...(args.includes('-auto-level') ? ['-W'] : []), '-T', '-Z', tiff, input];
  onLog(`Local LibRaw command: dcraw_emu ${formatFfmpegCommandArguments(decoderArgs)}`);
  try {
    await invokeForConversion('call_local_tool', { tool: 'dcraw_emu', args: decoderArgs, manualToolPath: '', workingDir: null });
  } catch (error) {
    throwIfConversionCancelled();
    const text = failureText(error);
    if (isCancellation(error)) throw error;
    if (/exited with code /.test(text) || !/^Error calling |not found|no such file|os error 2/i.test(text)) {
      throw new EngineError(MAGICK_FAILED, { message: text });
    }
    onLog(`LibRaw's converter is not available, ImageMagick reads the RAW file itself: ${text}`);
    return null;
  }
  throwIfConversionCancelled();
  return tiff;
}

/** Converts one file with the local ImageMagick. */
export async function magickLocal(request: MagickRequest): Promise<FileResult> {
  const { file, onLog } = request;
  const { target } = request;
  const source = file.format;
  const filename = outputFilenameFor(file.name, target);
  const owned: string[] = [];
  let output: string | undefined;
  let succeeded = false;
  let unlisten: Unlisten | undefined;
  try {
    const known = file.path;
    if (known) onLog(`Original file path: ${known}`);
    const { path: input, staged } = await sourceOnDisk(file, onLog);
    if (staged) owned.push(input);
    const decoded = rawFormats.has(source) ? await decodeRaw(input, request.args, owned, onLog) : null;
    output = await writeOwnedTempFile(new Uint8Array(), target);
    onLog(`Created temporary output file: ${output}`);
    onLog(`Local ImageMagick: converting ${file.name} -> ${filename}`);
    const args = buildMagickCommandArgs({
      inputPath: decoded ?? input,
      outputPath: output,
      inputExtension: source,
      outputFormat: target,
      extraArgs: filterToolArgs(request.args, 'imagemagick', onLog),
      logCallback: onLog,
    });
    onLog(`Local ImageMagick command: magick ${formatFfmpegCommandArguments(args)}`);
    const toolPath = await manualToolPath('magick_install_location');
    unlisten = await followToolLog('magick-log', onLog);
    const answer = await invokeForConversion('call_local_tool', { tool: 'magick', args, manualToolPath: toolPath, workingDir: null });
    throwIfConversionCancelled();
    const text = typeof answer === 'string' ? answer : '';
    if (MISSING_MARKS.some((mark) => text.toLowerCase().includes(mark))) throw new EngineError(MAGICK_FAILED, { message: MAGICK_REQUIRED });
    onLog(text.trim() === '' ? 'Local Magick finished successfully' : text);
    succeeded = true;
    return { tempFilePath: output, filename };
  } catch (error) {
    throwIfConversionCancelled();
    if (isCancellation(error) || (error instanceof EngineError && error.source === MAGICK_FAILED)) throw error;
    if (isMagickMissing(error)) throw new EngineError(MAGICK_REQUIRED);
    throw new EngineError(MAGICK_FAILED, { message: failureText(error) }, error);
  } finally {
    unlisten?.();
    await cleanupTemporaryPaths({ always: owned, outputs: output ? [output] : [], succeeded, preserve: file.path ? [file.path] : [] }, onLog);
  }
}

/** The route entry the dispatcher calls. */
export function magickRoute(context: RouteContext): Promise<FileResult> {
  return magickLocal(context);
}
