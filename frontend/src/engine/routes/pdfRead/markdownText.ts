// The Markdown text of a PDF from its pdf.js text lines, in the order the pages draw them: lines
// set larger than the running text become headings (the largest size "#", the next "##", …),
// list lines stay lines of their own (a drawn bullet as "-"), and the other lines join into paragraphs where the gap
// between them is no wider than a line. A page's closing page number is left out.
import { isListLine, type TextLine } from './pdfToText';

const HEADING_SCALE = 1.15;
const LONGEST_HEADING = 120;
const PARAGRAPH_GAP = 1.5;

const sizeKey = (size: number) => Math.round(size * 2) / 2;

/** The font size most of the document's characters are set in. */
function bodySize(pages: readonly (readonly TextLine[])[]): number {
  const counts = new Map<number, number>();
  for (const line of pages.flat()) {
    const key = sizeKey(line.size);
    counts.set(key, (counts.get(key) ?? 0) + line.text.trim().length);
  }
  let best = 0;
  let most = -1;
  for (const [size, count] of counts) if (count > most) [best, most] = [size, count];
  return best;
}

const isPageNumber = (text: string) => /^\d{1,4}$/.test(text);

export function markdownOfLines(pages: readonly (readonly TextLine[])[]): string {
  const body = bodySize(pages);
  const headingOf = (line: TextLine, text: string) =>
    body > 0 && line.size >= body * HEADING_SCALE && text.length <= LONGEST_HEADING && !isListLine(text);
  const headingSizes = [...new Set(pages.flat().flatMap((l) => (headingOf(l, l.text.trim()) ? [sizeKey(l.size)] : [])))].sort((a, b) => b - a);
  const level = (size: number) => Math.min(6, headingSizes.indexOf(sizeKey(size)) + 1);

  const blocks: string[] = [];
  let paragraph: string[] = [];
  let heading: { size: number; words: string[] } | null = null;
  let previous: TextLine | null = null;
  const close = () => {
    if (paragraph.length > 0) blocks.push(paragraph.join(' '));
    if (heading) blocks.push(`${'#'.repeat(level(heading.size))} ${heading.words.join(' ')}`);
    paragraph = [];
    heading = null;
  };
  for (const lines of pages) {
    const kept = lines.filter((l) => l.text.trim() !== '');
    if (kept.length > 0 && isPageNumber(kept.at(-1)!.text.trim())) kept.pop();
    for (const line of kept) {
      const text = line.text.trim().replace(/\s+/g, ' ');
      if (headingOf(line, text)) {
        // A heading set over two lines stays one heading.
        if (!heading || sizeKey(heading.size) !== sizeKey(line.size)) {
          close();
          heading = { size: line.size, words: [] };
        }
        heading.words.push(text);
      } else if (isListLine(text)) {
        close();
        blocks.push(text.replace(/^•\s/, '- '));
      } else {
        const gap = previous ? previous.y - line.y : 0;
        if (heading || (paragraph.length > 0 && (gap < 0 || gap > PARAGRAPH_GAP * Math.max(line.size, previous!.size)))) close();
        paragraph.push(text);
      }
      previous = line;
    }
    close();
    previous = null;
  }
  close();
  return blocks.join('\n\n');
}
