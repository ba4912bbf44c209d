// One step through the converter its pair needs: the route choice and the converters' turns.
// A step is never planned into a path here; the dispatcher and the path executor both come
// through this module, so neither needs the other to run a step.
import { fs } from '../shell/components';
import { textKey } from '../i18n/translate';
import { backgroundColour } from './background';
import { fileStem } from '../paths/paths';
import { EngineError, failureText, isCancellation } from './errors';
import { throwIfConversionCancelled, yieldConversionTurn } from './jobRunner';
import { assertFileWithinMemoryLimit } from './memoryGuard';
import { commitResultsToOutput, discardResultFiles, losslessCopy } from './outputs';
import { chooseRoute, compressionLevel, type StepRoute } from './routeChoice';
import { routeFor, type RouteId } from './routeTable';
import { engineSource, type EngineFile, type RouteContext, type StepAnswer, type StepRequest } from './types';

export const NO_METHOD = textKey('No conversion method implemented for {target}');

const memoryBound: ReadonlySet<StepRoute> = new Set([
  'pdf-markdown',
  'pdf-text',
  'pdf-docx',
  'pdf-compress',
  'image-pdf',
  'image-html',
  'comic',
  'email',
]);

/** Runs one step by the route its source and target choose; the caller has yielded its turn. */
export async function routeStep(request: StepRequest): Promise<StepAnswer> {
  const { file, ffmpegOptions, onLog, local, isStep } = request;
  const args = [...request.args];
  const t = request.target;
  let s = file.format;

  let current = file;
  let route = chooseRoute(s, t, args);
  if (route === 'lossless-copy') {
    onLog(`Preserving the original ${s.toUpperCase()} file without re-encoding`);
    return losslessCopy(file, t, onLog);
  }
  if (route === 'subtitle') {
    await assertFileWithinMemoryLimit(file);
    return runRoute('subtitle', { file, target: t, ffmpegOptions, onLog, args, local, isStep });
  }
  if (s === 'txt') {
    current = renamed(file, `${fileStem(file.name)}.md`);
    s = 'md';
    route = chooseRoute(s, t, args);
  }
  if (memoryBound.has(route)) await assertFileWithinMemoryLimit(file);
  const context: RouteContext = { file: current, target: t, ffmpegOptions, onLog, args, local, isStep };

  switch (route) {
    case 'lossless-copy':
      return losslessCopy(current, t, onLog);
    case 'none':
      throw new EngineError(NO_METHOD, { target: t });
    case 'pandoc-pdf':
      onLog('Converting Markdown to PDF using Pandoc with LaTeX...');
      return runRoute('pandoc-pdf', context);
    case 'pdf-compress':
      onLog(`PDF compression selected with level ${compressionLevel(args, 3)}`);
      return runRoute('pdf-compress', context);
    case 'image-html':
      onLog('Converting image to HTML with base64 encoding...');
      return runRoute('image-html', context);
    case 'transparency':
      return transparencyAware(context);
    case 'libreoffice':
      return withLibreOfficeTurn(() => runRoute('libreoffice', context));
    default:
      return runRoute(route, context);
  }
}

/**
 * Commits a step's answer to the request's output path; the file's own source is never written
 * over. `outputFolder` is whether that path is a folder, when the caller asked while converting.
 */
export async function commitStepAnswer(request: StepRequest, result: StepAnswer, outputFolder?: Promise<boolean>): Promise<StepAnswer> {
  throwIfConversionCancelled();
  const { file, local, outputPath } = request;
  if (!local || !outputPath) return result;
  // The file's own source is never written over, even when it was chosen as the output.
  const sources = file.path ? [file.path] : [];
  try {
    return await commitResultsToOutput(result, outputPath, { protectedPaths: sources, ...(outputFolder ? { isFolder: outputFolder } : {}) });
  } catch (error) {
    // The run reports the failure and keeps no result to save again: nothing would remove the
    // temporary files before the window closes.
    await discardResultFiles(Array.isArray(result) ? result : [result]);
    throw error;
  }
}

/** One step of a path: its turn, its route, and its answer committed when an output path is given. */
export async function convertPathStep(request: StepRequest): Promise<StepAnswer> {
  await yieldConversionTurn();
  return commitStepAnswer(request, await routeStep(request));
}

