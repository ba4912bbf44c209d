// Styles of subtitle text: the attributes a cue run can carry, the colour notations of the
// five formats, and the style tables a file declares (ASS styles, WebVTT ::cue rules).

export interface SubtitleStyle {
  bold?: boolean;
  italic?: boolean;
  underline?: boolean;
  strike?: boolean;
  /** "#" and six lower-case hexadecimal digits. */
  color?: string;
  font?: string;
  size?: number;
}

export interface StyleTables {
  /** ASS/SSA style name → style. */
  styles: Map<string, SubtitleStyle>;
  /** WebVTT class → style. */
  classes: Map<string, SubtitleStyle>;
  /** The WebVTT `::cue` style. */
  base: SubtitleStyle;
}

export const namedColours: Readonly<Record<string, string>> = {
  white: '#ffffff',
  black: '#000000',
  red: '#ff0000',
  lime: '#00ff00',
  blue: '#0000ff',
  yellow: '#ffff00',
  cyan: '#00ffff',
  magenta: '#ff00ff',
  green: '#008000',
  orange: '#ffa500',
  gray: '#808080',
};

const MAX_SIZE = 144;
const MAX_FONT = 80;

/** A font name reduced to letters, digits, spaces, ".", "_" and "-"; none when nothing is left. */
export function cleanFont(name: string): string | undefined {
  const kept = name
    .replace(/[^\p{L}\p{N} ._-]/gu, '')
    .trim()
    .slice(0, MAX_FONT)
    .trim();
  return kept === '' ? undefined : kept;
}

export function cleanSize(value: string | number): number | undefined {
  const size = typeof value === 'number' ? value : Number.parseFloat(value);
  return Number.isFinite(size) && size > 0 ? Math.min(size, MAX_SIZE) : undefined;
}

/** A CSS-style colour: a named colour, "#rrggbb" or "#rgb". */
export function cssColour(value: string): string | undefined {
  const v = value.trim().toLowerCase();
  if (namedColours[v]) return namedColours[v];
  if (/^#[0-9a-f]{6}$/.test(v)) return v;
  if (/^#[0-9a-f]{3}$/.test(v)) return `#${[...v.slice(1)].map((c) => c + c).join('')}`;
  return undefined;
}

const hex2 = (n: number) => n.toString(16).padStart(2, '0');

/** An ASS colour ("&HAABBGGRR&" or a decimal integer) as "#rrggbb"; alpha is dropped. */
export function assColour(value: string): string | undefined {
  const v = value.trim();
  let n: number;
  const hex = /^&H([0-9a-f]+)&?$/i.exec(v);
  if (hex) n = Number.parseInt(hex[1]!.slice(-8), 16);
  else if (/^-?\d+$/.test(v)) n = Number(v);
  else return undefined;
  if (!Number.isSafeInteger(n)) return undefined;
  n = n >>> 0;
  return `#${hex2(n & 0xff)}${hex2((n >>> 8) & 0xff)}${hex2((n >>> 16) & 0xff)}`;
}

/** The style with its keys in one order, so that equal styles compare equal as text. */
export function normalStyle(style: SubtitleStyle): SubtitleStyle {
  const out: SubtitleStyle = {};
  if (style.bold) out.bold = true;
  if (style.italic) out.italic = true;
  if (style.underline) out.underline = true;
  if (style.strike) out.strike = true;
  if (style.color) out.color = style.color;
  if (style.font) out.font = style.font;
  if (style.size) out.size = style.size;
  return out;
}

export function sameStyle(a: SubtitleStyle, b: SubtitleStyle): boolean {
  return JSON.stringify(normalStyle(a)) === JSON.stringify(normalStyle(b));
}

function cssDeclarations(body: string): SubtitleStyle {
  const style: SubtitleStyle = {};
  for (const declaration of body.split(';')) {
    const colon = declaration.indexOf(':');
    if (colon < 0) continue;
    const name = declaration.slice(0, colon).trim().toLowerCase();
    const value = declaration.slice(colon + 1).trim();
    if (name === 'color') {
      const colour = cssColour(value);
      if (colour) style.color = colour;
    } else if (name === 'font-family') {
      const font = cleanFont(value.replace(/["']/g, ''));
      if (font) style.font = font;
    } else if (name === 'font-size') {
      const m = /^(\d+(?:\.\d+)?)(px|pt)$/i.exec(value);
      const size = m ? cleanSize(m[1]!) : undefined;
      if (size) style.size = size;
    } else if (name === 'font-weight') {
      if (value.toLowerCase() === 'bold' || Number(value) >= 600) style.bold = true;
    } else if (name === 'font-style') {
      if (value.toLowerCase() === 'italic') style.italic = true;
    } else if (name === 'text-decoration') {
      const v = value.toLowerCase();
      if (v.includes('underline')) style.underline = true;
      if (v.includes('line-through')) style.strike = true;
    }
  }
  return style;
}

function readVttTables(text: string, tables: StyleTables): void {
  for (const m of text.matchAll(/::cue\(\s*\.([\w-]+)\s*\)\s*\{([^}]*)\}/g)) {
    tables.classes.set(m[1]!, { ...tables.classes.get(m[1]!), ...cssDeclarations(m[2]!) });
  }
  for (const m of text.matchAll(/::cue\s*\{([^}]*)\}/g)) Object.assign(tables.base, cssDeclarations(m[1]!));
}

const on = (value: string | undefined) => value !== undefined && value.trim() !== '' && Number(value.trim()) !== 0;

function readAssTables(lines: readonly string[], tables: StyleTables): void {
  let inStyles = false;
  let fields: string[] = [];
  for (const raw of lines) {
    const line = raw.trim();
    if (line.startsWith('[')) {
      inStyles = /^\[v4\+? styles\]$/i.test(line);
      continue;
    }
    if (!inStyles) continue;
    if (/^format:/i.test(line))
      fields = line
        .slice(7)
        .split(',')
        .map((f) => f.trim().toLowerCase());
    else if (/^style:/i.test(line) && fields.length > 0) {
      const values = line
        .slice(6)
        .split(',')
        .map((v) => v.trim());
      const field = (name: string) => {
        const at = fields.indexOf(name);
        return at >= 0 ? values[at] : undefined;
      };
      const name = field('name');
      if (!name) continue;
      const style: SubtitleStyle = {};
      if (on(field('bold'))) style.bold = true;
      if (on(field('italic'))) style.italic = true;
      if (on(field('underline'))) style.underline = true;
      if (on(field('strikeout'))) style.strike = true;
      const colour = field('primarycolour');
      const parsed = colour ? assColour(colour) : undefined;
      if (parsed) style.color = parsed;
      const font = cleanFont(field('fontname') ?? '');
      if (font) style.font = font;
      const size = cleanSize(field('fontsize') ?? '');
      if (size) style.size = size;
      tables.styles.set(name, style);
    }
  }
}

/** The style tables a subtitle file declares (LF line ends, no byte-order mark). */
export function readStyleTables(text: string, format: string): StyleTables {
  const tables: StyleTables = { styles: new Map(), classes: new Map(), base: {} };
  if (format === 'vtt') readVttTables(text, tables);
  if (format === 'ass' || format === 'ssa') readAssTables(text.split('\n'), tables);
  return tables;
}
