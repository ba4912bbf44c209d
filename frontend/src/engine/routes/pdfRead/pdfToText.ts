// PDF to plain text: pdf.js text items grouped into lines, headings and list lines where they
// stand, the page's running text between them in pieces. Lossy by design: lines under 2
// characters and pieces of 10 characters or fewer are dropped.
import { textKey } from '../../../i18n/translate';
import { fileStem } from '../../../paths/paths';
import { EngineError, failureText, isCancellation } from '../../errors';
import { throwIfConversionCancelled } from '../../jobRunner';
import { writeOwnedTempFile } from '../../tempFiles';
import type { EngineFile, FileResult, LogCallback } from '../../types';
import { openPdfDocument, withPage } from '../../pdf/pdfjs';
import { readPdfBytes } from '../../pdf/readPdfBytes';
import { assertPdfStreamsWithinLimit } from '../../pdf/streamBudget';

export const TEXT_FAILED = textKey('PDF to Text conversion failed: {message}');

export interface TextItemLike {
  str?: string;
  transform?: number[];
  height?: number;
  width?: number;
}

const LIST_LINE = /^([•*+-]\s|\d+[.)]\s)/;

export function isListLine(line: string): boolean {
  return LIST_LINE.test(line);
}

export function isHeading(line: string): boolean {
  if (line.length >= 100 || /[.,]$/.test(line)) return false;
  return /^[A-Z\s\d.-]+$/.test(line) || /^\d+\.?\s/.test(line);
}

/** One line of a page: its text, its largest font size and its baseline. */
export interface TextLine {
  text: string;
  size: number;
  y: number;
  /** Where each piece of the line's text lies across the page (items that report a width). */
  spans?: TextSpan[];
}

export interface TextSpan {
  text: string;
  x0: number;
  x1: number;
}

/** Groups a page's text items into lines, in the order the page draws them. */
export function itemsToTextLines(items: readonly TextItemLike[]): TextLine[] {
  const lines: TextLine[] = [];
  let current: TextLine | null = null;
  for (const item of items) {
    if (typeof item.str !== 'string') continue;
    const y = item.transform?.[item.transform.length - 1] ?? 0;
    const height = item.height ?? 0;
    if (current === null || Math.abs(y - current.y) > 0.3 * height) {
      if (current !== null) lines.push(current);
      current = { text: item.str, size: 0, y, spans: [] };
    } else current.text += item.str;
    const x = item.transform?.[item.transform.length - 2];
    if (x !== undefined && typeof item.width === 'number' && item.str.trim() !== '')
      current.spans?.push({ text: item.str, x0: x, x1: x + item.width });
    if (item.str.trim() !== '') current.size = Math.max(current.size, fontSize(item));
  }
  if (current !== null) lines.push(current);
  return lines;
}

function fontSize(item: TextItemLike): number {
  const t = item.transform;
  const scale = t && t.length >= 4 ? Math.hypot(t[2]!, t[3]!) : 0;
  return scale > 0 ? scale : (item.height ?? 0);
}

/** Groups a page's text items into trimmed lines of at least 2 characters. */
export function itemsToLines(items: readonly TextItemLike[]): string[] {
  return itemsToTextLines(items)
    .map((l) => l.text.trim())
    .filter((l) => l.length >= 2);
}

/**
 * The text of one page in the order the page has it: each heading and list line where it stands,
 * the running text between them in paragraph pieces. A letter's sender block (a name, then
 * "1 Hillside", "SAMPLESTEAD") keeps its name above its street.
 *
 * Which running text survives is decided over the page's whole running text, joined with single
 * spaces and cut at wider gaps: a short line just above a heading ("Jane Doe" over "1 Hillside")
 * belongs to the same piece as the text after the heading and is kept with it. A piece is then
 * written in the runs it lies in, so a heading between its lines stays where it stands.
 */
