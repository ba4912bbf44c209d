// Positioned text items into paragraphs: items into lines, the reading order, a second column,
// list labels, where one paragraph ends and the next begins, and each paragraph's runs,
// alignment, indents and line spacing. Everything here works on plain records.
import type { Box, Link, ListLabel, Mark, ParagraphBlock, Run, TextItem, TextRun } from './model';
import { isTextRun } from './model';
import type { StructureEntry } from './structure';

export type Structure = Readonly<Record<string, StructureEntry>>;

export interface Line {
  items: TextItem[];
  x0: number;
  x1: number;
  top: number;
  bottom: number;
  baseline: number;
  size: number;
  key: number;
  /** The structure block of a tagged page the line belongs to. */
  block?: number;
  heading?: number;
}

export interface LabelledLine extends Line {
  label?: ListLabel & { item: number; restFrom?: number };
}

const blank = (s: string) => s.trim() === '';

function newLine(item: TextItem, structure?: Structure): Line {
  const entry = item.mcid === undefined ? undefined : structure?.[item.mcid];
  return {
    items: [item],
    x0: item.x0,
    x1: item.x1,
    top: item.top,
    bottom: item.bottom,
    baseline: item.baseline,
    size: item.size,
    key: item.order,
    block: entry?.blockId,
    heading: entry?.heading,
  };
}

const blockOf = (item: TextItem, structure?: Structure) => (item.mcid === undefined ? undefined : structure?.[item.mcid]?.blockId);
const sameBlock = (a: number | undefined, b: number | undefined) => a === undefined || b === undefined || a === b;

function addTo(line: Line, item: TextItem): void {
  line.items.push(item);
  line.x0 = Math.min(line.x0, item.x0);
  line.x1 = Math.max(line.x1, item.x1);
  line.top = Math.min(line.top, item.top);
  line.bottom = Math.max(line.bottom, item.bottom);
  line.key = Math.min(line.key, item.order);
  if (!blank(item.str) && item.size > line.size) {
    line.size = item.size;
    line.baseline = item.baseline;
  }
}

function joinsLine(line: Line, item: TextItem, structure?: Structure): boolean {
  if (item.x0 < line.x1 - Math.max(1, 0.3 * item.size)) return false;
  if (!sameBlock(line.block, blockOf(item, structure))) return false;
  if (Math.abs(item.baseline - line.baseline) <= 0.3 * Math.max(item.size, line.size)) return true;
  // A superscript or subscript stays on the line it belongs to.
  return item.size < 0.85 * line.size && item.bottom > line.baseline - 0.9 * line.size && item.top < line.baseline + 0.3 * line.size;
}

/** Items in content order into lines; a line without visible text is dropped. */
export function buildLines(items: readonly TextItem[], structure?: Structure): Line[] {
  const lines: Line[] = [];
  let current: Line | null = null;
  for (const item of items) {
    if (!item.horizontal) {
      if (!blank(item.str) && !item.invisible) lines.push(newLine(item, structure));
      current = null;
    } else if (current && joinsLine(current, item, structure)) addTo(current, item);
    else if (!blank(item.str)) lines.push((current = newLine(item, structure)));
  }
  const visible = lines.filter((l) => l.items.some((i) => !blank(i.str) && !i.invisible));
  // Pieces of one line written separately (a run in another font drawn later) become one line.
  const merged: Line[] = [];
  for (const line of visible) {
    const previous = merged[merged.length - 1];
    const size = previous ? Math.max(previous.size, line.size) : 0;
    const gap = previous ? line.x0 - previous.x1 : 0;
    if (
      previous &&
      sameBlock(previous.block, line.block) &&
      Math.abs(previous.baseline - line.baseline) <= 0.2 * size &&
      gap >= -1 &&
      gap <= 1.2 * size
    )
      for (const item of line.items) addTo(previous, item);
    else merged.push(line);
  }
  return merged;
}

interface Placed {
  top: number;
  x0: number;
  x1: number;
}

/** `ordered` with each of `rest` put before the first that starts at or below it, overlapping it where one does. */
export function insertByPosition<T extends Placed>(ordered: readonly T[], rest: readonly T[]): T[] {
  const out = [...ordered];
  for (const one of [...rest].sort((a, b) => a.top - b.top)) {
    const overlaps = (b: T) => Math.min(b.x1, one.x1) > Math.max(b.x0, one.x0);
    let at = out.findIndex((b) => b.top >= one.top - 2 && overlaps(b));
    if (at < 0) at = out.findIndex((b) => b.top >= one.top - 2);
    out.splice(at < 0 ? out.length : at, 0, one);
  }
  return out;
}

