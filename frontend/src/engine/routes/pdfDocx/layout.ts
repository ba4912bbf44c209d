// Page models into one flowing document: running headers and footers found by repetition, the
// page margins, each page's paragraphs, tables, images and rules in reading order, paragraphs
// and tables that run on across a page end, the spacing between blocks, lists and sections.
import { anchorPageTopImages, floatImages } from './floating';
import { findListNumbering } from './lists';
import type {
  Block,
  Box,
  DocumentModel,
  FontEntry,
  ImageBlock,
  Margins,
  PageModel,
  ParagraphBlock,
  Run,
  RuleBlock,
  Section,
  TableBlock,
  TableCell,
  TextItem,
  TextRun,
} from './model';
import { isTextRun } from './model';
import {
  buildLines,
  buildParagraph,
  buildParagraphs,
  insertByPosition,
  linePitch,
  readingOrder,
  roundHalf,
  type Line,
  type Structure,
} from './paragraphs';
import { buildTaggedTables, type TaggedTable } from './taggedTables';
import { findAlignedTables } from './alignedTables';
import { findRuledTables, type RuledTable } from './tables';

const blank = (s: string) => s.trim() === '';
/** The alternative text of a chart or diagram rendered as a picture. */
export const FIGURE_ALT = 'Chart or diagram from the PDF';

const STYLE_SUFFIXES = [
  'i',
  'b',
  'bi',
  'ib',
  'it',
  'bd',
  'bdit',
  'boldit',
  'ital',
  'obl',
  'oblique',
  'italic',
  'bold',
  'bolditalic',
  'semibold',
  'medium',
];

/** "MinionPro" and "MinionProIt" are one family: the suffixed one is its italic. */
export function foldStyleFamilies(pages: readonly PageModel[]): void {
  const families = [...new Set(pages.flatMap((p) => p.items.map((i) => i.family)))];
  const base = new Map<string, { family: string; suffix: string }>();
  for (const family of families)
    for (const other of families) {
      if (other === family || !family.startsWith(other)) continue;
      const suffix = family.slice(other.length).replace(/^[-_ ,]/, '');
      if (!STYLE_SUFFIXES.includes(suffix.toLowerCase())) continue;
      const known = base.get(family);
      if (!known || other.length < known.family.length) base.set(family, { family: other, suffix });
    }
  for (const page of pages)
    for (const item of page.items) {
      const folded = base.get(item.family);
      if (!folded) continue;
      const lower = folded.suffix.toLowerCase();
      const styled = lower.replace(/bold|semibold|medium/, '');
      item.family = folded.family;
      if (styled.includes('i') || styled.includes('obl')) item.italic = true;
      if (lower.startsWith('b') || lower.includes('bd') || lower.includes('bold')) item.bold = true;
    }
}

interface RunningLine {
  line: Line;
  marginal: boolean;
  top: boolean;
}

const PAGE_NUMBER = /^(page\s*)?#+(\s*(of|\/)\s*#+)?$|^[-–]\s*#+\s*[-–]$/i;
const lineText = (line: Line) =>
  line.items
    .map((i) => i.str)
    .join('')
    .trim();

/** Per page, the lines that repeat as running headers and footers (or are page numbers). */
export function findRunningLines(pages: readonly PageModel[]): RunningLine[][] {
  const candidates = pages.map((page) => {
    const marginal = (i: TextItem) => !i.horizontal && i.size <= 12 && (i.x0 > 0.95 * page.width || i.x1 < 0.05 * page.width);
    const items = page.items.filter((i) => i.bottom <= 0.11 * page.height || i.top >= 0.89 * page.height || marginal(i));
    return buildLines(items).map((line) => ({ line, marginal: line.items.every(marginal), top: line.baseline < page.height / 2 }));
  });
  const signature = (c: RunningLine) =>
    `${c.top ? 'h' : 'f'}${Math.round(c.line.baseline / 4)}${lineText(c.line).replace(/\d+/g, '#').toLowerCase()}`;
  const counts = new Map<string, number>();
  for (const page of candidates) for (const s of new Set(page.map(signature))) counts.set(s, (counts.get(s) ?? 0) + 1);
  const needed = Math.max(2, Math.ceil(0.5 * pages.length));
  return candidates.map((page) =>
    page.filter((c) => c.marginal || (counts.get(signature(c)) ?? 0) >= needed || PAGE_NUMBER.test(lineText(c.line).replace(/\d+/g, '#'))),
  );
}

