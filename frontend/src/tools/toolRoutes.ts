import type { FormatId } from '../catalogue/types';
import type { ToolRouteTable } from './routeTableBuild';
import { availableTools } from './toolAvailability';
import { knownTools, type KnownTool, type ToolRequirement } from './toolIds';
import routeTableData from './toolRouteTable.json';

/** Every conversion between two different matrix formats with its tools; generated, never edited. */
export const toolRouteTable = routeTableData as ToolRouteTable;

export interface ToolRoute extends ToolRequirement {
  readonly from: FormatId;
  readonly to: FormatId;
}

let expanded: readonly ToolRoute[] | undefined;

/** The route table as one entry per conversion, group after group; expanded once. */
export function toolRoutes(): readonly ToolRoute[] {
  expanded ??= Object.freeze(
    toolRouteTable.routes.flatMap(({ tools, soft, pairs }) =>
      pairs.split(' ').map((item) => {
        const [from = '', to = ''] = item.split('>');
        return Object.freeze({ from, to, tools, soft });
      }),
    ),
  );
  return expanded;
}

/** How many conversions can run with these tools. */
export function countAvailableRoutes(tools: ReadonlySet<string>): number {
  return toolRoutes().filter((route) => route.tools.every((tool) => tools.has(tool))).length;
}

export interface ToolCoverage {
  /** Conversions that need no installed tool. */
  readonly builtIn: number;
  /** Conversions the installed tools allow. */
  readonly total: number;
  /** Conversions that installing every tool would allow on this system. */
  readonly possible: number;
  /** Per installable tool, how many of the possible conversions need it. */
  readonly usedBy: Readonly<Record<KnownTool, number>>;
}

export function toolCoverage(installed: Iterable<string>, os: string): ToolCoverage {
  const available = availableTools(installed, os);
  const builtIn = availableTools([], os);
  const reachable = new Set<string>([...knownTools, ...builtIn]);
  const possible = toolRoutes().filter((route) => route.tools.every((tool) => reachable.has(tool)));
  const usedBy = Object.fromEntries(knownTools.map((tool) => [tool, possible.filter((route) => route.tools.includes(tool)).length])) as Record<
    KnownTool,
    number
  >;
  return {
    builtIn: countAvailableRoutes(builtIn),
    total: countAvailableRoutes(available),
    possible: possible.length,
    usedBy,
  };
}
