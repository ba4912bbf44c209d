// The Markdown text of a PDF from its pdf.js text lines, in the order the pages draw them: lines
// set larger than the running text become headings (the largest size "#", the next "##", …),
// list lines stay lines of their own (a drawn bullet as "-"), and the other lines join into paragraphs where the gap
// between them is no wider than a line. A page's closing page number is left out.
import { isListLine, type TextLine, type TextSpan } from './pdfToText';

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

// A table of aligned text: at least three lines in a row, each cut by gaps of at least its font
// size into the same number (two or more) of short cells, each cell overlapping the one above it.
const TABLE_LINES = 3;
const LONGEST_CELL = 30;

function cellsOf(line: TextLine): TextSpan[] | undefined {
  const spans = [...(line.spans ?? [])].sort((a, b) => a.x0 - b.x0);
  if (spans.length < 2 || line.size <= 0) return undefined;
  const cells: TextSpan[] = [];
  for (const span of spans) {
    const last = cells.at(-1);
    if (last && span.x0 - last.x1 < line.size)
      Object.assign(last, { text: last.text + (span.x0 - last.x1 > line.size * 0.2 ? ' ' : '') + span.text, x1: Math.max(last.x1, span.x1) });
    else cells.push({ ...span });
  }
  for (const cell of cells) cell.text = cell.text.trim().replace(/\s+/g, ' ');
  return cells.length >= 2 && cells.every((c) => c.text.length <= LONGEST_CELL) ? cells : undefined;
}

const lineUp = (a: readonly TextSpan[], b: readonly TextSpan[]) =>
  a.length === b.length && a.every((cell, k) => cell.x0 <= b[k]!.x1 && b[k]!.x0 <= cell.x1);
const pipeCell = (text: string) => text.replace(/\\/g, '\\\\').replace(/\|/g, '\\|');

/** The runs of a page's lines that form tables, keyed by their first line, as GFM pipe tables. */
function alignedRuns(lines: readonly TextLine[]): Map<number, { markdown: string }> & { inside: Set<number> } {
  const runs = Object.assign(new Map<number, { markdown: string }>(), { inside: new Set<number>() });
  const cells = lines.map(cellsOf);
  for (let start = 0; start < lines.length;) {
    let end = start;
    while (cells[start] && end + 1 < lines.length && cells[end + 1] && lineUp(cells[end]!, cells[end + 1]!)) end += 1;
    if (cells[start] && end - start + 1 >= TABLE_LINES) {
      const rows = cells.slice(start, end + 1).map((row) => `| ${row!.map((c) => pipeCell(c.text)).join(' | ')} |`);
      const rule = `| ${cells[start]!.map(() => '---').join(' | ')} |`;
      runs.set(start, { markdown: [rows[0], rule, ...rows.slice(1)].join('\n') });
      for (let i = start; i <= end; i += 1) runs.inside.add(i);
      start = end + 1;
    } else start += 1;
  }
  return runs;
}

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
    const tables = alignedRuns(kept);
    for (const [index, line] of kept.entries()) {
      const table = tables.get(index);
      if (table) {
        close();
        blocks.push(table.markdown);
        previous = null;
      }
      if (tables.inside.has(index)) continue;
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