export function pageText(lines: readonly string[]): string {
  const parts: Array<{ line: string } | { start: number; end: number }> = [];
  let running = '';
  let runStart = -1;
  const endRun = () => {
    if (runStart >= 0) parts.push({ start: runStart, end: running.length });
    runStart = -1;
  };
  for (const line of lines) {
    if (isListLine(line) || isHeading(line)) {
      endRun();
      parts.push({ line });
      continue;
    }
    if (running !== '') running += ' ';
    if (runStart < 0) runStart = running.length;
    running += line;
  }
  endRun();
  const kept = keptPieces(running);
  let out = '';
  for (const part of parts) {
    if ('line' in part) {
      out += isListLine(part.line) ? `${part.line}\n` : `\n${part.line}\n\n`;
      continue;
    }
    for (const [start, end] of kept) {
      const text = running.slice(Math.max(start, part.start), Math.min(end, part.end)).trim();
      if (text !== '') out += `${text}\n\n`;
    }
  }
  return out;
}

/** The [start, end) spans of the pieces of running text longer than 10 characters. */
function keptPieces(running: string): Array<[number, number]> {
  const kept: Array<[number, number]> = [];
  const keep = (start: number, end: number) => {
    const piece = running.slice(start, end);
    const lead = piece.length - piece.trimStart().length;
    const trimmed = piece.trim();
    if (trimmed.length > 10) kept.push([start + lead, start + lead + trimmed.length]);
  };
  let start = 0;
  for (const gap of running.matchAll(/\s{2,}/g)) {
    keep(start, gap.index);
    start = gap.index + gap[0].length;
  }
  keep(start, running.length);
  return kept;
}

export function finishText(text: string): string {
  return text
    .replace(/\n{3,}/g, '\n\n')
    .trim()
    .replace(/([.!?])\s+([A-Z])/g, '$1\n\n$2');
}

function infoText(info: Record<string, unknown>, log: LogCallback): string {
  let out = '';
  const field = (key: string) => (typeof info[key] === 'string' && info[key] ? (info[key] as string) : undefined);
  const title = field('Title');
  if (title) {
    out += `${title}\n${'='.repeat(title.length)}\n\n`;
    log(`Found document title: ${title}`);
  }
  const rest = (['Author', 'Subject', 'Creator'] as const).filter((k) => field(k));
  if (rest.length > 0) {
    out += 'Document Information:\n';
    for (const key of rest) out += `${key}: ${field(key)}\n`;
    out += `\n${'-'.repeat(50)}\n\n`;
  }
  return out;
}

/** Reads every page's text one page at a time; each page is released before the next. */
export async function pdfToText(file: EngineFile, log: LogCallback): Promise<FileResult> {
  try {
    log('Starting PDF to Text conversion...');
    const bytes = await readPdfBytes(file);
    await assertPdfStreamsWithinLimit(bytes);
    log('Loading PDF document...');
    const text = await openPdfDocument(bytes.slice(), async (document) => {
      const count = document.numPages;
      log(`PDF loaded successfully. Processing ${count} pages...`);
      const { info } = await document.getMetadata().catch(() => ({ info: {} }));
      let out = infoText((info ?? {}) as Record<string, unknown>, log);
      for (let p = 1; p <= count; p += 1) {
        log(`Processing page ${p}/${count}...`);
        if (count > 1) out += `\n--- Page ${p} ---\n\n`;
        out += await withPage(document, p, async (page) => pageText(itemsToLines((await page.getTextContent()).items as TextItemLike[])));
        if (count > 1 && p < count) out += `\n${'='.repeat(50)}\n`;
      }
      return finishText(out);
    });
    log('PDF to Text conversion completed successfully!');
    throwIfConversionCancelled();
    const tempFilePath = await writeOwnedTempFile(new TextEncoder().encode(text), 'txt');
    return { tempFilePath, filename: `${fileStem(file.name)}.txt`, content: text };
  } catch (error) {
    if (isCancellation(error)) throw error;
    const message = failureText(error);
    log(`Error converting PDF to Text: ${message}`);
    throw new EngineError(TEXT_FAILED, { message });
  }
}
