// What the document preview shows for each kind of document: how much of it is read, its
// caption, and how text, HTML and Markdown are cut down to something a preview can hold.
import { textKey } from '../../i18n/translate';
import { extensionOf } from '../../paths/paths';
import { document as documentFormats } from '../../planner/formatKinds';

export const OVER_LIMIT = textKey('Document preview exceeds the memory limit.');
export const UNREADABLE = textKey('Could not read this document.');
export const PDF_NOT_RENDERED = textKey('Could not render the first PDF page.');
export const DOCX_INVALID = textKey('Invalid Word document contents.');
export const DOCX_OVER_LIMIT = textKey('Word document exceeds the preview memory limit.');
export const NO_TEXT = textKey('This output contains no text. Scanned pages need text recognition (OCR) to create editable text.');

export const CAPTIONS = {
  firstPage: textKey('First page'),
  document: textKey('Document preview'),
  cover: textKey('Cover preview'),
  text: textKey('Text preview'),
  pages: textKey('{count} pages'),
};

/** A failure the document preview shows as it is; the message is one of the sentences above. */
export class PreviewError extends Error {
  constructor(readonly source: string) {
    super(source);
    this.name = 'PreviewError';
  }
}

export const fail = (source: string): never => {
  throw new PreviewError(source);
};

export type DocumentKind = 'pdf' | 'docx' | 'comic' | 'html' | 'markdown' | 'text';

const MiB = 1024 * 1024;
export const TEXT_CHARACTERS = 100_000;
export const MAX_EMBEDDED_IMAGES = 4;

// Document formats that are not text: they are shown only once converted to something else.
const PACKED: ReadonlySet<string> = new Set(['docx', 'pdf', 'epub', 'epub2', 'epub3', 'odt', 'xlsx', 'ods', 'pptx', 'native']);
const OTHER_TEXT: ReadonlySet<string> = new Set(['text', 'plain', 'xml', 'log', 'tex', 'asciidoc', 'asciidoctor']);

/** The preview kind of a format, or none when the document preview does not show it. */
export function documentKind(format: string): DocumentKind | null {
  const f = format.toLowerCase();
  if (f === 'pdf') return 'pdf';
  if (f === 'docx') return 'docx';
  if (f === 'cbz' || f === 'cbt') return 'comic';
  if (f === 'html' || f === 'htm') return 'html';
  if (f === 'md' || f === 'markdown') return 'markdown';
  if ((documentFormats.has(f) && !PACKED.has(f)) || OTHER_TEXT.has(f)) return 'text';
  return null;
}

export const documentKindOfName = (name: string) => documentKind(extensionOf(name));

/** How many bytes of a document of this kind are read at most. */
export function readLimit(kind: DocumentKind, limitBytes: number): number {
  if (kind === 'docx') return Math.min(limitBytes, 32 * MiB);
  if (kind === 'comic') return Math.min(limitBytes, 16 * MiB);
  if (kind === 'html') return Math.min(limitBytes, 128 * MiB);
  return limitBytes;
}

export function caption(kind: DocumentKind, showsImages = false): string {
  if (kind === 'pdf') return CAPTIONS.firstPage;
  if (kind === 'comic') return CAPTIONS.cover;
  if (kind === 'docx' || showsImages) return CAPTIONS.document;
  return CAPTIONS.text;
}

/** The first characters of a text; a text of only blanks is no text. */
export function cutText(text: string): { text: string } | { empty: true } {
  if (text.trim() === '') return { empty: true };
  return { text: text.length > TEXT_CHARACTERS ? text.slice(0, TEXT_CHARACTERS) : text };
}

const EMBEDDED = /data:image\/(?:png|jpe?g|gif|webp|avif|bmp|svg\+xml);base64,[A-Za-z0-9+/=\s]+/gi;

/** Up to four Base64 images embedded in an HTML document, as data URLs. */
export function embeddedImages(html: string): string[] {
  const out: string[] = [];
  for (const match of html.matchAll(EMBEDDED)) {
    out.push(match[0].replace(/\s+/g, ''));
    if (out.length === MAX_EMBEDDED_IMAGES) break;
  }
  return out;
}

export type MarkdownPiece = { text: string } | { image: string; alt: string };

const IMAGE_LINK = /!\[([^\]]*)\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)/g;

/**
 * The Markdown text cut to its first characters, with image links that name one of the
 * document's own resource files turned into images; other links stay text.
 */
export function markdownPieces(markdown: string, resources: ReadonlyMap<string, string>): MarkdownPiece[] | { empty: true } {
  const cut = cutText(markdown);
  if ('empty' in cut) return cut;
  const out: MarkdownPiece[] = [];
  let from = 0;
  for (const match of cut.text.matchAll(IMAGE_LINK)) {
    let target: string;
    try {
      target = decodeURIComponent(match[2]!);
    } catch {
      target = match[2]!;
    }
    const url = resources.get(target.replace(/^\.\//, ''));
    if (!url) continue;
    if (match.index > from) out.push({ text: cut.text.slice(from, match.index) });
    out.push({ image: url, alt: match[1]! });
    from = match.index + match[0].length;
  }
  if (from < cut.text.length) out.push({ text: cut.text.slice(from) });
  return out;
}

/** A PDF page's render scale for the preview: at most 1.5, the long side at most 720 pixels. */
export const pdfPageScale = (width: number, height: number, longSide = 720, maxScale = 1.5) => Math.min(maxScale, longSide / Math.max(width, height));

/** The scale after the canvas cap: the same scale when the canvas fits, else one that fits. */
export function cappedScale(width: number, height: number, scale: number, capBytes: number): number {
  const bytes = Math.ceil(width * scale) * Math.ceil(height * scale) * 4;
  if (bytes <= capBytes) return scale;
  return scale * Math.sqrt(capBytes / bytes) * 0.999;
}
