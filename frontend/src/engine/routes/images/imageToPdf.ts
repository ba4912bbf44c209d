// An image on one A4 page, filling it in one direction and centred. PNG and JPEG are embedded
// as they are; any other format is decoded by the web view and embedded as PNG. A JPEG whose
// EXIF block turns it is drawn turned, as every viewer shows it.
import { degrees, PDFDocument } from 'pdf-lib';
import { textKey } from '../../../i18n/translate';
import { fileStem } from '../../../paths/paths';
import { fs } from '../../../shell/components';
import { insideShell } from '../../../shell/invoke';
import { EngineError, failureText, isCancellation } from '../../errors';
import { throwIfConversionCancelled } from '../../jobRunner';
import { assertFileWithinMemoryLimit } from '../../memoryGuard';
import { sourceBytes, writeOwnedTempFile } from '../../tempFiles';
import { type EngineFile, type FileResult, type LogCallback } from '../../types';
import { decodeWithWebView, type ImageDecoder } from '../../pictures/pagePictures';
import { imageTypeOf, jpegOrientation } from '../../pictures/imageTypes';
import { assertSoundPng } from '../../pictures/pngCheck';
import { EXIF_TURNS, sideways, turnedDrawing, turnsPlainly } from '../../pictures/turnedDrawing';

export const IMAGE_PDF_FAILED = textKey('Image to PDF conversion failed: {message}');

export const A4 = { width: 595.28, height: 841.89 };

/** Where an image of w × h (as shown, after turning) sits on the page. */
export function placeOnPage(w: number, h: number): { x: number; y: number; width: number; height: number; scale: number } {
  const scale = Math.min(A4.width / w, A4.height / h);
  return { x: (A4.width - w * scale) / 2, y: (A4.height - h * scale) / 2, width: w * scale, height: h * scale, scale };
}

export async function imageToPdf(file: EngineFile, log: LogCallback, decode: ImageDecoder = decodeWithWebView): Promise<FileResult> {
  try {
    log('Starting Image to PDF conversion...');
    const document = await PDFDocument.create();
    const source = file.path;
    let bytes: Uint8Array;
    if (insideShell() && source) {
      log(`Reading image from: ${source}`);
      await assertFileWithinMemoryLimit({ path: source });
      bytes = await fs.readFile(source);
    } else bytes = await sourceBytes(file);
    const type = imageTypeOf(file.name, file.type);
    log(`Processing ${file.name} (${type})...`);
    let orientation = 1;
    if (type === 'image/jpeg' || type === 'image/jpg') orientation = jpegOrientation(bytes);
    // Mirrored orientations have no plain turn: the web view draws those upright.
    // A PNG is checked whole first: the PDF library's decoder never returns from some damaged
    // ones. An animated one is drawn by the web view, as a GIF is: its first frame.
    const soundPng = type === 'image/png' && !assertSoundPng(bytes, file.name).animated;
    const direct = soundPng || ((type === 'image/jpeg' || type === 'image/jpg') && turnsPlainly(orientation));
    if (!direct) {
      log(`Converting ${type} to PNG for PDF embedding...`);
      bytes = await decode(bytes, type);
      orientation = 1;
    }
    const image = direct && type !== 'image/png' ? await document.embedJpg(bytes) : await document.embedPng(bytes);
    log(`Image dimensions: ${image.width}x${image.height}`);
    const turn = EXIF_TURNS[orientation] ?? 0;
    const shown = placeOnPage(sideways(turn) ? image.height : image.width, sideways(turn) ? image.width : image.height);
    const page = document.addPage([A4.width, A4.height]);
    page.drawImage(image, { ...turnedDrawing(turn, shown), rotate: degrees(turn) });
    log('Image embedded in PDF successfully');
    const saved = await document.save();
    throwIfConversionCancelled();
    const tempFilePath = await writeOwnedTempFile(saved, 'pdf');
    log('Image to PDF conversion completed successfully!');
    return { tempFilePath, filename: `${fileStem(file.name)}.pdf` };
  } catch (error) {
    if (isCancellation(error)) throw error;
    const message = failureText(error);
    log(`Error converting Image to PDF: ${message}`);
    throw new EngineError(IMAGE_PDF_FAILED, { message });
  }
}
