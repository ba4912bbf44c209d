// PDF to PDF: level 0 copies the file, levels 1 to 9 compress it in the conversion worker.
import { textKey } from '../../../i18n/translate';
import { fileStem } from '../../../paths/paths';
import { EngineError, failureText, isCancellation } from '../../errors';
import { throwIfConversionCancelled } from '../../jobRunner';
import { compressionLevel } from '../../routeChoice';
import { writeOwnedTempFile } from '../../tempFiles';
import type { EngineFile, FileResult, LogCallback, RouteContext } from '../../types';
import { runConversionWorker } from '../../worker/runConversionWorker';
import { passwordRefusal } from '../../pdf/passwordRefusal';
import { readPdfBytes } from '../../pdf/readPdfBytes';
import { ENCRYPTED_PDF, compressionLevelNames } from './pdf_compress_browser';

export const COMPRESSION_FAILED = textKey('PDF compression failed: {message}');

/** Whole levels 0 to 9 stand; anything else (negative, above 9, fractional, not a number) is 3. */
export function effectiveLevel(level: number): number {
  return Number.isInteger(level) && level >= 0 && level <= 9 ? level : 3;
}

const kib = (n: number) => (n / 1024).toFixed(1);

export async function compressPdfFile(file: EngineFile, log: LogCallback, requested = 3): Promise<FileResult> {
  const level = effectiveLevel(requested);
  const { name, description } = compressionLevelNames[level]!;
  let source: Uint8Array | undefined;
  try {
    log(`Starting PDF compression (Level ${level}: ${name})`);
    log(description);
    log('');
    source = await readPdfBytes(file);
    const stem = fileStem(file.name);
    if (level === 0) {
      throwIfConversionCancelled();
      return { tempFilePath: await writeOwnedTempFile(source, 'pdf'), filename: `${stem}.pdf` };
    }
    log(`Original size: ${kib(source.length)} KB`);
    log('');
    const started = performance.now();
    const compressed = await runConversionWorker<Uint8Array>('compressPdf', { bytes: new Uint8Array(source).buffer, level }, log);
    if (!(compressed instanceof Uint8Array) || compressed.length === 0) throw new Error('The conversion worker answered no PDF');
    const seconds = ((performance.now() - started) / 1000).toFixed(2);
    const reduction = ((1 - compressed.length / source.length) * 100).toFixed(1);
    log('');
    log(`✅ Complete! ${kib(source.length)} KB → ${kib(compressed.length)} KB`);
    log(`Reduction: ${reduction}% in ${seconds}s`);
    throwIfConversionCancelled();
    return { tempFilePath: await writeOwnedTempFile(compressed, 'pdf'), filename: `${stem}-compressed.pdf` };
  } catch (error) {
    if (isCancellation(error)) throw error;
    // Any encrypted file is refused; one that opens only with a password is told so.
    const locked = source && failureText(error).includes(ENCRYPTED_PDF) ? await passwordRefusal(source) : null;
    const message = failureText(locked ?? error);
    log(`Error compressing PDF: ${message}`);
    throw new EngineError(COMPRESSION_FAILED, { message });
  }
}

export function pdfCompressRoute(context: RouteContext): Promise<FileResult> {
  return compressPdfFile(context.file, context.onLog, compressionLevel(context.args, 3));
}