const percentile = (values: number[], p: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.round((sorted.length - 1) * p)]!;
};
const clamp = (v: number, low: number, high: number) => Math.min(high, Math.max(low, v));

/** Page margins from where the body text, small images and vertical rules of all pages lie. */
export function findMargins(pages: readonly PageModel[], bodyLines: readonly Line[][]): Margins {
  const reference = pages[0] ?? { width: 612, height: 792 };
  if (!bodyLines.some((l) => l.length)) return { top: 36, right: 36, bottom: 36, left: 36 };
  const starts: number[] = [];
  const ends: number[] = [];
  const tops: number[] = [];
  const bottoms: number[] = [];
  pages.forEach((page, p) => {
    const lines = (bodyLines[p] ?? []).filter((l) => l.items.every((i) => i.horizontal));
    const images = page.images.filter((i) => (i.x1 - i.x0) * (i.bottom - i.top) < 0.5 * page.width * page.height && i.top > 18);
    starts.push(...lines.map((l) => l.x0), ...page.rules.vertical.map((v) => v.x));
    ends.push(...lines.map((l) => l.x1), ...page.rules.vertical.map((v) => v.x));
    const content = [...lines, ...images];
    if (content.length) {
      tops.push(Math.min(...content.map((c) => c.top)));
      bottoms.push(Math.max(...content.map((c) => c.bottom)));
    }
  });
  const { width, height } = reference;
  let left = Math.floor(percentile(starts, 0.03)) - 0.5;
  let right = width - Math.ceil(percentile(ends, 0.97)) - 1;
  if (!Number.isFinite(left)) left = 72;
  if (!Number.isFinite(right)) right = 72;
  return {
    left: clamp(left, 14, 0.3 * width),
    right: clamp(right, 14, 0.3 * width),
    top: clamp(percentile(tops, 0.25) - 2, 14, 0.3 * height),
    bottom: clamp(height - percentile(bottoms, 0.9) - 4, 14, 0.3 * height),
  };
}

const centre = (i: TextItem) => ({ x: (i.x0 + i.x1) / 2, y: (i.top + i.bottom) / 2 });
const inBox = (p: { x: number; y: number }, b: Box, slack = 0) =>
  p.x >= b.x0 - slack && p.x <= b.x1 + slack && p.y >= b.top - slack && p.y <= b.bottom + slack;

/** Marks rules that underline or strike through text on the item, and answers the rules left. */
function applyDecorations(items: TextItem[], rules: PageModel['rules']['horizontal']) {
  const left = [...rules];
  for (const item of items) {
    if (blank(item.str)) continue;
    const width = item.x1 - item.x0;
    for (let r = left.length - 1; r >= 0; r -= 1) {
      const rule = left[r]!;
      if (rule.thickness > Math.max(1.5, 0.15 * item.size)) continue;
      if (Math.min(rule.x1, item.x1) - Math.max(rule.x0, item.x0) < width / 2) continue;
      const above = item.baseline - rule.y;
      if (above <= 0.5 && -above <= 0.35 * item.size) item.underline = true;
      else if (above >= 0.15 * item.size && above <= 0.5 * item.size) item.strike = true;
      else continue;
      left.splice(r, 1);
    }
  }
  return left;
}

function imageBlock(images: PageModel['images'], box: Box, page: number): ImageBlock {
  const x0 = Math.min(...images.map((i) => i.x0));
  const x1 = Math.max(...images.map((i) => i.x1));
  const width = box.x1 - box.x0;
  let align: ImageBlock['align'] = 'left';
  if (Math.abs((x0 + x1) / 2 - (box.x0 + box.x1) / 2) <= Math.max(3, 0.02 * width) && x0 - box.x0 > 6) align = 'center';
  else if (box.x1 - x1 <= 3 && x0 - box.x0 > 0.25 * width) align = 'right';
  return {
    kind: 'image',
    page,
    top: Math.min(...images.map((i) => i.top)),
    bottom: Math.max(...images.map((i) => i.bottom)),
    x0,
    x1,
    order: Infinity,
    images: images.map((i) => ({
      data: i.data,
      type: i.type,
      width: i.x1 - i.x0,
      height: i.bottom - i.top,
      x0: i.x0,
      top: i.top,
      alt: i.alt,
      opIndex: i.opIndex,
    })),
    align,
    indentLeft: align === 'left' ? Math.max(0, roundHalf(x0 - box.x0)) : 0,
  };
}

