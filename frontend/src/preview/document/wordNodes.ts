// A Word document drawn for the preview, with nothing in it able to fetch. The renderer writes
// values from the document into style text unescaped (a numbering level's text goes inside a
// quoted "content", a colour or font name after its property), so a document can close the
// quote and add rules of its own, web pictures among them. Its nodes are taken before they join
// the page, and every style in them loses what names an address outside the document.
import type { Options } from 'docx-preview';
import { withoutRemoteReferences } from '../../engine/cssReferences';

// The renderer's own pictures and fonts are data or blob addresses; "#…" stays inside the page.
const inDocument = (address: string) => /^(?:data:|blob:|#)/i.test(address);

function clean(node: Node): void {
  if (node.nodeType !== 1) return;
  const element = node as Element;
  for (const styled of [element, ...element.querySelectorAll('*')]) {
    if (styled.localName === 'style') styled.textContent = withoutRemoteReferences(styled.textContent ?? '', inDocument);
    const style = styled.getAttribute('style');
    if (style !== null) styled.setAttribute('style', withoutRemoteReferences(style, inDocument));
  }
}

/** The renderer's nodes for the document (style elements among them), cleaned before any is placed. */
export async function wordNodes(data: Blob, options: Partial<Options>): Promise<Node[]> {
  const { parseAsync, renderDocument } = await import('docx-preview');
  const nodes = await renderDocument(await parseAsync(new Uint8Array(await data.arrayBuffer()), options), options);
  nodes.forEach(clean);
  return nodes;
}