function runRoute(id: RouteId, context: RouteContext): Promise<StepAnswer> {
  return routeFor(id, context.file.format, context.target)(context);
}

/** The same file under another name and so of its format: bytes travel along, a file on disk keeps its path. */
function renamed(file: EngineFile, name: string): EngineFile {
  return engineSource(file, undefined, name);
}

// At most one LibreOffice run per window: it locks its profile, and several at once fail.
let libreOfficeBusy = false;
const LIBREOFFICE_POLL_MS = 100;

async function withLibreOfficeTurn<T>(run: () => Promise<T>): Promise<T> {
  while (libreOfficeBusy) {
    await new Promise((resolve) => setTimeout(resolve, LIBREOFFICE_POLL_MS));
    throwIfConversionCancelled();
  }
  throwIfConversionCancelled();
  libreOfficeBusy = true;
  try {
    return await run();
  } finally {
    libreOfficeBusy = false;
  }
}

/** Arguments that flatten a transparent picture onto the chosen background colour. */
export function backgroundArgs(args: readonly string[]): { args: string[]; colour: string } {
  const out: string[] = [];
  for (let i = 0; i < args.length; i += 1) {
    const arg = args[i]!;
    if (arg === '-background' || arg === '-background_custom') i += 1;
    else if (arg === '-flatten') {
      if (args[i + 1] === 'true' || args[i + 1] === 'false') i += 1;
    } else out.push(arg);
  }
  const colour = backgroundColour(args);
  out.push('-background', colour, '-flatten');
  return { args: out, colour };
}

async function fileBytes(file: EngineFile): Promise<Uint8Array> {
  if (file.arrayBuffer) return new Uint8Array(await file.arrayBuffer());
  const { path } = file;
  if (!path) throw new Error('The file has no contents to read');
  return fs.readFile(path);
}

/** Whether any pixel of a PNG is not fully opaque; other files count as opaque. */
export async function hasTransparentPixels(file: EngineFile): Promise<boolean> {
  if (file.format !== 'png') return false;
  const bytes = await fileBytes(file);
  const bitmap = await createImageBitmap(new Blob([bytes as BlobPart], { type: 'image/png' }));
  try {
    const canvas =
      typeof OffscreenCanvas !== 'undefined'
        ? new OffscreenCanvas(bitmap.width, bitmap.height)
        : Object.assign(document.createElement('canvas'), { width: bitmap.width, height: bitmap.height });
    const context = canvas.getContext('2d') as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null;
    if (!context) throw new Error('No 2D canvas');
    context.drawImage(bitmap, 0, 0);
    const { data } = context.getImageData(0, 0, bitmap.width, bitmap.height);
    for (let i = 3; i < data.length; i += 4) if (data[i]! < 255) return true;
    return false;
  } finally {
    bitmap.close();
  }
}

let transparencyCheck = hasTransparentPixels;

/** Replaces the pixel check (tests run without a canvas). */
export function setTransparencyCheckForTests(check: typeof hasTransparentPixels | null): void {
  transparencyCheck = check ?? hasTransparentPixels;
}

async function transparencyAware(context: RouteContext): Promise<StepAnswer> {
  const { onLog } = context;
  let chose: 'check' | 'ffmpeg' = 'check';
  try {
    onLog('Checking PNG image for transparency...');
    if (await transparencyCheck(context.file)) {
      const { args, colour } = backgroundArgs(context.args);
      onLog(`Using background color: ${colour}`);
      onLog('Transparency detected - using ImageMagick with background color');
      return await runRoute('magick', { ...context, args });
    }
    onLog('No transparency detected - using FFmpeg for standard conversion');
    chose = 'ffmpeg';
    return await runRoute('ffmpeg', context);
  } catch (error) {
    throwIfConversionCancelled();
    // FFmpeg again with the same arguments would only fail the same way.
    if (chose === 'ffmpeg' || isCancellation(error)) throw error;
    onLog(`Warning: Could not check transparency (${failureText(error)}) - proceeding with FFmpeg`);
    return runRoute('ffmpeg', context);
  }
}

/** Frees the LibreOffice turn (tests only). */
export function resetDispatcherForTests(): void {
  libreOfficeBusy = false;
  transparencyCheck = hasTransparentPixels;
}
