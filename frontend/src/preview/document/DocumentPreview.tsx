// A document shown in the editor: the first page of a PDF, the pages of a Word document, the
// cover of a comic, or the beginning of a text, HTML or Markdown document.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useLanguage } from '../../ThemeChanger';
import { EngineError } from '../../engine/errors';
import { assertEmbeddedWithinBudget, assertPictureWithinBudget } from '../../engine/pictures/pixelBudget';
import type { SourceParts } from '../../engine/types';
import type { TextValues } from '../../i18n/translate';
import { LimitedReadError, readLimited } from '../readLimited';
import { comicPreview } from './comicPreview';
import { wordNodes } from './wordNodes';
import { DOCUMENT_PAGE, pdfPreviewPoster, RenderAbandoned, renderFirstPdfPage } from './pdfPoster';
import { largestPdfPicture } from '../../engine/pdf/pdfPictures';
import { picturesWithinBudget, refusal, wordWithinBudget, type Refusal } from './previewPictures';
import {
  CAPTIONS,
  caption,
  cutText,
  DOCX_INVALID,
  DOCX_OVER_LIMIT,
  documentKind,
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

type Shown =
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

async function load(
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

export function DocumentPreview(props: {
  /** Where the document is read from. */
  url: string | null;
  /** The record itself, when the page holds its bytes (a PDF then gets its cached poster). */
  file?: SourceParts;
  format: string;
  limitBytes: number;
  /** Files that came with the document (Markdown images), by their relative names. */
  resources?: ReadonlyMap<string, string>;
  testId?: string;
  /** The accessible name of the view. */
  label?: string;
  /**
   * A conversion is running: the document is not drawn now, so that the page leaves the
   * processor to the run. What is shown stays; a drawing under way is given up and started again
   * once this is false, unless the document has been replaced by then.
   */
  held?: boolean;
}) {
  const { t } = useLanguage();
  const kind = documentKind(props.format);
  const [shown, setShown] = useState<Shown>({ kind: 'loading' });
  const resources = props.resources ?? EMPTY;
  const { format, url, file, limitBytes, held = false } = props;
  // What is to be shown, and what `shown` was drawn from with the object URLs made for it.
  const wanted = useMemo(() => ({ format, url, file, limitBytes, resources }), [format, url, file, limitBytes, resources]);
  const drawn = useRef<{ from: typeof wanted; made: string[] } | null>(null);

  useEffect(() => {
    if (!kind || drawn.current?.from === wanted || held) return undefined;
    const abandon = new AbortController();
    const made: string[] = [];
    // A drawing given up (held, replaced or closed) is not shown and keeps nothing.
    const take = (next: Shown) => {
      if (abandon.signal.aborted) return void made.forEach((src) => URL.revokeObjectURL(src));
      for (const src of drawn.current?.made ?? []) URL.revokeObjectURL(src);
      drawn.current = { from: wanted, made };
      setShown(next);
    };
    setShown({ kind: 'loading' });
    load(kind, wanted.format, wanted.url, wanted.file, wanted.limitBytes, wanted.resources, made, abandon.signal).then(take, (error: unknown) => {
      if (error instanceof RenderAbandoned) return take({ kind: 'loading' });
      if (error instanceof EngineError) return take({ kind: 'error', message: error.source, values: error.values });
      const known = error instanceof PreviewError || error instanceof LimitedReadError;
      if (!known && !abandon.signal.aborted) console.warn('Could not show the document preview:', error);
      take({ kind: 'error', message: known ? error.message : UNREADABLE });
    });
    return () => abandon.abort();
  }, [kind, wanted, held]);

  // Leaving the view lets go of what was drawn.
  useEffect(
    () => () => {
      for (const src of drawn.current?.made ?? []) URL.revokeObjectURL(src);
      drawn.current = null;
    },
    [],
  );

  if (!kind) return null;
  const label = shown.kind === 'images' ? t(caption(kind, true)) : t(caption(kind));
  return (
    <figure
      className="absolute inset-0 m-0 flex flex-col overflow-hidden"
      data-testid={props.testId}
      aria-label={props.label}
      data-document-kind={kind}
      data-document-state={shown.kind}
    >
      <figcaption className="z-10 self-end px-2 pt-2 text-xs opacity-70">
        {label}
        {shown.kind === 'image' && shown.pages !== undefined && ` · ${t(CAPTIONS.pages, { count: shown.pages })}`}
      </figcaption>
      {(shown.kind === 'pieces' || shown.kind === 'docx' || shown.kind === 'image') && shown.refused && (
        <p className="z-10 px-2 text-xs" data-testid="preview-picture-refused">
          {t(shown.refused.message, shown.refused.values)}
        </p>
      )}
      <div className="flex min-h-0 flex-1 items-start justify-center overflow-auto p-2">
        {shown.kind === 'loading' && !held && <span className="loading loading-spinner loading-sm self-center" />}
        {shown.kind === 'error' && <p className="self-center px-4 text-center text-sm">{t(shown.message, shown.values)}</p>}
        {shown.kind === 'image' && <img className="max-h-full max-w-full object-contain shadow" src={shown.src} alt="" />}
        {shown.kind === 'images' && (
          <div className="grid grid-cols-2 gap-2">
            {shown.srcs.map((src) => (
              <img key={src} className="max-h-40 max-w-full object-contain" src={src} alt="" />
            ))}
          </div>
        )}
        {shown.kind === 'text' && <pre className="w-full whitespace-pre-wrap break-words text-xs">{shown.text}</pre>}
        {shown.kind === 'pieces' && (
          <div className="w-full whitespace-pre-wrap break-words font-mono text-xs">
            {shown.pieces.map((piece, i) =>
              'image' in piece ? (
                <img key={i} className="my-1 max-w-full" src={piece.image} alt={piece.alt} />
              ) : 'placeholder' in piece ? (
                <span key={i} role="img" aria-label={piece.placeholder} className="my-1 inline-block border border-dashed px-2 opacity-70">
                  {piece.placeholder}
                </span>
              ) : (
                <span key={i}>{piece.text}</span>
              ),
            )}
          </div>
        )}
        {shown.kind === 'docx' && <WordPages data={shown.data} onError={(message) => setShown({ kind: 'error', message })} />}
      </div>
    </figure>
  );
}

const EMPTY: ReadonlyMap<string, string> = new Map();

/** Word pages drawn inside a shadow root, so the document's styles stay inside it, scaled to the width. */
function WordPages(props: { data: Blob; onError: (message: string) => void }) {
  const host = useRef<HTMLDivElement>(null);
  const onError = useRef(props.onError);
  onError.current = props.onError;
  useEffect(() => {
    const element = host.current;
    if (!element) return undefined;
    let gone = false;
    const root = element.shadowRoot ?? element.attachShadow({ mode: 'open' });
    root.replaceChildren();
    const styles = window.document.createElement('div');
    const body = window.document.createElement('div');
    body.style.transformOrigin = 'top left';
    // As wide as the pages: the renderer centres them in its wrapper, and a wrapper as narrow as
    // the view would push their left part out of it, where no scaling brings it back.
    body.style.width = 'max-content';
    root.append(styles, body);
    const fit = () => {
      const wide = body.scrollWidth;
      const scale = wide > 0 ? Math.min(1, element.clientWidth / wide) : 1;
      body.style.transform = `scale(${scale})`;
      element.style.height = `${body.scrollHeight * scale}px`;
    };
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(fit);
    wordNodes(props.data, { inWrapper: true, renderAltChunks: false, renderComments: false, useBase64URL: true, experimental: false }).then(
      (nodes) => {
        if (gone) return;
        for (const node of nodes) (node.nodeName === 'STYLE' ? styles : body).appendChild(node);
        fit();
        observer?.observe(element);
      },
      (error: unknown) => {
        console.warn('Could not render the Word document:', error);
        if (!gone) onError.current(DOCX_INVALID);
      },
    );
    return () => {
      gone = true;
      observer?.disconnect();
      root.replaceChildren();
    };
  }, [props.data]);
  // Links inside the document must not take the window away from the converter.
  return <div ref={host} className="w-full overflow-hidden bg-white" onClickCapture={(event) => event.preventDefault()} data-testid="word-pages" />;
}
