// The argument list as one line of text the user can edit, and back.

/** Splits typed text into arguments: blanks separate, quotes group, double quotes know escapes. */
export function parseArgumentText(text: string): string[] {
  const args: string[] = [];
  let current = '';
  let started = false;
  let quote: '"' | "'" | null = null;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i]!;
    if (quote) {
      if (c === quote) {
        quote = null;
      } else if (quote === '"' && c === '\\' && i + 1 < text.length) {
        const next = text[i + 1]!;
        const escaped = ({ n: '\n', r: '\r', t: '\t', '"': '"', '\\': '\\' } as Record<string, string>)[next];
        if (escaped !== undefined) {
          current += escaped;
          i += 1;
        } else {
          current += c;
        }
      } else {
        current += c;
      }
    } else if (/\s/.test(c)) {
      if (started) args.push(current);
      current = '';
      started = false;
    } else if (c === '"' || c === "'") {
      quote = c;
      started = true;
    } else {
      current += c;
      started = true;
    }
  }
  if (started) args.push(current);
  return args;
}

/** Joins arguments with blanks; empty ones and ones with blanks or quotes in JSON string form. */
export function formatArgumentText(args: readonly string[]): string {
  return args.map((arg) => (arg === '' || /[\s"']/.test(arg) ? JSON.stringify(arg) : arg)).join(' ');
}