/**
 * The structure's order on a tagged page (its items carry it as their order); else content order, unless the content jumps up the
 * page so often that position reads better.
 */
export function readingOrder(lines: readonly Line[], structure?: Structure): Line[] {
  if (structure) {
    const keyed = lines.filter((l) => Number.isFinite(l.key)).sort((a, b) => a.key - b.key);
    return insertByPosition(
      keyed,
      lines.filter((l) => !Number.isFinite(l.key)),
    );
  }
  const sorted = [...lines].sort((a, b) => a.key - b.key);
  let jumps = 0;
  for (let i = 1; i < sorted.length; i += 1) if (sorted[i]!.top < sorted[i - 1]!.top - 2 * sorted[i]!.size) jumps += 1;
  if (jumps > Math.max(3, 0.15 * sorted.length)) sorted.sort((a, b) => a.top - b.top || a.x0 - b.x0);
  return sorted;
}

/** The gap between two columns of text, as [start, end] in page x, or none. */
export function findGutter(lines: readonly Line[], box: Box): [number, number] | null {
  const width = box.x1 - box.x0;
  if (lines.length < 8 || width < 200) return null;
  const cover = new Array<number>(Math.ceil(width) + 1).fill(0);
  for (const line of lines)
    for (let x = Math.max(0, Math.floor(line.x0 - box.x0)); x <= Math.min(cover.length - 1, Math.ceil(line.x1 - box.x0)); x += 1) cover[x]! += 1;
  const limit = Math.max(1, 0.12 * lines.length);
  let best: [number, number] | null = null;
  let start = -1;
  const from = Math.ceil(0.2 * width);
  const to = Math.floor(0.8 * width);
  for (let x = from; x <= to + 1; x += 1) {
    const open = x <= to && cover[x]! <= limit;
    if (open && start < 0) start = x;
    if (!open && start >= 0) {
      if (!best || x - start > best[1] - best[0]) best = [start, x];
      start = -1;
    }
  }
  if (!best || best[1] - best[0] < 6) return null;
  const [g0, g1] = [box.x0 + best[0], box.x0 + best[1]];
  const left = lines.filter((l) => l.x1 <= g0 + 1).length;
  const right = lines.filter((l) => l.x0 >= g1 - 1).length;
  if (left < 0.25 * lines.length || right < 0.25 * lines.length) return null;
  return [g0, g1];
}

export const BULLETS = new Set([...'•◦▪▫■□●○◆◇►▸‣⁃➢➤✓✔❖➔◊·∙-–—*']);
export const ENUMERATOR = /^\(?(?:\d{1,3}|[A-Za-z]|[ivxlcdm]{1,6}|[IVXLCDM]{1,6})[.)\]:]$/;
export const MULTI_LEVEL = /^\d{1,3}(?:\.\d{1,3})+\.?$/;

export const isLabelWord = (word: string) => BULLETS.has(word) || ENUMERATOR.test(word) || MULTI_LEVEL.test(word);

const entryOf = (item: TextItem | undefined, structure?: Structure) => (item?.mcid === undefined ? undefined : structure?.[item.mcid]);

/** The items a tagged page marks as the label (`Lbl`) at the start of the line, when they read as one. */
function taggedLabel(line: Line, structure: Structure): LabelledLine['label'] {
  let count = 0;
  while (count < line.items.length && entryOf(line.items[count], structure)?.label) count += 1;
  const body = line.items.slice(count).find((i) => !blank(i.str));
  if (!count || !body) return undefined;
  const text = line.items
    .slice(0, count)
    .map((i) => i.str)
    .join('')
    .replace(/\s+/g, '');
  if (!text || text.length > 8 || !(isLabelWord(text) || text.length <= 3)) return undefined;
  const first = line.items[0]!;
  return { text, x0: first.x0, bodyX: body.x0, font: first.symbol ? undefined : first.family, item: count - 1 };
}

