import type { Rule } from 'eslint';

export const engineWalls: Rule.RuleModule;
export const noCircles: Rule.RuleModule;
