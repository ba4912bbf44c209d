// Tables drawn with horizontal rules only (a rule above, one under the header, one below, as
// typesetting programs draw them) or none between: the columns are the gaps that every row's
// text leaves open, the rows the text lines, and the rules the borders they really have.
import type { HorizontalRule, TextItem } from './model';
import type { GridCell, RuledTable } from './tables';
import { cluster, mergeHorizontal } from './tables';

const SAME_EDGE = 4;

/** Stacks of at least two rules of one width with the text between them. */
function stacks(rules: readonly HorizontalRule[]): HorizontalRule[][] {
  const out: HorizontalRule[][] = [];
  for (const rule of [...rules].sort((a, b) => a.y - b.y)) {
    const stack = out.find((s) => Math.abs(s[0]!.x0 - rule.x0) <= SAME_EDGE && Math.abs(s[0]!.x1 - rule.x1) <= SAME_EDGE);
    if (stack) stack.push(rule);
    else out.push([rule]);
  }
  return out.filter((s) => s.length >= 2);
}

const median = (values: readonly number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? 0;

/**
 * The tables that horizontal rules frame and aligned text fills. A stack with fewer than two
 * text lines or two columns between its rules is no table (an underlined heading, a frame).
 */
export function findAlignedTables(horizontalIn: readonly HorizontalRule[], items: readonly TextItem[]): RuledTable[] {
  const tables: RuledTable[] = [];
  for (const stack of stacks(mergeHorizontal(horizontalIn))) {
    const top = stack[0]!.y;
    const bottom = stack[stack.length - 1]!.y;
    const x0 = Math.min(...stack.map((r) => r.x0));
    const x1 = Math.max(...stack.map((r) => r.x1));
    const inside = items.filter(
      (i) =>
        i.horizontal &&
        i.str.trim() !== '' &&
        (i.x0 + i.x1) / 2 >= x0 - 2 &&
        (i.x0 + i.x1) / 2 <= x1 + 2 &&
        (i.top + i.bottom) / 2 > top &&
        (i.top + i.bottom) / 2 < bottom,
    );
    if (inside.length < 4) continue;
    const size = median(inside.map((i) => i.size));
    const lines = cluster(
      inside.map((i) => i.baseline),
      size * 0.5,
    );
    if (lines.length < 2) continue;
    // A column gap is open in every line: no text of any line crosses it.
    const spans = inside.map((i) => [i.x0, i.x1] as const).sort((a, b) => a[0] - b[0]);
    const gaps: number[] = [];
    let reach = spans[0]![1];
    for (const [s, e] of spans.slice(1)) {
      if (s - reach >= size) gaps.push((s + reach) / 2);
      reach = Math.max(reach, e);
    }
    if (gaps.length === 0) continue;
    const columns = [x0, ...gaps, x1];
    const lineOf = (i: TextItem) => lines.reduce((best, y, n) => (Math.abs(y - i.baseline) < Math.abs(lines[best]! - i.baseline) ? n : best), 0);
    const filled = lines.map(
      (_, n) => new Set(inside.filter((i) => lineOf(i) === n).map((i) => columns.findIndex((c, k) => k > 0 && (i.x0 + i.x1) / 2 < c) - 1)),
    );
    if (filled.filter((cells) => cells.size >= 2).length < Math.max(2, lines.length / 2)) continue;
    // Row boundaries: the rules, and between two lines that no rule parts, the middle of the gap.
    const lineBox = lines.map((_, n) => {
      const of = inside.filter((i) => lineOf(i) === n);
      return { top: Math.min(...of.map((i) => i.top)), bottom: Math.max(...of.map((i) => i.bottom)) };
    });
    const bounds = stack.map((r) => r.y);
    for (let n = 0; n + 1 < lines.length; n += 1) {
      const [a, b] = [lineBox[n]!.bottom, lineBox[n + 1]!.top];
      if (!bounds.some((y) => y >= a - 1 && y <= b + 1)) bounds.push((a + b) / 2);
    }
    const rows = cluster(bounds, 1).filter((y, k, all) => k === 0 || y - all[k - 1]! > 1);
    const ruleAt = (y: number) => stack.find((r) => Math.abs(r.y - y) <= 1.5);
    const border = (y: number) => {
      const rule = ruleAt(y);
      return rule ? { thickness: rule.thickness, color: rule.color } : undefined;
    };
    const cells: GridCell[] = [];
    for (let r = 0; r + 1 < rows.length; r += 1)
      for (let c = 0; c + 1 < columns.length; c += 1) {
        const borders: GridCell['borders'] = {};
        const above = border(rows[r]!);
        const below = border(rows[r + 1]!);
        if (above) borders.top = above;
        if (below) borders.bottom = below;
        cells.push({ row: r, column: c, rowSpan: 1, colSpan: 1, borders });
      }
    tables.push({ columns, rows, cells, used: { horizontal: stack, vertical: [] } });
  }
  return tables;
}
