export const frontendRoot: string;
export const localesDir: string;
export function readLiteral(text: string, at: number): string | null;
export function textsInSource(text: string): string[];
export function collectTexts(root?: string): Map<string, string[]>;
export function readTables(dir?: string): Record<string, Record<string, unknown>>;
export function missingTexts(texts: Iterable<string>, table: Record<string, unknown>): string[];
