// Every transcript format as files of bytes: the text formats as written by the text writer,
// DOCX by the document writer, and PDF and page images from the drawn pages.
import { textKey } from '../../../i18n/translate';
import { encodeWebp } from '../../codecs/jsquash';
import { EngineError } from '../../errors';
import type { SubtitleCue } from './parse';
import { UNSUPPORTED_DOCUMENT, transcriptFormats, writeTranscript } from './transcript';
import { transcriptDocx } from './transcriptDocx';
import { drawTranscriptPages, type TranscriptCanvas } from './transcriptPages';

export const CANNOT_EXPORT = textKey('This browser cannot export {type} images');

export interface TranscriptOutput {
  data: Uint8Array;
  filename: string;
  type: string;
}

const A4: [number, number] = [595.28, 841.89];

const imageType = (format: string) => (format === 'jpg' || format === 'jpeg' ? 'image/jpeg' : `image/${format}`);

/** A page in the given image type; WebP the engine will not make is encoded by the program's own encoder. */
async function exportPage(page: TranscriptCanvas, type: string): Promise<Uint8Array> {
  const blob = await page.toBlob(type, 0.95);
  if (blob && blob.type === type) return new Uint8Array(await blob.arrayBuffer());
  if (type === 'image/webp') return encodeWebp(page.pixels(), { quality: 95 });
  throw new EngineError(CANNOT_EXPORT, { type });
}

async function pdf(cues: readonly SubtitleCue[], title: string, withTimes: boolean): Promise<Uint8Array> {
  const { PDFDocument } = await import('pdf-lib');
  const document = await PDFDocument.create();
  document.setTitle(title);
  document.setCreator('Vextrel');
  await drawTranscriptPages(cues, title, withTimes, async (page) => {
    const image = await document.embedPng(await exportPage(page, 'image/png'));
    document.addPage(A4).drawImage(image, { x: 0, y: 0, width: A4[0], height: A4[1] });
  });
  return document.save();
}

async function images(cues: readonly SubtitleCue[], format: string, title: string, withTimes: boolean): Promise<TranscriptOutput[]> {
  const type = imageType(format);
  const pages: Uint8Array[] = [];
  await drawTranscriptPages(cues, title, withTimes, async (page) => {
    pages.push(await exportPage(page, type));
  });
  const name = (i: number) => (pages.length === 1 ? `${title}.${format}` : `${title}-${String(i + 1).padStart(3, '0')}.${format}`);
  return pages.map((data, i) => ({ data, filename: name(i), type }));
}

/** The transcript file(s) of the cues in any transcript format. */
export async function writeTranscriptFiles(
  cues: readonly SubtitleCue[],
  format: string,
  title: string,
  withTimes: boolean,
): Promise<TranscriptOutput[]> {
  if (!(transcriptFormats as readonly string[]).includes(format)) throw new EngineError(UNSUPPORTED_DOCUMENT, { format });
  switch (format) {
    case 'docx':
      return [
        {
          data: await transcriptDocx(cues, title, withTimes),
          filename: `${title}.docx`,
          type: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
        },
      ];
    case 'pdf':
      return [{ data: await pdf(cues, title, withTimes), filename: `${title}.pdf`, type: 'application/pdf' }];
    case 'png':
    case 'jpg':
    case 'jpeg':
    case 'webp':
      return images(cues, format, title, withTimes);
    default:
      return writeTranscript(cues, format, title, withTimes).map((f) => ({
        data: new TextEncoder().encode(f.text),
        filename: f.filename,
        type: f.type,
      }));
  }
}
