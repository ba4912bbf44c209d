// The structure tree of a tagged PDF as facts per marked-content id: the order in which the
// tree reaches it, the block (paragraph, heading, list item, table cell) it belongs to, the
// heading level and alternative text, the list and list item around it with its nesting level
// and whether it is the item's label, and the table, row and cell it stands in. A list item or
// cell lends its id to the first block inside it, so that a list label and the text after it,
// or the paragraphs of one cell, stay together.

export interface StructureEntry {
  order: number;
  blockId: number;
  role?: string;
  heading?: number;
  alt?: string;
  listId?: number;
  /** 0 for the outermost list. */
  listLevel?: number;
  liId?: number;
  /** Inside the item's `Lbl`: the bullet or number, not the text. */
  label?: boolean;
  tableId?: number;
  row?: number;
  cell?: number;
  /** A `TH` cell. */
  header?: boolean;
}

export interface StructureNode {
  role?: string;
  type?: string;
  id?: string;
  alt?: string;
  children?: StructureNode[];
}

const BLOCK_ROLES = new Set(['P', 'H', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'Title', 'Caption', 'TOCI', 'BlockQuote', 'Figure']);

export function headingLevel(role: string): number | undefined {
  if (role === 'Title' || role === 'H' || role === 'H1') return 1;
  const m = /^H([2-6])$/.exec(role);
  return m ? Number(m[1]) : undefined;
}

/** What the walk has gathered on the way down to a node. */
interface Context {
  block?: number;
  role?: string;
  heading?: number;
  alt?: string;
  /** The id a list item or cell lends to the first block inside it; taken once. */
  free?: { id: number; taken: boolean };
  listId?: number;
  listLevel?: number;
  liId?: number;
  label?: boolean;
  tableId?: number;
  rows?: { next: number };
  row?: number;
  cells?: { next: number };
  cell?: number;
  header?: boolean;
}

export function readStructure(tree: StructureNode | null | undefined): Record<string, StructureEntry> {
  const entries: Record<string, StructureEntry> = {};
  let next = 0;
  let order = 0;
  let lists = 0;
  let tables = 0;
  const walk = (node: StructureNode, outer: Context) => {
    if (node.type === 'content' && node.id) {
      if (entries[node.id]) return;
      const entry: StructureEntry = {
        order: order++,
        blockId: outer.block ?? next++,
        role: outer.role,
        heading: outer.heading,
        alt: outer.alt,
        listId: outer.listId,
        listLevel: outer.listLevel,
        liId: outer.liId,
        label: outer.label,
        tableId: outer.tableId,
        row: outer.row,
        cell: outer.cell,
        header: outer.header,
      };
      // Facts that do not apply are left out, so that entries compare by what they say.
      for (const key of Object.keys(entry) as (keyof StructureEntry)[]) if (entry[key] === undefined) delete entry[key];
      entries[node.id] = entry;
      return;
    }
    const role = node.role ?? '';
    const context: Context = { ...outer };
    if (role === 'L') {
      context.listLevel = outer.listLevel === undefined ? 0 : outer.listLevel + 1;
      context.listId = outer.listId ?? lists++;
    } else if (role === 'LI') {
      const id = next++;
      Object.assign(context, { liId: id, block: id, free: { id, taken: false }, label: undefined, heading: undefined, role: undefined });
    } else if (role === 'Lbl') context.label = true;
    else if (role === 'LBody') context.label = undefined;
    else if (role === 'Table') {
      Object.assign(context, { tableId: tables++, rows: { next: 0 }, listId: undefined, listLevel: undefined, liId: undefined, label: undefined });
      Object.assign(context, { row: undefined, cell: undefined, header: undefined });
    } else if (role === 'TR' && outer.rows) Object.assign(context, { row: outer.rows.next++, cells: { next: 0 }, cell: undefined });
    else if ((role === 'TD' || role === 'TH') && outer.cells) {
      const id = next++;
      Object.assign(context, { cell: outer.cells.next++, header: role === 'TH', block: id, free: { id, taken: false } });
      Object.assign(context, { heading: undefined, role: undefined });
    } else if (BLOCK_ROLES.has(role)) {
      const lent = outer.free && !outer.free.taken ? outer.free : undefined;
      if (lent) lent.taken = true;
      Object.assign(context, { block: lent?.id ?? next++, free: undefined, role, heading: headingLevel(role), alt: node.alt });
    }
    for (const child of node.children ?? []) walk(child, context);
  };
  if (tree) walk(tree, {});
  return entries;
}
