// A document shown in the editor: the first page of a PDF, the pages of a Word document, the
// cover of a comic, or the beginning of a text, HTML or Markdown document.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useLanguage } from '../../ThemeChanger';
import { EngineError } from '../../engine/errors';
import type { SourceParts } from '../../engine/types';
import { LimitedReadError } from '../readLimited';
import { RenderAbandoned } from './pdfPoster';
import { loadDocument, type Shown } from './documentLoad';
import { CAPTIONS, caption, documentKind, PreviewError, UNREADABLE } from './rules';
import { WordPages } from './WordPages';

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
    loadDocument(kind, wanted.format, wanted.url, wanted.file, wanted.limitBytes, wanted.resources, made, abandon.signal).then(
      take,
      (error: unknown) => {
        if (error instanceof RenderAbandoned) return take({ kind: 'loading' });
        if (error instanceof EngineError) return take({ kind: 'error', message: error.source, values: error.values });
        const known = error instanceof PreviewError || error instanceof LimitedReadError;
        if (!known && !abandon.signal.aborted) console.warn('Could not show the document preview:', error);
        take({ kind: 'error', message: known ? error.message : UNREADABLE });
      },
    );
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
