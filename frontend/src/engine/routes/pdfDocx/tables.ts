// Tables drawn with rules: collinear rules merged, rules that meet grouped, each group's grid of
// column and row positions, cells merged where their separating rule is missing, and the
// borders each cell side really has.
import type { CellBorder, HorizontalRule, VerticalRule } from './model';

export interface GridCell {
  row: number;
  column: number;
  rowSpan: number;
  colSpan: number;
  borders: { top?: CellBorder; bottom?: CellBorder; left?: CellBorder; right?: CellBorder };
}

export interface RuledTable {
  columns: number[];
  rows: number[];
  cells: GridCell[];
  /** The rules the table is made of, so that nothing else reads them as underlines. */
  used: { horizontal: HorizontalRule[]; vertical: VerticalRule[] };
}

export function mergeHorizontal(rules: readonly HorizontalRule[]): HorizontalRule[] {
  const sorted = [...rules].sort((a, b) => a.y - b.y || a.x0 - b.x0);
  const out: HorizontalRule[] = [];
  for (const rule of sorted) {
    const last = out.find((r) => Math.abs(r.y - rule.y) <= 1.2 && rule.x0 <= r.x1 + 1.5 && rule.x1 >= r.x0 - 1.5);
    if (last) {
      last.x0 = Math.min(last.x0, rule.x0);
      last.x1 = Math.max(last.x1, rule.x1);
      last.thickness = Math.max(last.thickness, rule.thickness);
    } else out.push({ ...rule });
  }
  return out;
}

export function mergeVertical(rules: readonly VerticalRule[]): VerticalRule[] {
  const asHorizontal = rules.map((r) => ({ y: r.x, x0: r.y0, x1: r.y1, thickness: r.thickness, color: r.color }));
  return mergeHorizontal(asHorizontal).map((r) => ({ x: r.y, y0: r.x0, y1: r.x1, thickness: r.thickness, color: r.color }));
}

/** Positions closer than `within` become one (their mean). */
export function cluster(values: readonly number[], within: number): number[] {
  const sorted = [...values].sort((a, b) => a - b);
  const groups: number[][] = [];
  for (const v of sorted) {
    const group = groups[groups.length - 1];
    if (group && v - group[group.length - 1]! <= within) group.push(v);
    else groups.push([v]);
  }
  return groups.map((g) => g.reduce((s, v) => s + v, 0) / g.length);
}

const SLACK = 2.5;
const meets = (h: HorizontalRule, v: VerticalRule) => v.x >= h.x0 - SLACK && v.x <= h.x1 + SLACK && h.y >= v.y0 - SLACK && h.y <= v.y1 + SLACK;

/** How much of [a, b] the spans cover. */
function covered(spans: readonly [number, number][], a: number, b: number): number {
  const parts = spans
    .map(([s, e]) => [Math.max(a, s), Math.min(b, e)] as const)
    .filter(([s, e]) => e > s)
    .sort((x, y) => x[0] - y[0]);
  let total = 0;
  let end = a;
  for (const [s, e] of parts) {
    if (e <= end) continue;
    total += e - Math.max(s, end);
    end = e;
  }
  return total;
}

