// PDF to Markdown: the text from pdf.js text lines, headings by their font size, the embedded
// images by pdf.js, each page's images placed where that page's share of the text ends. With images the answer
// is a bundle: the Markdown first, then each image naming the Markdown that refers to it.
import { textKey } from '../../../i18n/translate';
import { fileStem } from '../../../paths/paths';
import { EngineError, failureText, isCancellation } from '../../errors';
import { throwIfConversionCancelled } from '../../jobRunner';
import { writeOwnedTempFile } from '../../tempFiles';
import type { EngineFile, FileResult, LogCallback } from '../../types';
import { extractPdfImages, removeImages, type ExtractedImage } from '../../pdf/extractImages';
import { markdownOfLines } from './markdownText';
import { openPdfDocument, withPage } from '../../pdf/pdfjs';
import { itemsToTextLines, type TextItemLike, type TextLine } from './pdfToText';
import { readPdfBytes } from '../../pdf/readPdfBytes';
import { assertPdfPicturesWithinBudget } from '../../pdf/pdfPictures';
import { assertPdfStreamsWithinLimit } from '../../pdf/streamBudget';

export const MARKDOWN_FAILED = textKey('PDF to Markdown conversion failed: {message}');
export const MARKDOWN_BUNDLE = 'markdown-asset-bundle';

export interface PageChars {
  pageNum: number;
  charCount: number;
  cumulativeChars: number;
}

/** Puts each page's image block where that page's share of the characters ends. */
export function placeImages(markdown: string, pages: readonly PageChars[], images: readonly { pageNumber: number; filename: string }[]): string {
  const total = pages.reduce((sum, p) => sum + p.charCount, 0);
  const blocks = new Map<number, string[]>();
  const pageNumbers = [...new Set(images.map((i) => i.pageNumber))].sort((a, b) => a - b);
  for (const pageNumber of pageNumbers) {
    const page = pages.find((p) => p.pageNum === pageNumber);
    const position = total === 0 || !page ? markdown.length : Math.floor(((page.cumulativeChars + page.charCount) / total) * markdown.length);
    let block = '\n\n';
    for (const image of images.filter((i) => i.pageNumber === pageNumber))
      block += `![Image from page ${pageNumber}](./${encodeURIComponent(image.filename)})\n\n`;
    blocks.set(position, [...(blocks.get(position) ?? []), block]);
  }
  let out = markdown;
  for (const position of [...blocks.keys()].sort((a, b) => b - a))
    out = out.slice(0, position) + blocks.get(position)!.join('') + out.slice(position);
  return out;
}

export function tidyMarkdown(text: string): string {
  return text.replace(/\n{3,}/g, '\n\n').trim();
}

async function pageCharacters(bytes: Uint8Array): Promise<PageChars[]> {
  return openPdfDocument(bytes.slice(), async (document) => {
    const pages: PageChars[] = [];
    let cumulative = 0;
    for (let n = 1; n <= document.numPages; n += 1) {
      const count = await withPage(document, n, async (page) =>
        (await page.getTextContent()).items.reduce((sum, item) => sum + ('str' in item ? item.str.length : 0), 0),
      );
      pages.push({ pageNum: n, charCount: count, cumulativeChars: cumulative });
      cumulative += count;
    }
    return pages;
  });
}

/** The Markdown text of every page, read one page at a time. */
async function markdownText(bytes: Uint8Array): Promise<string> {
  return openPdfDocument(bytes.slice(), async (document) => {
    const pages: TextLine[][] = [];
    for (let n = 1; n <= document.numPages; n += 1)
      pages.push(await withPage(document, n, async (page) => itemsToTextLines((await page.getTextContent()).items as TextItemLike[])));
    return markdownOfLines(pages);
  });
}

export async function pdfToMarkdown(file: EngineFile, log: LogCallback): Promise<FileResult | FileResult[]> {
  let images: ExtractedImage[] = [];
  try {
    log('Starting PDF to Markdown conversion...');
    const bytes = await readPdfBytes(file);
    await assertPdfStreamsWithinLimit(bytes);
    await assertPdfPicturesWithinBudget(bytes, file.name);
    log('Converting PDF to Markdown...');
    let markdown = await markdownText(bytes);
    log('Markdown conversion complete. Extracting images...');
    const stem = fileStem(file.name);
    images = await extractPdfImages(stem, log, bytes);
    log(`Extracted ${images.length} images.`);
    if (images.length > 0) {
      log('Calculating character positions for images...');
      const pages = await pageCharacters(bytes);
      log(`Total characters in PDF: ${pages.reduce((sum, p) => sum + p.charCount, 0)}`);
      log('Inserting images at calculated positions...');
      markdown = placeImages(markdown, pages, images);
    }
    log('Cleaning up markdown formatting...');
    markdown = tidyMarkdown(markdown);
    log('PDF to Markdown conversion completed successfully!');
    throwIfConversionCancelled();
    const filename = `${stem}.md`;
    const tempFilePath = await writeOwnedTempFile(new TextEncoder().encode(markdown), 'md');
    if (images.length === 0) {
      log('No embedded images found, returning markdown file only');
      return { tempFilePath, filename };
    }
    log(`Returning markdown file with ${images.length} extracted images`);
    const bundle = { bundleKind: MARKDOWN_BUNDLE };
    return [
      { tempFilePath, filename, ...bundle, artifactRole: 'primary', auxiliary: false, role: 'primary' },
      ...images.map((image) => ({
        ...image,
        ...bundle,
        artifactRole: 'auxiliary',
        auxiliary: true,
        role: 'resource',
        referencedBy: filename,
        mediaType: 'image/png',
      })),
    ];
  } catch (error) {
    await removeImages(images);
    if (isCancellation(error)) throw error;
    const message = failureText(error);
    log(`Error converting PDF to Markdown: ${message}`);
    throw new EngineError(MARKDOWN_FAILED, { message });
  }
}