/** A bullet or number at the start of a line, and where the text after it begins. */
export function findListLabel(line: Line, structure?: Structure): LabelledLine['label'] {
  const first = line.items[0];
  if (!first) return undefined;
  if (structure) {
    const tagged = taggedLabel(line, structure);
    if (tagged) return tagged;
    // Text that the structure places outside any list item is no list item, whatever it begins with.
    const entry = entryOf(first, structure);
    if (entry && entry.liId === undefined) return undefined;
  }
  const str = first.str.replace(/^\s+/, '');
  const lead = first.str.length - str.length;
  const word = str.split(/\s/, 1)[0]!;
  if (!isLabelWord(word)) return undefined;
  const font = first.symbol ? undefined : first.family;
  const dash = word === '-' || word === '–' || word === '—' || word === '*';
  const rest = str.slice(word.length);
  if (rest.trim() !== '') {
    if (!/^\s/.test(rest)) return undefined;
    const restFrom = lead + word.length + (rest.length - rest.trimStart().length);
    const perChar = (first.x1 - first.x0) / Math.max(1, first.str.length);
    const bodyX = first.x0 + perChar * restFrom;
    if (dash && bodyX - (first.x0 + perChar * (lead + word.length)) < 0.6 * first.size) return undefined;
    return { text: word, x0: first.x0, bodyX, font, item: 0, restFrom };
  }
  const next = line.items.slice(1).find((i) => !blank(i.str));
  if (!next) return undefined;
  const spaced = next.x0 - first.x1 >= 0.2 * first.size || /\s$/.test(first.str) || line.items[1] !== next;
  if (!spaced) return undefined;
  if (dash && next.x0 - first.x1 < 0.6 * first.size) return undefined;
  return { text: word, x0: first.x0, bodyX: next.x0, font, item: 0 };
}

const MARK_LABELS = { circle: '◦', square: '▪', disc: '•' } as const;

export interface ParagraphContext {
  /** The box a line is measured in: the body, its column, or a table cell. */
  boxOf: (line: Line) => Box;
  /** The usual baseline step for a font size. */
  pitch: (size: number) => number;
  marks?: readonly Mark[];
  /** A tagged page: its structure blocks say where paragraphs begin and which items are labels. */
  structure?: Structure;
}

const allBold = (line: Line) => line.items.every((i) => blank(i.str) || i.bold);

function firstWordWidth(line: Line): number {
  const item = line.items.find((i) => !blank(i.str));
  if (!item) return 0;
  const word = item.str.trimStart().split(/\s/, 1)[0]!;
  return ((item.x1 - item.x0) * word.length) / Math.max(1, item.str.length);
}

/** A line that ends where the next line's first word would still have fitted. */
export function isShortBefore(line: Line, next: Line, box: Box): boolean {
  return line.x1 + 0.3 * line.size + firstWordWidth(next) < box.x1 - 0.4 * line.size;
}

/** Lines (in reading order) into groups of one paragraph each, labels found. */
export function groupParagraphs(lines: readonly Line[], context: ParagraphContext): LabelledLine[][] {
  const groups: LabelledLine[][] = [];
  let group: LabelledLine[] = [];
  let body: number | null = null;
  let pitch: number | null = null;
  const close = () => {
    if (group.length) groups.push(group);
    group = [];
    body = null;
    pitch = null;
  };
  for (const raw of lines) {
    const line: LabelledLine = { ...raw, label: findListLabel(raw, context.structure) };
    const previous = group[group.length - 1];
    let starts = !previous || !!line.label;
    if (previous && !starts && context.structure && line.block !== undefined && previous.block !== undefined) starts = line.block !== previous.block;
    else if (previous && !starts) {
      const box = context.boxOf(line);
      const previousBox = context.boxOf(previous);
      const step = line.baseline - previous.baseline;
      const flowsToNextColumn =
        step <= 0 &&
        box.x0 > previousBox.x0 + 1 &&
        Math.abs(line.x0 - box.x0) <= 2 &&
        Math.abs(line.size - previous.size) <= 1 &&
        !isShortBefore(previous, line, previousBox);
      const paragraphPitch = pitch ?? context.pitch(line.size);
      if (step <= 0 && !flowsToNextColumn) starts = true;
      else if (step > 0 && step > 1.3 * paragraphPitch + 1) starts = true;
      else if (Math.abs(line.size - previous.size) > 1) starts = true;
      else if (allBold(previous) !== allBold(line)) starts = true;
      else if (!flowsToNextColumn && isShortBefore(previous, line, previousBox)) starts = true;
      else if (flowsToNextColumn) body = line.x0;
      else if (body === null && group.length === 1 && line.x0 > group[0]!.x0 + 0.8 * line.size) starts = true;
      else if (body !== null && Math.abs(line.x0 - body) > Math.max(2, 0.6 * line.size)) {
        // "1999. was the year" read as a numbered line: the label goes when the text wraps back under it.
        const head = group[0]!;
        if (group.length === 1 && head.label && Math.abs(line.x0 - head.label.x0) <= 2) head.label = undefined;
        else starts = true;
      }
      if (!starts && step > 0 && pitch === null && step < 2.5 * line.size) pitch = step;
    }
    if (starts) {
      close();
      if (!line.label) {
        const mark = context.marks?.find(
          (m) => m.x1 <= line.x0 && m.x1 >= line.x0 - 3 * line.size && (m.top + m.bottom) / 2 >= line.top && (m.top + m.bottom) / 2 <= line.bottom,
        );
        const inListBody = context.structure ? entryOf(line.items[0], context.structure)?.liId !== undefined : true;
        if (mark && inListBody) line.label = { text: MARK_LABELS[mark.kind], x0: mark.x0, bodyX: line.x0, item: -1 };
      }
      body = line.label ? line.label.bodyX : null;
    } else if (body === null) body = line.x0;
    group.push(line);
  }
  close();
  return groups;
}

