// The words of a message's HTML body as plain text, for a message that has no text part: what a
// reader sees, line by line, without the markup, the styles and the scripts.

// Elements whose content is never shown as text.
const HIDDEN = new Set(['head', 'style', 'script', 'template', 'title', 'noscript', 'object', 'iframe', 'svg']);
// Elements that stand on lines of their own.
const BLOCKS = new Set(
  'address article aside blockquote center dd div dl dt fieldset figcaption figure footer form h1 h2 h3 h4 h5 h6 header hr li main nav ol p pre section table tbody thead tfoot tr ul'.split(
    ' ',
  ),
);
const CELLS = new Set(['td', 'th']);

// Marks left by the walk: a block's edge wants a line of its own, a paragraph's an empty line.
const LINE = '\uE000';
const PARAGRAPH = '\uE001';

/** Joins the pieces: runs of spaces become one, each run of marks one line break or empty line. */
function tidy(text: string): string {
  return text
    .replace(/[ \t\f\r\u00a0]*[\uE000\uE001][\s\uE000\uE001]*/g, (run) => (run.includes(PARAGRAPH) ? '\n\n' : '\n'))
    .split('\n')
    .map((line) => line.replace(/[ \t\f\r\u00a0]+/g, ' ').trim())
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

function walk(node: Node, out: string[], pre: boolean): void {
  if (node.nodeType === 3) {
    const text = node.nodeValue ?? '';
    // Outside a pre element a line break in the source is only a space.
    out.push(pre ? text : text.replace(/\s+/g, ' '));
    return;
  }
  if (node.nodeType !== 1) return;
  const name = (node as Element).localName;
  if (HIDDEN.has(name)) return;
  if (name === 'br') {
    out.push('\n');
    return;
  }
  if (name === 'img') {
    const alt = (node as Element).getAttribute('alt')?.trim();
    if (alt) out.push(alt);
    return;
  }
  const paragraph = name === 'p' || /^h[1-6]$/.test(name);
  const block = BLOCKS.has(name);
  if (block) out.push(paragraph ? PARAGRAPH : LINE);
  if (name === 'li') out.push('- ');
  for (const child of Array.from(node.childNodes)) walk(child, out, pre || name === 'pre');
  if (CELLS.has(name)) out.push(' ');
  if (block) out.push(paragraph ? PARAGRAPH : LINE);
}

// Where no HTML parser is at hand: the tags taken out, blocks on lines of their own.
function roughText(html: string): string {
  const entities: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: ' ' };
  return html
    .replace(/<(head|style|script|template|title)\b[\s\S]*?<\/\1\s*>/gi, '')
    .replace(/<!--[\s\S]*?-->/g, '')
    .replace(/\s+/g, ' ')
    .replace(/<br\b[^>]*>/gi, '\n')
    .replace(new RegExp(`</?(?:${[...BLOCKS].join('|')})\\b[^>]*>`, 'gi'), LINE)
    .replace(/<[^>]*>/g, '')
    .replace(/&(amp|lt|gt|quot|apos|nbsp);/g, (_, name: string) => entities[name]!);
}

/** The text of an HTML body; empty when the page shows no words. */
export function htmlBodyText(html: string): string {
  if (typeof DOMParser === 'undefined') return tidy(roughText(html));
  const page = new DOMParser().parseFromString(html, 'text/html');
  const out: string[] = [];
  walk(page.body ?? page.documentElement, out, false);
  return tidy(out.join(''));
}
