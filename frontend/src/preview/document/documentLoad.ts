// Reading a document for its preview: what the view shows of a PDF, a Word document, a comic, or
// a text, HTML or Markdown document, read within the memory limit and the pixel budget.
import { assertEmbeddedWithinBudget, assertPictureWithinBudget } from '../../engine/pictures/pixelBudget';
import type { SourceParts } from '../../engine/types';
import type { TextValues } from '../../i18n/translate';
import { readLimited } from '../readLimited';
import { comicPreview } from './comicPreview';
import { DOCUMENT_PAGE, pdfPreviewPoster, renderFirstPdfPage } from './pdfPoster';
import { largestPdfPicture } from '../../engine/pdf/pdfPictures';
import { picturesWithinBudget, refusal, wordWithinBudget, type Refusal } from './previewPictures';
import {
  cutText,
  DOCX_OVER_LIMIT,
  embeddedImages,
  markdownPieces,
  NO_TEXT,
  OVER_LIMIT,
  PDF_NOT_RENDERED,
  PreviewError,
  readLimit,
  UNREADABLE,
  type DocumentKind,
  type MarkdownPiece,
} from './rules';

/** A Markdown piece, or the alternative text of a picture left out. */
type ShownPiece = MarkdownPiece | { placeholder: string };

export type Shown =
  | { kind: 'loading' }
  | { kind: 'error'; message: string; values?: TextValues }
  | { kind: 'image'; src: string; pages?: number; refused?: Refusal }
  | { kind: 'images'; srcs: string[] }
  | { kind: 'text'; text: string }
  | { kind: 'pieces'; pieces: ShownPiece[]; refused?: Refusal }
  | { kind: 'docx'; data: Blob; refused?: Refusal };

const canvasPng = (canvas: HTMLCanvasElement) =>
  new Promise<Blob>((resolve, reject) => canvas.toBlob((png) => (png ? resolve(png) : reject(new PreviewError(PDF_NOT_RENDERED))), 'image/png'));

function plainText(html: string): string {
  const parsed = new DOMParser().parseFromString(html, 'text/html');
  for (const node of parsed.querySelectorAll('script, style, noscript, template')) node.remove();
  return parsed.body?.textContent ?? '';
}

export async function loadDocument(
  kind: DocumentKind,
  format: string,
  url: string | null,
  file: SourceParts | undefined,
  limitBytes: number,
  resources: ReadonlyMap<string, string>,
  made: string[],
  signal: AbortSignal,
): Promise<Shown> {
  const objectUrl = (blob: Blob) => {
    const src = URL.createObjectURL(blob);
    made.push(src);
    return src;
  };
  // A record the page holds is drawn once and kept; inside the shell documents come by URL.
  // A PDF's page is drawn without a picture over the pixel budget; the preview says so.
  if (kind === 'pdf' && file?.arrayBuffer) {
    if ((file.size ?? 0) > limitBytes) throw new PreviewError(OVER_LIMIT);
    const poster = await pdfPreviewPoster(file);
    return { kind: 'image', src: objectUrl(poster.png), refused: refusal(poster.largest, file.name) };
  }
  if (!url) throw new PreviewError(UNREADABLE);
  const bound = readLimit(kind, limitBytes);
  const blob = await readLimited(url, bound, kind === 'docx' ? DOCX_OVER_LIMIT : OVER_LIMIT, UNREADABLE);
  // The name a picture over the pixel budget is reported in.
  const name = file?.name ?? decodeURIComponent(url.slice(url.lastIndexOf('/') + 1));
  if (kind === 'pdf') {
    const bytes = new Uint8Array(await blob.arrayBuffer());
    const refused = refusal(await largestPdfPicture(bytes), name);
    return { kind: 'image', src: objectUrl(await canvasPng(await renderFirstPdfPage(bytes, DOCUMENT_PAGE, signal))), refused };
  }
  if (kind === 'docx') {
    const checked = await wordWithinBudget(blob);
    return { kind: 'docx', data: checked.data, refused: refusal(checked.largest, name) };
  }
  if (kind === 'comic') {
    const cover = await comicPreview(blob, format, limitBytes);
    assertPictureWithinBudget(new Uint8Array(await cover.page.arrayBuffer()), name, true);
    return { kind: 'image', src: objectUrl(cover.page), pages: cover.pages };
  }
  const text = await blob.text();
  if (kind === 'html') {
    assertEmbeddedWithinBudget(text, name);
    const images = embeddedImages(text);
    if (images.length > 0) return { kind: 'images', srcs: images };
    const cut = cutText(plainText(text));
    return 'empty' in cut ? { kind: 'error', message: NO_TEXT } : { kind: 'text', text: cut.text };
  }
  if (kind === 'markdown') {
    const pieces = markdownPieces(text, resources);
    if ('empty' in pieces) return { kind: 'error', message: NO_TEXT };
    const { refused, largest } = await picturesWithinBudget(pieces.filter((piece) => 'image' in piece));
    const shown = pieces.map((piece) => ('image' in piece && refused.has(piece) ? { placeholder: piece.alt } : piece));
    return { kind: 'pieces', pieces: shown, refused: refusal(largest, name) };
  }
  const cut = cutText(text);
  return 'empty' in cut ? { kind: 'error', message: NO_TEXT } : { kind: 'text', text: cut.text };
}
