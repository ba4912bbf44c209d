// Labelled paragraphs into Word lists: consecutive labelled paragraphs (and the unlabelled ones
// that continue an item) form a group, label positions give the levels, and a group whose
// numbers do not count up stays as literal label text followed by a tab.
import type { Block, ListDefinition, ListLevel, NumberFormat, ParagraphBlock } from './model';
import { isTextRun } from './model';
import { BULLETS, MULTI_LEVEL } from './paragraphs';
import { cluster } from './tables';

const ROMAN: Record<string, number> = { i: 1, v: 5, x: 10, l: 50, c: 100, d: 500, m: 1000 };

export function romanValue(text: string): number | null {
  const s = text.toLowerCase();
  let total = 0;
  for (let i = 0; i < s.length; i += 1) {
    const v = ROMAN[s[i]!];
    if (!v) return null;
    const next = ROMAN[s[i + 1] ?? ''] ?? 0;
    total += v < next ? -v : v;
  }
  // Only the canonical spelling counts: "iiii" or "vx" is not a number.
  return toRoman(total) === s ? total : null;
}

function toRoman(n: number): string {
  const table: [number, string][] = [
    [1000, 'm'],
    [900, 'cm'],
    [500, 'd'],
    [400, 'cd'],
    [100, 'c'],
    [90, 'xc'],
    [50, 'l'],
    [40, 'xl'],
    [10, 'x'],
    [9, 'ix'],
    [5, 'v'],
    [4, 'iv'],
    [1, 'i'],
  ];
  let out = '';
  for (const [v, s] of table)
    while (n >= v) {
      out += s;
      n -= v;
    }
  return out;
}

export interface Enumerator {
  format: NumberFormat;
  value: number;
  prefix: string;
  suffix: string;
}

/** The numbering format and value of a label such as "3.", "(b)" or "iv)". */
export function parseEnumerator(label: string): Enumerator | null {
  const m = /^(\(?)(\d{1,3}|[A-Za-z]{1,6})([.)\]:])$/.exec(label);
  if (!m) return null;
  const [, prefix, body, suffix] = m as unknown as [string, string, string, string];
  if (/^\d+$/.test(body)) return { format: 'decimal', value: Number(body), prefix, suffix };
  const lowerRoman = body === body.toLowerCase() && !['c', 'd', 'l', 'm'].includes(body) ? romanValue(body) : null;
  if (lowerRoman !== null) return { format: 'lowerRoman', value: lowerRoman, prefix, suffix };
  const upperRoman = body === body.toUpperCase() && body.length >= 2 ? romanValue(body) : null;
  if (upperRoman !== null) return { format: 'upperRoman', value: upperRoman, prefix, suffix };
  if (body.length !== 1) return null;
  const position = body.toLowerCase().charCodeAt(0) - 96;
  return { format: body === body.toLowerCase() ? 'lowerLetter' : 'upperLetter', value: position, prefix, suffix };
}

const firstRun = (p: ParagraphBlock) => p.runs.find(isTextRun);
const styleOf = (p: ParagraphBlock) => {
  const run = firstRun(p);
  return run ? `${run.size}|${run.bold}|${run.color}` : '';
};

function groups(blocks: readonly Block[]): ParagraphBlock[][] {
  const out: ParagraphBlock[][] = [];
  let group: ParagraphBlock[] = [];
  let lastLabel: ParagraphBlock | null = null;
  const close = () => {
    if (group.some((p) => p.label)) out.push(group);
    group = [];
    lastLabel = null;
  };
  for (const block of blocks) {
    if (block.kind !== 'paragraph') {
      close();
      continue;
    }
    if (block.label) {
      // Without the structure's word, a change of look says a new list begins.
      if (lastLabel && !block.listInfo && styleOf(lastLabel) !== styleOf(block)) close();
      group.push(block);
      lastLabel = block;
      continue;
    }
    const labelled = group.filter((p) => p.label).slice(1);
    const allowed = 1.5 * Math.max(6, ...labelled.map((p) => p.spaceBefore ?? 0));
    const body = lastLabel?.label ? lastLabel.x0 + (lastLabel.label.bodyX - lastLabel.label.x0) : null;
    const item = block.listInfo?.item;
    // A tagged list item says itself which item a paragraph continues; else the gap above it does.
    const continues = item !== undefined ? lastLabel?.listInfo?.item === item || lastLabel?.page !== block.page : (block.spaceBefore ?? 0) <= allowed;
    if (lastLabel && body !== null && Math.abs(block.x0 - body) <= 3 && continues) group.push(block);
    else close();
  }
  close();
  return out;
}

/** Numbering for one group, or null when its labels are to stay literal. */
function numberGroup(group: ParagraphBlock[], reference: string): ListDefinition | null {
  const labelled = group.filter((p) => p.label);
  if ((labelled.length < 2 && !labelled[0]?.listInfo) || MULTI_LEVEL.test(labelled[0]!.label!.text)) return null;
  const starts = cluster(
    labelled.map((p) => p.label!.x0),
    4,
  );
  const levelOf = (p: ParagraphBlock) => {
    if (p.listInfo) return Math.min(8, Math.max(0, p.listInfo.level));
    const x = p.label!.x0;
    const nearest = starts.reduce((best, s, i) => (Math.abs(s - x) < Math.abs(starts[best]! - x) ? i : best), 0);
    return Math.min(8, nearest);
  };
  const levels = new Map<number, ListLevel>();
  const lastValue = new Map<number, number>();
  let previousLevel = -1;
  for (const p of labelled) {
    const level = levelOf(p);
    const label = p.label!;
    const indent = p.indentLeft;
    const known = levels.get(level);
    if (BULLETS.has(label.text)) {
      if (known && (!('bullet' in known) || known.bullet !== label.text)) return null;
      if (!known) levels.set(level, { level, bullet: label.text, font: label.font, indent, hanging: p.hanging });
    } else {
      const e = parseEnumerator(label.text);
      if (!e) return null;
      if (known) {
        if (!('format' in known) || known.format !== e.format || !known.text.startsWith(e.prefix) || !known.text.endsWith(e.suffix)) return null;
        const last = lastValue.get(level)!;
        const restart = previousLevel > level && e.value === known.start;
        if (e.value !== last + 1 && !restart) return null;
      } else levels.set(level, { level, format: e.format, start: e.value, text: `${e.prefix}%${level + 1}${e.suffix}`, indent, hanging: p.hanging });
      lastValue.set(level, e.value);
    }
    previousLevel = level;
    p.numbering = { reference, level };
  }
  return { reference, definitions: [...levels.values()].sort((a, b) => a.level - b.level) };
}

function literal(group: ParagraphBlock[]): void {
  for (const p of group) {
    if (!p.label) continue;
    const style = firstRun(p);
    p.runs.unshift(
      {
        text: p.label.text,
        font: p.label.font,
        size: style?.size ?? p.size,
        bold: style?.bold ?? false,
        italic: false,
        underline: false,
        strike: false,
        color: style?.color ?? '000000',
      },
      { tab: true },
    );
    p.numbering = undefined;
  }
}

/** Gives list paragraphs their numbering (tables' cells hold lists of their own). */
export function findListNumbering(blocks: readonly Block[], lists: ListDefinition[] = []): ListDefinition[] {
  for (const block of blocks)
    if (block.kind === 'table') for (const row of block.rows) for (const cell of row.cells) findListNumbering(cell.blocks, lists);
  for (const group of groups(blocks)) {
    const definition = numberGroup(group, `list-${lists.length}`);
    if (definition) lists.push(definition);
    else literal(group);
  }
  return lists;
}
