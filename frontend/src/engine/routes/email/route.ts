// E-mail messages converted inside the web view: to text, HTML, PDF and pictures, and an
// Outlook message to MIME.
import { textKey } from '../../../i18n/translate';
import { fileStem } from '../../../paths/paths';
import { EngineError, failureText, isCancellation } from '../../errors';
import { throwIfConversionCancelled } from '../../jobRunner';
import { sourceBytes, writeOwnedTempFile } from '../../tempFiles';
import { type FileResult, type LogCallback, type RouteContext } from '../../types';
import { assertEmbeddedWithinBudget } from '../../pictures/pixelBudget';
import { embedInlineImages, SHOWN_HEADER_CHARS } from './fragment';
import { escapeHtml, parseEmail, type EmailMessage } from './parse';
import { canvasBlob, renderEmailToCanvas, renderEmailToPdf, type EmailRenderOptions } from './render';
import { buildEmlText, emailText } from './writeEml';

export const EML_TO_MSG = textKey('EML to MSG conversion is not fully supported in the browser. Consider using the desktop app for this conversion.');
export const NO_PNG_BLOB = textKey('Failed to create PNG blob');
export const NO_JPEG_BLOB = textKey('Failed to create JPEG blob');

const OFF = new Set(['false', '0', 'no', 'off']);

/** The value of an option written "-name", "--name", with "=value" or the next argument. */
function optionValue(args: readonly string[], name: string): { present: boolean; value?: string | undefined } {
  for (let i = 0; i < args.length; i += 1) {
    const m = /^--?([^=]+)(?:=(.*))?$/.exec(args[i]!);
    if (!m || m[1] !== name) continue;
    if (m[2] !== undefined) return { present: true, value: m[2] };
    const next = args[i + 1];
    return { present: true, value: next !== undefined && !next.startsWith('-') ? next : undefined };
  }
  return { present: false };
}

function wholeNumber(value: string | undefined, min: number, max: number, fallback: number): number {
  if (value === undefined || !/^\d+$/.test(value.trim())) return fallback;
  const n = Number(value.trim());
  return n >= min && n <= max ? n : fallback;
}

export function readEmailRenderOptions(args: readonly string[]): EmailRenderOptions {
  const images = optionValue(args, 'downloadImages');
  return {
    downloadImages: images.present && (images.value === undefined || !OFF.has(images.value.toLowerCase())),
    width: wholeNumber(optionValue(args, 'width').value, 400, 1600, 800),
    scale: wholeNumber(optionValue(args, 'scale').value, 1, 4, 2),
  };
}

const renamed = (name: string, extension: string) => `${fileStem(name)}.${extension}`;

async function saved(bytes: Uint8Array, extension: string, filename: string): Promise<FileResult> {
  throwIfConversionCancelled();
  return { tempFilePath: await writeOwnedTempFile(bytes, extension), filename };
}

function htmlDocument(message: EmailMessage, body: string): string {
  const title = message.subject ? escapeHtml(message.subject) : 'Email';
  return `<!DOCTYPE html>\n<html>\n<head>\n<meta charset="utf-8">\n<title>${title}</title>\n</head>\n<body style="font-family:Arial,sans-serif;margin:20px">\n${body}\n</body>\n</html>\n`;
}

async function rendered<T>(kind: string, log: LogCallback, run: () => Promise<T>): Promise<T> {
  try {
    return await run();
  } catch (error) {
    if (!isCancellation(error)) log(`Error during ${kind} conversion: ${failureText(error)}`);
    throw error;
  }
}

export async function emailRoute(context: RouteContext): Promise<FileResult> {
  const { file, onLog: log, args } = context;
  const { target } = context;
  const source = file.format;
  if (source === 'eml' && target === 'msg') {
    log('EML to MSG conversion is limited in browser environment');
    log('MSG is a proprietary Microsoft format that is difficult to generate');
    throw new EngineError(EML_TO_MSG);
  }
  const bytes = await sourceBytes(file);
  const encoder = new TextEncoder();
  if (target === 'eml') {
    log('Parsing MSG file...');
    const message = await parseEmail(file.name, bytes);
    log('Generating EML format...');
    const result = await saved(encoder.encode(buildEmlText(message, 'msg-export')), 'eml', renamed(file.name, 'eml'));
    log('MSG to EML conversion complete');
    return result;
  }
  log('Parsing email file...');
  const message = await parseEmail(file.name, bytes);
  if (target === 'txt' || target === 'plain') {
    log('Extracting text content...');
    const result = await saved(encoder.encode(emailText(message)), 'txt', renamed(file.name, 'txt'));
    log('Email to TXT conversion complete');
    return result;
  }
  if (target === 'html') {
    log('Generating HTML...');
    const result = await saved(encoder.encode(htmlDocument(message, embedInlineImages(message, log))), 'html', renamed(file.name, 'html'));
    log('Email to HTML conversion complete');
    return result;
  }
  log('Generating HTML representation...');
  const html = embedInlineImages(message, log, SHOWN_HEADER_CHARS);
  // Drawn below by the web view, which decodes every picture whole.
  assertEmbeddedWithinBudget(html, file.name);
  const options = readEmailRenderOptions(args);
  if (target === 'pdf') {
    const pdf = await rendered('PDF', log, () => renderEmailToPdf(html, message.subject || fileStem(file.name), options, log));
    const result = await saved(pdf, 'pdf', renamed(file.name, 'pdf'));
    log('Email to PDF conversion complete');
    return result;
  }
  const png = target === 'png';
  const kind = png ? 'PNG' : 'JPEG';
  const canvas = await rendered(kind, log, () => renderEmailToCanvas(html, options, log));
  try {
    log(`Converting canvas to ${kind}...`);
    const blob = await canvasBlob(canvas, png ? 'image/png' : 'image/jpeg', png ? undefined : 0.95);
    if (!blob) throw new EngineError(png ? NO_PNG_BLOB : NO_JPEG_BLOB);
    const extension = png ? 'png' : 'jpeg';
    const result = await saved(new Uint8Array(await blob.arrayBuffer()), extension, renamed(file.name, extension));
    log(`Email to ${kind} conversion complete`);
    return result;
  } finally {
    canvas.width = 0;
    canvas.height = 0;
  }
}
