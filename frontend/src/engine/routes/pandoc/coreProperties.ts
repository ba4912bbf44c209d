// The title block a Word document keeps in its core properties (docProps/core.xml): title,
// subject, author, creation date and description. Pandoc's reader takes a title block only from
// the document's title paragraphs, so these are handed to it as metadata defaults, which a title
// paragraph of the document still overrides.

/** More than any real core.xml holds; a larger part is not read. */
export const CORE_XML_LIMIT = 256 * 1024;

export type TitleBlock = Partial<Record<'title' | 'subtitle' | 'author' | 'date' | 'abstract', string | string[]>>;

const ENTITIES: Readonly<Record<string, string>> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

/** The text of an element: the five XML entities and character references decoded, nothing expanded. */
function decodeText(text: string): string {
  return text
    .replace(/<!\[CDATA\[([\s\S]*?)\]\]>/g, '$1')
    .replace(/<[^>]*>/g, '')
    .replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, name: string) => {
      if (name[0] !== '#') return ENTITIES[name] ?? whole;
      const code = name[1] === 'x' || name[1] === 'X' ? Number.parseInt(name.slice(2), 16) : Number(name.slice(1));
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    })
    .trim();
}

function element(xml: string, name: string): string | undefined {
  const match = new RegExp(`<${name}(?:\\s[^>]*)?>([\\s\\S]*?)</${name}>`).exec(xml);
  const text = match ? decodeText(match[1]!) : '';
  return text === '' ? undefined : text;
}

/** The title block of a core.xml text; fields the document leaves empty are absent. */
export function titleBlockOf(xml: string): TitleBlock {
  const block: TitleBlock = {};
  const title = element(xml, 'dc:title');
  const subject = element(xml, 'dc:subject');
  const creator = element(xml, 'dc:creator');
  const created = element(xml, 'dcterms:created');
  const description = element(xml, 'dc:description');
  if (title) block.title = title;
  if (subject) block.subtitle = subject;
  if (creator) {
    const authors = creator
      .split(';')
      .map((a) => a.trim())
      .filter((a) => a !== '');
    block.author = authors.length === 1 ? authors[0]! : authors;
  }
  const day = created && /^(\d{4}-\d{2}-\d{2})/.exec(created)?.[1];
  if (day) block.date = day;
  if (description) block.abstract = description;
  return block;
}

/** The core properties of a Word document's bytes; an empty block when it has none to read. */
export async function docxTitleBlock(bytes: Uint8Array): Promise<TitleBlock> {
  const { default: JSZip } = await import('jszip');
  const zip = await JSZip.loadAsync(bytes);
  const part = zip.file('docProps/core.xml');
  if (!part) return {};
  const size = (part as unknown as { _data?: { uncompressedSize?: number } })._data?.uncompressedSize;
  if (size === undefined || size > CORE_XML_LIMIT) return {};
  return titleBlockOf(await part.async('string'));
}