/** Images side by side (overlapping vertically, apart horizontally) share one block. */
function imageRows(images: PageModel['images'], box: Box, page: number): ImageBlock[] {
  const rows: PageModel['images'][] = [];
  for (const image of [...images].sort((a, b) => a.top - b.top || a.x0 - b.x0)) {
    const row = rows.find((r) =>
      r.every(
        (o) =>
          Math.min(o.bottom, image.bottom) - Math.max(o.top, image.top) > 0.5 * Math.min(o.bottom - o.top, image.bottom - image.top) &&
          Math.min(o.x1, image.x1) - Math.max(o.x0, image.x0) < 1,
      ),
    );
    if (row) row.push(image);
    else rows.push([image]);
  }
  return rows.map((r) =>
    imageBlock(
      r.sort((a, b) => a.x0 - b.x0),
      box,
      page,
    ),
  );
}

type Grid = Pick<RuledTable, 'columns' | 'rows' | 'cells'>;

function cellBlocks(
  table: Grid,
  items: TextItem[],
  page: PageModel,
  pageIndex: number,
  pitch: (size: number) => number,
  structure?: Structure,
  tagged?: Pick<TaggedTable, 'holding' | 'headers'>,
): TableBlock {
  const boxOf = (cell: RuledTable['cells'][number]): Box => ({
    x0: table.columns[cell.column]!,
    x1: table.columns[cell.column + cell.colSpan]!,
    top: table.rows[cell.row]!,
    bottom: table.rows[cell.row + cell.rowSpan]!,
  });
  const holding = tagged?.holding ?? new Map<RuledTable['cells'][number], TextItem[]>(table.cells.map((c) => [c, []]));
  if (!tagged)
    for (const item of items) {
      const cell = table.cells.find((c) => inBox(centre(item), boxOf(c), 0.5)) ?? table.cells[0]!;
      holding.get(cell)!.push(item);
    }
  const cellImages = new Map<RuledTable['cells'][number], PageModel['images']>();
  for (const image of page.images) {
    const cell = table.cells.find((c) => inBox({ x: (image.x0 + image.x1) / 2, y: (image.top + image.bottom) / 2 }, boxOf(c)));
    if (cell) cellImages.set(cell, [...(cellImages.get(cell) ?? []), image]);
  }
  const rows = table.rows.slice(0, -1).map((y, r) => ({ height: table.rows[r + 1]! - y, header: false, cells: [] as TableCell[] }));
  for (const grid of table.cells) {
    const box = boxOf(grid);
    const text = holding.get(grid)!;
    const insets = text.map((i) => i.x0 - box.x0).filter((d) => d >= 0.5 && d <= 15);
    const padding = insets.length ? Math.max(1, percentile(insets, 0.25)) : 5.4;
    const inner = { ...box, x0: box.x0 + padding, x1: box.x1 - padding };
    const blocks: Block[] = [
      ...buildParagraphs(text, inner, { page: pageIndex, links: page.links, pitch, structure }),
      ...imageRows(cellImages.get(grid) ?? [], inner, pageIndex),
    ].sort((a, b) => a.top - b.top);
    const cellHeight = box.bottom - box.top;
    let verticalAlign: TableCell['verticalAlign'] = 'top';
    if (blocks.length) {
      const topGap = Math.min(...blocks.map((b) => b.top)) - box.top;
      const bottomGap = box.bottom - Math.max(...blocks.map((b) => b.bottom));
      if (cellHeight > 24 && Math.abs(topGap - bottomGap) < 3 && topGap > 6) verticalAlign = 'center';
      else if (topGap > 6 && bottomGap < 4) verticalAlign = 'bottom';
      else if (blocks[0]!.kind === 'paragraph') blocks[0]!.spaceBefore = Math.max(0, roundHalf(topGap - 1.5));
    }
    const fill = page.fills.find(
      (f) =>
        Math.min(f.x1, box.x1) - Math.max(f.x0, box.x0) > 0 &&
        (Math.min(f.x1, box.x1) - Math.max(f.x0, box.x0)) * (Math.min(f.bottom, box.bottom) - Math.max(f.top, box.top)) >
          0.7 * (box.x1 - box.x0) * cellHeight,
    );
    rows[grid.row]!.cells.push({ ...grid, blocks, verticalAlign, padding, shading: fill?.color });
  }
  // The tags name header cells; a first row that starts with one repeats on every page.
  const head = rows[0]?.cells[0];
  if (tagged && head && table.cells.some((c) => c.row === 0 && c.column === head.column && tagged.headers.has(c))) rows[0]!.header = true;
  const orders = items.map((i) => i.order);
  return {
    kind: 'table',
    page: pageIndex,
    top: table.rows[0]!,
    bottom: table.rows[table.rows.length - 1]!,
    x0: table.columns[0]!,
    x1: table.columns[table.columns.length - 1]!,
    order: orders.length ? Math.min(...orders) : Infinity,
    columns: table.columns.slice(1).map((x, c) => x - table.columns[c]!),
    rows,
    tagged: tagged ? true : undefined,
  };
}