export const roundHalf = (v: number) => Math.round(v * 2) / 2;
const CJK = /[\u3000-\u9fff\uac00-\ud7af\uf900-\ufaff]/;

function runOf(item: TextItem, text: string, line: Line, links: readonly Link[]): TextRun {
  let vertical: TextRun['vertical'];
  if (item.size < 0.85 * line.size) {
    if (line.baseline - item.baseline > 0.2 * item.size) vertical = 'super';
    else if (item.baseline - line.baseline > 0.1 * item.size) vertical = 'sub';
  }
  const cx = (item.x0 + item.x1) / 2;
  const cy = (item.top + item.bottom) / 2;
  const link = links.find((l) => cx >= l.x0 - 1 && cx <= l.x1 + 1 && cy >= l.top - 1 && cy <= l.bottom + 1)?.url;
  return {
    text,
    font: item.symbol ? undefined : item.family,
    size: roundHalf(vertical ? line.size : item.size),
    bold: item.bold,
    italic: item.italic,
    underline: item.underline,
    strike: item.strike,
    color: item.color,
    vertical,
    link,
  };
}

const sameStyle = (a: TextRun, b: TextRun) =>
  a.font === b.font &&
  a.size === b.size &&
  a.bold === b.bold &&
  a.italic === b.italic &&
  a.underline === b.underline &&
  a.strike === b.strike &&
  a.color === b.color &&
  a.vertical === b.vertical &&
  a.link === b.link;

function push(runs: Run[], run: Run): void {
  const last = runs[runs.length - 1];
  if (last && isTextRun(last) && isTextRun(run) && sameStyle(last, run)) last.text += run.text;
  else runs.push(run);
}

function lastText(runs: Run[]): TextRun | undefined {
  for (let i = runs.length - 1; i >= 0; i -= 1) {
    const run = runs[i]!;
    if (isTextRun(run)) return run;
    if (!('text' in run)) return undefined;
  }
  return undefined;
}

