// The vector route: SVG or SVGZ to PNG, JPEG or WebP, and PNG, JPEG or WebP to SVG or SVGZ,
// converted natively (rendering and tracing) under the window's conversion.
import type { TargetFormat } from '../../../catalogue/targetFormat';
import { fileStem, splitName } from '../../../paths/paths';
import { invokeForConversion } from '../../jobRunner';
import { cleanupTemporaryPaths, sourceBytes, writeOwnedTempFile } from '../../tempFiles';
import { type FileResult, type LogCallback, type RouteContext, type EngineFile } from '../../types';

export interface VectorRequest {
  file: EngineFile;
  target: TargetFormat;
  onLog: LogCallback;
  args: readonly string[];
  /** A file, or a folder the output name goes into; none: a converter-owned temporary file. */
  outputPath?: string | undefined;
  conversionId?: string | undefined;
}

function lastComponent(path: string): string {
  return path.split('/').pop() ?? path;
}

/** Converts one file natively; answers where the result was written and its name. */
export async function convertVectorImage(request: VectorRequest): Promise<FileResult> {
  const { file, target, onLog, args } = request;
  const filename = `${fileStem(file.name)}.${target}`;
  const sourceExtension = splitName(file.name).suffix.slice(1) || 'bin';
  const temporaryInputs: string[] = [];
  const temporaryOutputs: string[] = [];
  let succeeded = false;
  try {
    let inputPath = file.path;
    if (!inputPath) {
      inputPath = await writeOwnedTempFile(await sourceBytes(file), sourceExtension);
      temporaryInputs.push(inputPath);
    }
    let outputPath: string;
    if (request.outputPath) {
      outputPath = lastComponent(request.outputPath).includes('.') ? request.outputPath : `${request.outputPath.replace(/\/+$/, '')}/${filename}`;
    } else {
      outputPath = await writeOwnedTempFile(new Uint8Array(), target);
      temporaryOutputs.push(outputPath);
    }
    onLog(`Native vector conversion: ${file.name} -> ${filename}`);
    onLog(`Input path: ${inputPath}`);
    onLog(`Output path: ${outputPath}`);
    onLog(`Native vector arguments: ${args.length > 0 ? args.join(' ') : '(none)'}`);
    await invokeForConversion('convert_vector_graphic', { inputPath, outputPath, outputFormat: target, extraArgs: [...args] }, request.conversionId);
    onLog('Native vector conversion completed successfully');
    succeeded = true;
    return { tempFilePath: outputPath, filename };
  } finally {
    await cleanupTemporaryPaths({ always: temporaryInputs, outputs: temporaryOutputs, succeeded }, onLog);
  }
}

export function vectorRoute(context: RouteContext): Promise<FileResult> {
  return convertVectorImage({ file: context.file, target: context.target, onLog: context.onLog, args: context.args });
}