/** Blocks that have a content order keep it; the others go in where they lie on the page. */
export function orderBlocks(blocks: readonly Block[]): Block[] {
  const ordered = blocks.filter((b) => Number.isFinite(b.order)).sort((a, b) => a.order - b.order);
  return insertByPosition(
    ordered,
    blocks.filter((b) => !Number.isFinite(b.order)),
  );
}

/** The page's structure when it is tagged: more than half of its items carry an id the structure knows. */
export function taggedStructure(page: PageModel): Structure | undefined {
  const structure = page.structure;
  if (!structure) return undefined;
  const known = page.items.filter((i) => i.mcid !== undefined && structure[i.mcid]).length;
  return known > page.items.length / 2 ? structure : undefined;
}

/** One page's blocks in reading order. */
export function buildPageBlocks(
  page: PageModel,
  pageIndex: number,
  context: { margins: Margins; running: ReadonlySet<TextItem>; pitch: (size: number) => number },
): Block[] {
  const structure = taggedStructure(page);
  // A tagged page reads in the structure's order; text the structure does not know goes in by position.
  const figures = page.figures ?? [];
  const inFigure = (p: { x: number; y: number }, slack: number) => figures.some((f) => inBox(p, f, slack));
  const items = page.items
    .filter((i) => !context.running.has(i) && !inFigure(centre(i), 1) && !(structure && i.artifact && i.mcid !== undefined))
    .map((i) => (structure ? { ...i, order: (i.mcid !== undefined ? structure[i.mcid]?.order : undefined) ?? Infinity } : i));
  // A chart's grid lines are part of its picture, not a table.
  const outsideFigures = (t: RuledTable) =>
    !inFigure({ x: (t.columns[0]! + t.columns[t.columns.length - 1]!) / 2, y: (t.rows[0]! + t.rows[t.rows.length - 1]!) / 2 }, 0);
  const ruled = findRuledTables(page.rules, page).filter(outsideFigures);
  // Rules that no ruled table takes may frame a table of aligned text (horizontal rules only).
  const ruledLines = new Set(ruled.flatMap((t) => t.used.horizontal));
  const free = page.rules.horizontal.filter(
    (r) =>
      !ruledLines.has(r) &&
      !ruled.some(
        (t) =>
          r.y >= t.rows[0]! - 1.5 && r.y <= t.rows[t.rows.length - 1]! + 1.5 && r.x1 >= t.columns[0]! && r.x0 <= t.columns[t.columns.length - 1]!,
      ),
  );
  const tables = [...ruled, ...findAlignedTables(free, items).filter(outsideFigures)];
  const tableLines = new Set(tables.flatMap((t) => t.used.horizontal));
  const looseRules = applyDecorations(
    items,
    page.rules.horizontal.filter(
      (r) =>
        !tables.some(
          (t) =>
            r.y >= t.rows[0]! - 1.5 &&
            r.y <= t.rows[t.rows.length - 1]! + 1.5 &&
            r.x0 >= t.columns[0]! - 1.5 &&
            r.x1 <= t.columns[t.columns.length - 1]! + 1.5,
        ) && !tableLines.has(r),
    ),
  );
  const tableBox = (t: RuledTable): Box => ({
    x0: t.columns[0]!,
    x1: t.columns[t.columns.length - 1]!,
    top: t.rows[0]!,
    bottom: t.rows[t.rows.length - 1]!,
  });
  const inTable = (p: { x: number; y: number }) => tables.find((t) => inBox(p, tableBox(t), 0.5));
  const byTable = new Map<RuledTable, TextItem[]>(tables.map((t) => [t, []]));
  let body: TextItem[] = [];
  for (const item of items) {
    const table = inTable(centre(item));
    if (table) byTable.get(table)!.push(item);
    else body.push(item);
  }
  // Tables the structure names but no rules draw: their text leaves the body for their cells.
  const taggedTables = structure ? buildTaggedTables(body, structure) : [];
  const inTaggedTable = new Set(taggedTables.flatMap((t) => [...t.holding.values()].flat()));
  if (inTaggedTable.size) body = body.filter((i) => !inTaggedTable.has(i));
  const taggedBox = (t: TaggedTable): Box => ({
    x0: t.columns[0]!,
    x1: t.columns[t.columns.length - 1]!,
    top: t.rows[0]!,
    bottom: t.rows[t.rows.length - 1]!,
  });
  const box: Box = { x0: context.margins.left, x1: page.width - context.margins.right, top: 0, bottom: page.height };
  const markColumns = new Set(page.marks.map((m) => Math.round(m.x0 / 2)));
  const marks = markColumns.size <= 6 ? page.marks : [];
  const scanned = page.items.filter((i) => i.invisible && !blank(i.str)).reduce((n, i) => n + i.str.trim().length, 0) > 20;
  const images = page.images
    .filter(
      (i) =>
        !(scanned && (i.x1 - i.x0) * (i.bottom - i.top) > 0.5 * page.width * page.height) &&
        !inFigure({ x: (i.x0 + i.x1) / 2, y: (i.top + i.bottom) / 2 }, 0),
    )
    // A tagged figure's alternative text describes the picture painted inside it.
    .map((i) => (i.alt === undefined && i.mcid && page.structure?.[i.mcid]?.alt ? { ...i, alt: page.structure[i.mcid]!.alt } : i));
  const figureImages: PageModel['images'] = figures.map((f) => ({ ...f, pixelWidth: 0, pixelHeight: 0, alt: FIGURE_ALT }));
  const blocks: Block[] = [
    ...buildParagraphs(body, box, { page: pageIndex, links: page.links, marks, pitch: context.pitch, columns: true, structure }),
    ...tables
      .filter((t) => byTable.get(t)!.length || t.cells.length > 1)
      .map((t) => cellBlocks(t, byTable.get(t)!, { ...page, images }, pageIndex, context.pitch, structure)),
    ...taggedTables.map((t) => cellBlocks(t, [...t.holding.values()].flat(), { ...page, images }, pageIndex, context.pitch, structure, t)),
    ...imageRows(
      [
        ...images.filter((i) => {
          const middle = { x: (i.x0 + i.x1) / 2, y: (i.top + i.bottom) / 2 };
          return !inTable(middle) && !taggedTables.some((t) => inBox(middle, taggedBox(t)));
        }),
        ...figureImages,
      ],
      box,
      pageIndex,
    ),
  ];
  const underlined = items.filter((i) => i.underline);
  for (const rule of looseRules) {
    if (rule.x1 - rule.x0 <= 0.3 * (box.x1 - box.x0)) continue;
    if (tables.some((t) => inBox({ x: (rule.x0 + rule.x1) / 2, y: rule.y }, tableBox(t), 2))) continue;
    if (inFigure({ x: (rule.x0 + rule.x1) / 2, y: rule.y }, 2)) continue;
    if (underlined.some((i) => Math.abs(i.baseline - rule.y) <= i.size / 2)) continue;
    const block: RuleBlock = {
      kind: 'rule',
      page: pageIndex,
      top: rule.y - rule.thickness / 2,
      bottom: rule.y + rule.thickness / 2,
      x0: rule.x0,
      x1: rule.x1,
      order: Infinity,
      thickness: rule.thickness,
      color: rule.color,
    };
    blocks.push(block);
  }
  return orderBlocks(blocks);
}

