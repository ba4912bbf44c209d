// The structure tree of a tagged PDF as facts per marked-content id: the order in which the
// tree reaches it, the block (paragraph, heading, list item, table cell) it belongs to, and
// the heading level. A list item or cell lends its id to the first block inside it, so that a
// list label and the text after it stay one paragraph.

export interface StructureEntry {
  order: number;
  blockId: number;
  heading?: number;
}

export interface StructureNode {
  role?: string;
  type?: string;
  id?: string;
  children?: StructureNode[];
}

const BLOCK_ROLES = new Set(['P', 'H', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'Title', 'Caption', 'TOCI', 'BlockQuote', 'Figure']);
const HOLDERS = new Set(['LI', 'TD', 'TH']);

export function headingLevel(role: string): number | undefined {
  if (role === 'Title' || role === 'H' || role === 'H1') return 1;
  const m = /^H([2-6])$/.exec(role);
  return m ? Number(m[1]) : undefined;
}

export function readStructure(tree: StructureNode | null | undefined): Record<string, StructureEntry> {
  const entries: Record<string, StructureEntry> = {};
  let next = 0;
  let order = 0;
  const walk = (node: StructureNode, block: number | undefined, free: number | undefined, heading: number | undefined) => {
    if (node.type === 'content' && node.id) {
      entries[node.id] ??= { order: order++, blockId: block ?? next++, heading };
      return;
    }
    const role = node.role ?? '';
    if (HOLDERS.has(role)) {
      const id = next++;
      block = id;
      free = id;
      heading = undefined;
    } else if (BLOCK_ROLES.has(role)) {
      block = free ?? next++;
      free = undefined;
      heading = headingLevel(role);
    }
    // Only the first block inside a holder takes its id; later ones get their own.
    let lend = free;
    for (const child of node.children ?? []) {
      walk(child, block, lend, heading);
      if (child.role && BLOCK_ROLES.has(child.role)) lend = undefined;
    }
  };
  if (tree) walk(tree, undefined, undefined, undefined);
  return entries;
}