function gridOf(horizontal: HorizontalRule[], vertical: VerticalRule[]): RuledTable {
  const columns = cluster([...vertical.map((v) => v.x), Math.min(...horizontal.map((h) => h.x0)), Math.max(...horizontal.map((h) => h.x1))], 3);
  const rows = cluster([...horizontal.map((h) => h.y), Math.min(...vertical.map((v) => v.y0)), Math.max(...vertical.map((v) => v.y1))], 3);
  const onColumn = (x: number) => vertical.filter((v) => Math.abs(v.x - x) <= 3);
  const onRow = (y: number) => horizontal.filter((h) => Math.abs(h.y - y) <= 3);
  const vSpans = (x: number) => onColumn(x).map((v) => [v.y0, v.y1] as [number, number]);
  const hSpans = (y: number) => onRow(y).map((h) => [h.x0, h.x1] as [number, number]);
  const nr = rows.length - 1;
  const nc = columns.length - 1;
  // Union-find over grid cells joined across missing separators.
  const parent = Array.from({ length: nr * nc }, (_, i) => i);
  const find = (i: number): number => (parent[i] === i ? i : (parent[i] = find(parent[i]!)));
  const join = (a: number, b: number) => (parent[find(a)] = find(b));
  for (let r = 0; r < nr; r += 1)
    for (let c = 0; c < nc; c += 1) {
      const height = rows[r + 1]! - rows[r]!;
      const width = columns[c + 1]! - columns[c]!;
      if (c + 1 < nc && covered(vSpans(columns[c + 1]!), rows[r]!, rows[r + 1]!) < height / 2) join(r * nc + c, r * nc + c + 1);
      if (r + 1 < nr && covered(hSpans(rows[r + 1]!), columns[c]!, columns[c + 1]!) < width / 2) join(r * nc + c, (r + 1) * nc + c);
    }
  const groups = new Map<number, number[]>();
  for (let i = 0; i < nr * nc; i += 1) groups.set(find(i), [...(groups.get(find(i)) ?? []), i]);
  const border = (rules: (HorizontalRule | VerticalRule)[]): CellBorder | undefined =>
    rules[0] ? { thickness: rules[0].thickness, color: rules[0].color } : undefined;
  const cellOf = (r0: number, c0: number, r1: number, c1: number): GridCell => {
    const [top, bottom, left, right] = [rows[r0]!, rows[r1 + 1]!, columns[c0]!, columns[c1 + 1]!];
    const side = <T extends HorizontalRule | VerticalRule>(rules: T[], spans: [number, number][], a: number, b: number) =>
      covered(spans, a, b) >= (b - a) / 2 ? border(rules.filter((r) => ('x0' in r ? r.x1 > a && r.x0 < b : r.y1 > a && r.y0 < b))) : undefined;
    return {
      row: r0,
      column: c0,
      rowSpan: r1 - r0 + 1,
      colSpan: c1 - c0 + 1,
      borders: {
        top: side(onRow(top), hSpans(top), left, right),
        bottom: side(onRow(bottom), hSpans(bottom), left, right),
        left: side(onColumn(left), vSpans(left), top, bottom),
        right: side(onColumn(right), vSpans(right), top, bottom),
      },
    };
  };
  const cells: GridCell[] = [];
  for (const members of groups.values()) {
    const rs = members.map((i) => Math.floor(i / nc));
    const cs = members.map((i) => i % nc);
    const [r0, r1, c0, c1] = [Math.min(...rs), Math.max(...rs), Math.min(...cs), Math.max(...cs)];
    // A merged group that does not fill a rectangle cannot be one cell: its cells stay single.
    if (members.length === (r1 - r0 + 1) * (c1 - c0 + 1)) cells.push(cellOf(r0, c0, r1, c1));
    else for (const i of members) cells.push(cellOf(Math.floor(i / nc), i % nc, Math.floor(i / nc), i % nc));
  }
  cells.sort((a, b) => a.row - b.row || a.column - b.column);
  return { columns, rows, cells, used: { horizontal, vertical } };
}

/** The tables a page's rules draw. */
export function findRuledTables(
  rules: { horizontal: readonly HorizontalRule[]; vertical: readonly VerticalRule[] },
  page: { width: number; height: number },
): RuledTable[] {
  const horizontal = mergeHorizontal(rules.horizontal);
  const vertical = mergeVertical(rules.vertical);
  const all: (HorizontalRule | VerticalRule)[] = [...horizontal, ...vertical];
  const parent = all.map((_, i) => i);
  const find = (i: number): number => (parent[i] === i ? i : (parent[i] = find(parent[i]!)));
  horizontal.forEach((h, i) => vertical.forEach((v, j) => meets(h, v) && (parent[find(i)] = find(horizontal.length + j))));
  const groups = new Map<number, number[]>();
  all.forEach((_, i) => groups.set(find(i), [...(groups.get(find(i)) ?? []), i]));
  const tables: RuledTable[] = [];
  for (const members of groups.values()) {
    const hs = members.filter((i) => i < horizontal.length).map((i) => horizontal[i]!);
    const vs = members.filter((i) => i >= horizontal.length).map((i) => vertical[i - horizontal.length]!);
    if (hs.length < 2 || vs.length < 2) continue;
    const table = gridOf(hs, vs);
    const width = table.columns[table.columns.length - 1]! - table.columns[0]!;
    const height = table.rows[table.rows.length - 1]! - table.rows[0]!;
    if (width < 20 || height < 8 || table.columns.length < 2 || table.rows.length < 2) continue;
    const frame = table.columns.length === 2 && table.rows.length === 2 && width * height > 0.75 * page.width * page.height;
    if (!frame) tables.push(table);
  }
  return tables.sort((a, b) => a.rows[0]! - b.rows[0]!);
}
