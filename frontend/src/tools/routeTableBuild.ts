import { fromToMappings } from '../catalogue/matrix';
import { matrixCategories, type ConversionMatrix, type FormatId } from '../catalogue/types';
import { conversionTools } from './stepTools';
import type { RouteTool } from './toolIds';

export const ROUTE_TABLE_SCHEMA = 1;
export const ROUTE_TABLE_NOTE =
  'Generated from the format catalogue and the tool-requirement rules by scripts/gen-route-table.mjs; do not edit by hand.';

/** Conversions that need the same tools; `pairs` holds "from>to" items separated by blanks. */
export interface ToolRouteGroup {
  readonly tools: readonly RouteTool[];
  readonly soft: readonly RouteTool[];
  readonly pairs: string;
}

export interface ToolRouteTable {
  readonly schema: number;
  readonly note: string;
  readonly routes: readonly ToolRouteGroup[];
}

function compareLists(a: readonly string[], b: readonly string[]): number {
  for (let i = 0; i < Math.min(a.length, b.length); i += 1) {
    if (a[i] !== b[i]) return a[i]! < b[i]! ? -1 : 1;
  }
  return a.length - b.length;
}

function distinctInOrder(formats: Iterable<FormatId>): FormatId[] {
  return [...new Set(formats)];
}

/**
 * Every conversion between two different formats of the matrix, with the tools it needs,
 * grouped by tools: what the tool screens count and the file manager menu labels.
 */
export function buildToolRouteTable(matrix: ConversionMatrix = fromToMappings): ToolRouteTable {
  const pairsOfMatrix = matrixCategories.flatMap((category) => matrix[category]);
  const sources = distinctInOrder(pairsOfMatrix.map((pair) => pair.from));
  const targets = distinctInOrder(pairsOfMatrix.map((pair) => pair.to));
  const groups = new Map<string, { tools: readonly RouteTool[]; soft: readonly RouteTool[]; pairs: string[] }>();
  for (const source of sources) {
    for (const target of targets) {
      if (source === target) continue;
      const needs = conversionTools(source, target, matrix);
      if (!needs) continue;
      const key = `${needs.tools.join('+')}|${needs.soft.join('+')}`;
      let group = groups.get(key);
      if (!group) {
        group = { tools: needs.tools, soft: needs.soft, pairs: [] };
        groups.set(key, group);
      }
      group.pairs.push(`${source}>${target}`);
    }
  }
  const routes = [...groups.values()]
    .sort((a, b) => compareLists(a.tools, b.tools) || compareLists(a.soft, b.soft))
    .map((group) => ({ tools: [...group.tools], soft: [...group.soft], pairs: group.pairs.sort().join(' ') }));
  return { schema: ROUTE_TABLE_SCHEMA, note: ROUTE_TABLE_NOTE, routes };
}

/** The table as it is committed: two-space JSON with a final newline. */
export function serializeToolRouteTable(table: ToolRouteTable): string {
  return `${JSON.stringify(table, null, 2)}\n`;
}