const firstText = (runs: readonly Run[]) => runs.find(isTextRun);
const plain = (runs: readonly Run[]) => runs.map((r) => (isTextRun(r) ? r.text : '')).join('');
const tableRowText = (row: TableBlock['rows'][number]) =>
  row.cells.map((c) => c.blocks.map((b) => (b.kind === 'paragraph' ? plain(b.runs) : '')).join('\n')).join('\t');

/** Paragraphs and tables that a page end cut in two become one again. */
export function joinAcrossPages(blocks: readonly Block[]): Block[] {
  const out: Block[] = [];
  const pagesSeen = new Set<number>();
  for (const block of blocks) {
    // Floating pictures stand beside the flow: they neither end a page's text nor begin one.
    if (floats(block)) {
      out.push(block);
      continue;
    }
    const previous = [...out].reverse().find((b) => !floats(b));
    // Only the first block of a page can continue the page before; after a join the next block
    // of that page must not be taken for the page's first again.
    const first = !pagesSeen.has(block.page);
    pagesSeen.add(block.page);
    if (!previous || !first || previous.page === block.page) {
      out.push(block);
      continue;
    }
    if (previous.kind === 'paragraph' && block.kind === 'paragraph' && joinsParagraph(previous, block)) {
      const tail = [...previous.runs].reverse().find(isTextRun);
      if (tail && !/[\s-]$/.test(tail.text)) tail.text += ' ';
      previous.runs.push(...block.runs);
      previous.lines += block.lines;
      previous.lastBaseline = block.lastBaseline;
      previous.lastShort = block.lastShort;
      if (previous.align === 'left' && block.align === 'justify') previous.align = 'justify';
      continue;
    }
    if (previous.kind === 'table' && block.kind === 'table' && continuesTable(previous, block)) {
      const rows = [...block.rows];
      if (previous.rows[0] && rows[0] && tableRowText(previous.rows[0]) === tableRowText(rows[0])) {
        previous.rows[0].header = true;
        rows.shift();
      }
      previous.rows.push(...rows);
      continue;
    }
    out.push(block);
  }
  return out;
}

