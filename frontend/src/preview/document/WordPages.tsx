// A Word document's pages, drawn for the document preview.
import { useEffect, useRef } from 'react';
import { wordNodes } from './wordNodes';
import { DOCX_INVALID } from './rules';

/** Word pages drawn inside a shadow root, so the document's styles stay inside it, scaled to the width. */
export function WordPages(props: { data: Blob; onError: (message: string) => void }) {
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