/** The runs of a paragraph's lines: label left out, gaps as spaces or tabs, lines joined. */
function paragraphRuns(lines: readonly LabelledLine[], box: Box, links: readonly Link[], tabStops: number[], breaks: ReadonlySet<number>): Run[] {
  const runs: Run[] = [];
  lines.forEach((line, index) => {
    let previous: TextItem | null = null;
    line.items.forEach((item, at) => {
      let text = item.str;
      if (line.label && at <= line.label.item) {
        if (at < line.label.item || line.label.restFrom === undefined) return;
        text = text.slice(line.label.restFrom);
      }
      if (previous) {
        const gap = item.x0 - previous.x1;
        const size = Math.max(previous.size, item.size);
        const tail = lastText(runs);
        if (gap > 2.5 * size) {
          if (tail) tail.text = tail.text.replace(/\s+$/, '');
          push(runs, { tab: true });
          tabStops.push(roundHalf(item.x0 - box.x0));
          text = text.trimStart();
        } else if (gap > 0.12 * size && tail && !/\s$/.test(tail.text) && !/^\s/.test(text)) {
          const space = runOf(previous, ' ', line, links);
          // Decorations only carry across the gap when both sides share them.
          space.underline = previous.underline && item.underline;
          space.strike = previous.strike && item.strike;
          if (runOf(item, '', line, links).link !== space.link) space.link = undefined;
          push(runs, space);
        }
      }
      if (text) push(runs, runOf(item, text, line, links));
      previous = item;
    });
    const tail = lastText(runs);
    if (!tail) return;
    tail.text = tail.text.replace(/\s+$/, '');
    const next = lines[index + 1];
    if (!next) return;
    const nextText = next.items.find((i) => !blank(i.str))?.str.trimStart() ?? '';
    if (breaks.has(index)) runs.push({ break: true });
    else if (tail.text.endsWith('\u00ad')) tail.text = tail.text.slice(0, -1);
    else if (tail.text.endsWith('-')) return;
    else if (CJK.test(tail.text.slice(-1)) && CJK.test(nextText.charAt(0))) return;
    else tail.text += ' ';
  });
  const head = runs.find(isTextRun);
  if (head && runs[0] === head) head.text = head.text.trimStart();
  const cleaned = runs.filter((r) => !isTextRun(r) || r.text !== '');
  const end = cleaned[cleaned.length - 1];
  if (end && isTextRun(end)) end.text = end.text.replace(/\s+$/, '');
  return cleaned;
}

function alignment(lines: readonly LabelledLine[], box: Box): ParagraphBlock['align'] {
  const width = box.x1 - box.x0;
  const middle = (box.x0 + box.x1) / 2;
  if (lines.length === 1) {
    const line = lines[0]!;
    if (Math.abs((line.x0 + line.x1) / 2 - middle) <= Math.max(2.5, 0.012 * width) && line.x0 - box.x0 > 0.06 * width) return 'center';
    if (box.x1 - line.x1 <= Math.max(3, 0.01 * width) && line.x0 - box.x0 > 0.25 * width) return 'right';
    return 'left';
  }
  const ends = lines.map((l) => l.x1);
  const before = ends.slice(0, -1);
  const passes = ends.some((e) => e > box.x1 + 3);
  const spread = Math.max(...before) - Math.min(...before);
  const justified = lines.length === 2 ? box.x1 - ends[0]! <= 2.5 && ends[1]! < ends[0]! : spread < 1.6 && box.x1 - Math.max(...before) <= 4;
  if (justified && !passes) return 'justify';
  if (lines.every((l) => Math.abs((l.x0 + l.x1) / 2 - middle) <= 3) && lines.some((l) => l.x0 - box.x0 > 0.04 * width)) return 'center';
  if (lines.every((l) => box.x1 - l.x1 <= 2.5) && lines.some((l) => l.x0 - box.x0 > 6)) return 'right';
  return 'left';
}