const SENTENCE_END = /[.!?:;]["'”’)\]]*$/;
const STARTS_ANEW = /^["'“‘(0-9\p{Lu}]/u;

function joinsParagraph(previous: ParagraphBlock, next: ParagraphBlock): boolean {
  if (previous.label || previous.heading || next.label || next.heading) return false;
  if (Math.abs(previous.size - next.size) >= 0.6) return false;
  if ((firstText(previous.runs)?.bold ?? false) !== (firstText(next.runs)?.bold ?? false)) return false;
  if (Math.abs(next.indentLeft + next.firstLine - next.hanging - previous.indentLeft) > 3) return false;
  if (previous.lastShort) return false;
  return !(SENTENCE_END.test(plain(previous.runs).trimEnd()) && STARTS_ANEW.test(plain(next.runs).trimStart()));
}

const continuesTable = (a: TableBlock, b: TableBlock) =>
  a.columns.length === b.columns.length && a.columns.every((w, i) => Math.abs(w - b.columns[i]!) <= 2.5) && Math.abs(a.x0 - b.x0) <= 2.5;

const floats = (b: Block) => b.kind === 'image' && !!b.floating;

/** Space between blocks from the gaps on the page; page breaks where a page ended early. */
export function setSpacing(blocks: readonly Block[], margins: Margins, pages: readonly { height: number }[]): void {
  blocks.forEach((block, i) => {
    const previous = blocks.slice(0, i).findLast((b) => !floats(b));
    const next = blocks[i + 1];
    if (block.kind === 'paragraph' && next?.kind === 'table' && next.page === block.page)
      block.spaceAfter = Math.max(0, roundHalf(next.top - block.bottom));
    if (block.kind === 'table')
      for (const row of block.rows)
        for (const cell of row.cells)
          setSpacing(
            cell.blocks.filter((b) => b.spaceBefore === undefined),
            margins,
            pages,
          );
    if (block.spaceBefore !== undefined) return;
    let space = 0;
    if (previous && previous.page === block.page) {
      if (previous.kind === 'paragraph' && block.kind === 'paragraph')
        space = block.firstBaseline - previous.lastBaseline - (block.lineSpacing?.exact ?? block.natural);
      else space = block.top - previous.bottom - 2;
    }
    space = Math.max(0, roundHalf(space));
    block.spaceBefore = space < 1 ? 0 : space;
    if (previous && previous.page !== block.page) {
      const height = pages[previous.page]?.height ?? 792;
      const usable = height - margins.top - margins.bottom;
      if (previous.bottom < margins.top + 0.7 * usable) block.pageBreakBefore = true;
    }
  });
}

/** A running header or footer as one paragraph, page numbers turned into page fields. */
export function headerFooterParagraph(
  lines: readonly { line: Line; marginal: boolean }[],
  page: PageModel,
  pageIndex: number,
  pageCount: number,
  margins: Margins,
): ParagraphBlock | undefined {
  if (!lines.length) return undefined;
  const items = lines.flatMap((l) => l.line.items).sort((a, b) => a.x0 - b.x0);
  const merged = buildLines(items.map((i) => ({ ...i, baseline: lines[0]!.line.baseline })))[0];
  if (!merged) return undefined;
  const box: Box = { x0: margins.left, x1: page.width - margins.right, top: 0, bottom: page.height };
  const paragraph = buildParagraph([merged], box, [], pageIndex);
  const number = String(pageIndex + 1);
  const total = String(pageCount);
  paragraph.runs = paragraph.runs.map((run) => {
    if (!isTextRun(run) || !/\d/.test(run.text)) return run;
    const fields = run.text
      .split(/(\d+)/)
      .filter(Boolean)
      .map((piece): string | 'current' | 'total' => (piece === number ? 'current' : piece === total && total !== number ? 'total' : piece));
    return fields.some((f) => f === 'current' || f === 'total') ? { fields, font: run.font, size: run.size } : run;
  });
  paragraph.spaceBefore = 0;
  if (lines.every((l) => l.marginal)) {
    paragraph.align = 'right';
    paragraph.indentLeft = paragraph.firstLine = paragraph.hanging = 0;
  }
  return paragraph;
}

function defaultsAndFonts(pages: readonly PageModel[]): Pick<DocumentModel, 'defaults' | 'fonts'> {
  const weight = new Map<string, number>();
  const fonts = new Map<string, FontEntry>();
  for (const item of pages.flatMap((p) => p.items)) {
    if (blank(item.str) || item.symbol) continue;
    const key = `${item.family}\u0000${roundHalf(item.size)}`;
    weight.set(key, (weight.get(key) ?? 0) + item.str.length);
    if (!fonts.has(item.family)) fonts.set(item.family, { family: item.family, serif: item.serif, mono: item.mono });
  }
  const best = [...weight.entries()].sort((a, b) => b[1] - a[1])[0];
  const [font, size] = best ? best[0].split('\u0000') : ['Calibri', '11'];
  return { defaults: { font: font!, size: Number(size) }, fonts: [...fonts.values()] };
}

/** The whole document from its page models. */
export function buildDocumentModel(pages: readonly PageModel[]): DocumentModel {
  foldStyleFamilies(pages);
  const running = findRunningLines(pages);
  const runningItems = running.map((page) => new Set(page.flatMap((r) => r.line.items)));
  const bodyLines = pages.map((page, p) => readingOrder(buildLines(page.items.filter((i) => !runningItems[p]!.has(i)))));
  const margins = findMargins(pages, bodyLines);
  const pitch = linePitch(bodyLines.flat());
  const blocks = joinAcrossPages(
    pages.flatMap((page, p) => {
      const pageBlocks = buildPageBlocks(page, p, { margins, running: runningItems[p]!, pitch });
      floatImages(pageBlocks, page, bodyLines[p]!, margins);
      return pageBlocks;
    }),
  );
  setSpacing(blocks, margins, pages);
  anchorPageTopImages(blocks, margins);
  const lists = findListNumbering(blocks);
  const sections: Section[] = [];
  for (const block of blocks) {
    const page = pages[block.page]!;
    const current = sections[sections.length - 1];
    if (current && Math.abs(current.width - page.width) <= 1 && Math.abs(current.height - page.height) <= 1) current.blocks.push(block);
    else sections.push({ width: page.width, height: page.height, margins, blocks: [block], firstPage: block.page });
  }
  if (!sections.length) sections.push({ width: pages[0]?.width ?? 612, height: pages[0]?.height ?? 792, margins, blocks: [], firstPage: 0 });
  for (const section of sections) {
    const pick = (top: boolean) => {
      const lines = (p: number) => (running[p] ?? []).filter((r) => (top ? r.top && !r.marginal : !r.top || r.marginal));
      let p = section.firstPage;
      if (!lines(p).length) p = running.findIndex((_, i) => lines(i).length > 0);
      return p < 0 ? undefined : headerFooterParagraph(lines(p), pages[p]!, p, pages.length, margins);
    };
    section.header = pick(true);
    section.footer = pick(false);
  }
  return { sections, lists, ...defaultsAndFonts(pages) };
}

export type { TextRun };
