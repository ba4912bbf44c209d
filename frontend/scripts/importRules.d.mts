import type { Rule } from 'eslint';

export const engineWalls: Rule.RuleModule;
export const noCircles: Rule.RuleModule;
export function eachImport(check: (node: Rule.Node, source: unknown) => unknown): Rule.RuleListener;