function median(values: number[]): number | undefined {
  if (!values.length) return undefined;
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

/**
 * On a tagged page, the lines (by index) that end short both of the box's edge and of the paragraph's widest line: an address or
 * a verse set line by line, whose ends are line breaks rather than wrapping.
 */
function shortLineBreaks(lines: readonly LabelledLine[], box: Box, structure?: Structure): Set<number> {
  const breaks = new Set<number>();
  if (!structure || lines.length < 2) return breaks;
  const widest = { ...box, x1: Math.max(...lines.map((l) => l.x1)) };
  lines.slice(0, -1).forEach((line, i) => {
    const next = lines[i + 1]!;
    if (isShortBefore(line, next, box) && isShortBefore(line, next, widest)) breaks.add(i);
  });
  return breaks;
}

/** The list a tagged paragraph belongs to, unless it stands in a table. */
function listFacts(lines: readonly LabelledLine[], structure?: Structure): ParagraphBlock['listInfo'] {
  const entry = lines[0]!.items.map((i) => entryOf(i, structure)).find((e) => e?.listId !== undefined);
  if (!entry || entry.tableId !== undefined) return undefined;
  return { listId: entry.listId!, level: entry.listLevel ?? 0, item: entry.liId };
}

/** One paragraph block from its lines, measured in its box. */
export function buildParagraph(
  lines: readonly LabelledLine[],
  box: Box,
  links: readonly Link[],
  page: number,
  structure?: Structure,
): ParagraphBlock {
  const first = lines[0]!;
  const last = lines[lines.length - 1]!;
  const dominant = lines.flatMap((l) => l.items).reduce((a, b) => (b.size * (b.x1 - b.x0) > a.size * (a.x1 - a.x0) ? b : a));
  const size = dominant.size;
  const tabStops: number[] = [];
  const runs = paragraphRuns(lines, box, links, tabStops, shortLineBreaks(lines, box, structure));
  const label = first.label ? { text: first.label.text, x0: first.label.x0, bodyX: first.label.bodyX, font: first.label.font } : undefined;
  let align: ParagraphBlock['align'] = label ? 'left' : alignment(lines, box);
  let indentLeft = 0;
  let firstLine = 0;
  let hanging = 0;
  if (label) {
    indentLeft = label.bodyX - box.x0;
    hanging = label.bodyX - label.x0;
  } else if (align === 'left' || align === 'justify') {
    const bodyStart = (lines[1] ?? first).x0;
    indentLeft = bodyStart - box.x0;
    if (first.x0 > bodyStart + 1.5) firstLine = first.x0 - bodyStart;
    else if (first.x0 < bodyStart - 1.5) hanging = bodyStart - first.x0;
  }
  if (Math.abs(indentLeft) < 1.5) indentLeft = 0;
  const steps = lines
    .slice(1)
    .map((l, i) => l.baseline - lines[i]!.baseline)
    .filter((s) => s > 0 && s < 2.5 * size);
  const spacing = median(steps);
  if (align === 'justify' && lines.length < 2) align = 'left';
  return {
    kind: 'paragraph',
    page,
    top: Math.min(...lines.map((l) => l.top)),
    bottom: Math.max(...lines.map((l) => l.bottom)),
    x0: Math.min(...lines.map((l) => l.x0), label?.x0 ?? Infinity),
    x1: Math.max(...lines.map((l) => l.x1)),
    order: Math.min(...lines.map((l) => l.key)),
    runs,
    align,
    indentLeft: roundHalf(indentLeft),
    firstLine: roundHalf(firstLine),
    hanging: roundHalf(hanging),
    tabStops: [...new Set(tabStops)].sort((a, b) => a - b),
    lineSpacing: spacing === undefined ? undefined : { exact: roundHalf(spacing) },
    natural: dominant.bottom - dominant.top,
    label,
    listInfo: listFacts(lines, structure),
    heading: lines.length <= 3 ? first.heading : undefined,
    lines: lines.length,
    firstBaseline: first.baseline,
    lastBaseline: last.baseline,
    size: roundHalf(size),
    boxX1: box.x1,
    lastShort: last.x1 + 0.3 * last.size < box.x1 - 0.4 * last.size - 4 * last.size,
  };
}

/** The usual baseline step per rounded font size over a set of lines; 1.25 × size where none. */
export function linePitch(lines: readonly Line[]): (size: number) => number {
  const steps = new Map<number, number[]>();
  for (let i = 1; i < lines.length; i += 1) {
    const [a, b] = [lines[i - 1]!, lines[i]!];
    const step = b.baseline - a.baseline;
    if (Math.abs(a.size - b.size) > 0.5 || a.x1 < b.x0 || b.x1 < a.x0) continue;
    if (step > 0.9 * a.size && step <= 2 * a.size) steps.set(Math.round(a.size), [...(steps.get(Math.round(a.size)) ?? []), step]);
  }
  return (size) => median(steps.get(Math.round(size)) ?? []) ?? 1.25 * size;
}

/** Items in a box into paragraph blocks, reading a second column where there is one. */
export function buildParagraphs(
  items: readonly TextItem[],
  box: Box,
  options: {
    page: number;
    links?: readonly Link[];
    marks?: readonly Mark[];
    pitch?: (size: number) => number;
    columns?: boolean;
    structure?: Structure;
  },
): ParagraphBlock[] {
  const lines = readingOrder(buildLines(items, options.structure), options.structure);
  if (!lines.length) return [];
  const gutter = options.columns ? findGutter(lines, box) : null;
  const boxOf = (line: Line): Box => {
    if (!gutter) return box;
    if (line.x1 <= gutter[0] + 1) return { ...box, x1: gutter[0] };
    if (line.x0 >= gutter[1] - 1) return { ...box, x0: gutter[1] };
    return box;
  };
  const pitch = options.pitch ?? linePitch(lines);
  return groupParagraphs(lines, { boxOf, pitch, marks: options.marks, structure: options.structure }).map((group) =>
    buildParagraph(group, boxOf(group[0]!), options.links ?? [], options.page, options.structure),
  );
}
