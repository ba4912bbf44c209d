// An SVG made safe to place inside the window's own page: the traced picture comes from a tool,
// but a source SVG can carry anything, and inline SVG runs scripts and loads what it links to.
import { declaresEntities } from '../engine/svgEntities';

const REMOVED_ELEMENTS = new Set(['script', 'foreignobject', 'iframe', 'object', 'embed', 'link', 'metadata']);
const PART_ELEMENTS = new Set(['path', 'polygon', 'polyline', 'rect', 'circle', 'ellipse']);
const SVG_NS = 'http://www.w3.org/2000/svg';

function unsafeAttribute(attribute: Attr): boolean {
  const name = attribute.name.toLowerCase();
  const value = attribute.value.toLowerCase();
  if (name.startsWith('on')) return true;
  if (value.includes('javascript:') || value.includes('data:text/html')) return true;
  return attribute.localName.toLowerCase() === 'href' && !attribute.value.trim().startsWith('#');
}

function cleanElement(element: Element): void {
  for (const attribute of [...element.attributes]) {
    if (unsafeAttribute(attribute)) element.removeAttributeNode(attribute);
  }
}

const positive = (text: string | null) => {
  const value = Number.parseFloat(text ?? '');
  return Number.isFinite(value) && value > 0 ? value : undefined;
};

/**
 * The parsed, cleaned SVG root, sized to fill its box, or null when the text is not an SVG
 * document or declares entities. Every element that runs code or embeds another document goes, and so does every
 * event attribute, script address and link that leaves the picture.
 */
export function sanitizeSvg(text: string, parser: DOMParser = new DOMParser()): SVGSVGElement | null {
  if (declaresEntities(text)) return null;
  let parsed: Document;
  try {
    parsed = parser.parseFromString(text, 'image/svg+xml');
  } catch {
    return null;
  }
  const root = parsed.documentElement;
  if (!root || root.localName !== 'svg' || root.namespaceURI !== SVG_NS) return null;
  if (parsed.getElementsByTagName('parsererror').length > 0) return null;
  for (const element of [...root.querySelectorAll('*')]) {
    if (REMOVED_ELEMENTS.has(element.localName.toLowerCase())) element.remove();
  }
  cleanElement(root);
  for (const element of root.querySelectorAll('*')) cleanElement(element);
  if (!root.hasAttribute('viewBox')) {
    const width = positive(root.getAttribute('width'));
    const height = positive(root.getAttribute('height'));
    if (width !== undefined && height !== undefined) root.setAttribute('viewBox', `0 0 ${width} ${height}`);
  }
  root.setAttribute('width', '100%');
  root.setAttribute('height', '100%');
  return root as unknown as SVGSVGElement;
}

/** The shapes of a picture, in document order: each one a part the user can pick. */
export function svgParts(root: Element): SVGGraphicsElement[] {
  return [...root.querySelectorAll('*')].filter((element) => PART_ELEMENTS.has(element.localName)) as SVGGraphicsElement[];
}
