// Tables that a tagged PDF names in its structure but draws without rules: each cell's text is
// known by (table, row, cell), so the grid comes from where that text lies. Column edges sit a
// little before the clustered cell starts, rows a little above each row's highest text.
import type { TextItem } from './model';
import type { Structure } from './paragraphs';
import { cluster, type GridCell } from './tables';

export interface TaggedTable {
  columns: number[];
  rows: number[];
  cells: GridCell[];
  /** Each cell's text. */
  holding: Map<GridCell, TextItem[]>;
  /** Cells tagged as header cells. */
  headers: Set<GridCell>;
}

const EDGE = 4;
const ROW_GAP = 2;

interface Gathered {
  row: number;
  cell: number;
  header: boolean;
  items: TextItem[];
}

/** The tagged tables among the items (those not placed elsewhere), in table order. */
export function buildTaggedTables(items: readonly TextItem[], structure: Structure): TaggedTable[] {
  const byTable = new Map<number, Map<string, Gathered>>();
  for (const item of items) {
    const entry = item.mcid === undefined ? undefined : structure[item.mcid];
    if (entry?.tableId === undefined || entry.row === undefined || entry.cell === undefined) continue;
    const cells = byTable.get(entry.tableId) ?? new Map<string, Gathered>();
    byTable.set(entry.tableId, cells);
    const key = `${entry.row}:${entry.cell}`;
    const known = cells.get(key) ?? { row: entry.row, cell: entry.cell, header: !!entry.header, items: [] };
    cells.set(key, known);
    known.items.push(item);
  }
  const tables: TaggedTable[] = [];
  for (const id of [...byTable.keys()].sort((a, b) => a - b)) {
    const table = gridOf([...byTable.get(id)!.values()]);
    if (table) tables.push(table);
  }
  return tables;
}

const extent = (items: readonly TextItem[]) => ({
  x0: Math.min(...items.map((i) => i.x0)),
  x1: Math.max(...items.map((i) => i.x1)),
  top: Math.min(...items.map((i) => i.top)),
  bottom: Math.max(...items.map((i) => i.bottom)),
});

function gridOf(gathered: Gathered[]): TaggedTable | undefined {
  const visible = gathered.filter((g) => g.items.some((i) => i.str.trim() !== ''));
  if (visible.length < 2) return undefined;
  const rowNumbers = [...new Set(visible.map((g) => g.row))].sort((a, b) => a - b);
  const starts = cluster(
    visible.map((g) => extent(g.items).x0),
    EDGE,
  );
  const right = Math.max(...visible.map((g) => extent(g.items).x1)) + EDGE;
  const columns = [...starts.map((s) => s - EDGE), right];
  const rows: number[] = [];
  for (const number of rowNumbers) {
    const top = Math.min(...visible.filter((g) => g.row === number).map((g) => extent(g.items).top)) - ROW_GAP;
    // Rows follow each other down the page even where a row's text rises into the one above.
    rows.push(rows.length ? Math.max(top, rows[rows.length - 1]! + 1) : top);
  }
  rows.push(Math.max(Math.max(...visible.map((g) => extent(g.items).bottom)) + ROW_GAP, rows[rows.length - 1]! + 1));
  const columnOf = (x: number) => starts.reduce((best, s, c) => (Math.abs(s - x) < Math.abs(starts[best]! - x) ? c : best), 0);
  const lastColumnBefore = (x: number) => Math.max(0, starts.filter((s) => s - EDGE < x).length - 1);

  const cells: GridCell[] = [];
  const holding = new Map<GridCell, TextItem[]>();
  const headers = new Set<GridCell>();
  rowNumbers.forEach((number, r) => {
    const inRow = visible.filter((g) => g.row === number).sort((a, b) => a.cell - b.cell);
    let previous: GridCell | undefined;
    inRow.forEach((g, k) => {
      const box = extent(g.items);
      const column = columnOf(box.x0);
      if (previous && column < previous.column + previous.colSpan) {
        // A cell that would overlap the one before it belongs to it.
        holding.get(previous)!.push(...g.items);
        return;
      }
      const next = inRow[k + 1];
      const end = next ? Math.max(column, columnOf(extent(next.items).x0) - 1) : Math.max(column, lastColumnBefore(box.x1));
      const cell: GridCell = { row: r, column, rowSpan: 1, colSpan: end - column + 1, borders: {} };
      cells.push(cell);
      holding.set(cell, [...g.items]);
      if (g.header) headers.add(cell);
      previous = cell;
    });
  });
  if (cells.length < 2) return undefined;
  return { columns, rows, cells, holding, headers };
}
