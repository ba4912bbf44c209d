// Font names of a PDF made usable in a word processor: the family and style read from a PDF
// font name, simpler names for commercial editions, and stand-ins for families this machine
// does not have (the font table keeps the name that was replaced).
import type { Block, DocumentModel, FontEntry, Run } from './model';
import { contextOf, windowCanvasFactory, type CanvasFactory } from './pageCanvas';

export interface FontFacts {
  family: string;
  bold: boolean;
  italic: boolean;
  symbol: boolean;
  serif: boolean;
  mono: boolean;
}

const STYLE_WORDS = new Set(
  'bold italic oblique regular roman medium light book black heavy semibold demibold demi extrabold ultrabold thin condensed narrow mt psmt ps bolditalic boldoblique semibolditalic lightitalic mediumitalic it bd bi'.split(
    ' ',
  ),
);
const SERIF =
  /times|georgia|garamond|roman|serif|minion|cambria|palatino|book antiqua|baskerville|caslon|didot|bodoni|century|charter|merriweather|libre baskerville/;
const MONO = /courier|mono|consol|menlo|inconsolata|andale|lucida console/;

/**
 * Bold and italic as an embedded font program (an OpenType file, as pdf.js hands it over) declares them, where its name
 * does not: weight class 600-1000 or the bold bit of the header's style; the italic or oblique selection bits, the
 * header's italic bit, or an italic angle above 2°. Tables that are absent or cut short tell nothing.
 */
export function fontProgramFacts(data: Uint8Array | undefined): { bold: boolean; italic: boolean } {
  const facts = { bold: false, italic: false };
  if (!data || data.length < 12) return facts;
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
  const tables = new Map<string, { offset: number; length: number }>();
  const count = view.getUint16(4);
  for (let i = 0; i < count && 12 + 16 * (i + 1) <= data.length; i += 1) {
    const at = 12 + 16 * i;
    const tag = String.fromCharCode(...data.subarray(at, at + 4));
    tables.set(tag, { offset: view.getUint32(at + 8), length: view.getUint32(at + 12) });
  }
  const read = (tag: string, offset: number, size: 2 | 4): number | undefined => {
    const table = tables.get(tag);
    if (!table || offset + size > table.length || table.offset + offset + size > data.length) return undefined;
    return size === 2 ? view.getUint16(table.offset + offset) : view.getInt32(table.offset + offset);
  };
  const weight = read('OS/2', 4, 2);
  const selection = read('OS/2', 62, 2) ?? 0;
  const macStyle = read('head', 44, 2) ?? 0;
  const angle = (read('post', 4, 4) ?? 0) / 65536;
  facts.bold = (weight !== undefined && weight >= 600 && weight <= 1000) || (macStyle & 1) !== 0;
  facts.italic = (selection & 0x201) !== 0 || (macStyle & 2) !== 0 || Math.abs(angle) > 2;
  return facts;
}

/** Family and style from a PDF font name such as "ABCDEF+Helvetica-BoldOblique". */
export function describeFont(name: string): FontFacts {
  const stripped = name.replace(/^[A-Z]{6}\+/, '');
  const lower = stripped.toLowerCase();
  const bold = /bold|black|heavy|semibold|demibold|\bdemi\b|extrabold|ultrabold|[,-](bd|bi)\b/.test(lower);
  const italic = /italic|oblique|kursiv|[,-](it|bi)\b/.test(lower);
  let family = stripped.split(',')[0]!;
  const dash = family.lastIndexOf('-');
  if (dash > 0) {
    const part = family.slice(dash + 1);
    const words = (part.match(/[A-Z]+(?![a-z])|[A-Z]?[a-z]+|\d+/g) ?? []).map((w) => w.toLowerCase());
    if (STYLE_WORDS.has(part.toLowerCase()) || (words.length > 0 && words.every((w) => STYLE_WORDS.has(w)))) family = family.slice(0, dash);
  }
  family = family.replace(/(PSMT|PS|MT)$/, '');
  if (!/\s/.test(family)) family = family.replace(/([a-z])([A-Z])/g, '$1 $2');
  family = family.replace(/\s+/g, ' ').trim() || 'Calibri';
  const f = family.toLowerCase();
  return {
    family,
    bold,
    italic,
    symbol: /symbol|wingdings|dingbats/.test(f),
    serif: SERIF.test(f) && !f.includes('sans'),
    mono: MONO.test(f),
  };
}

const ALTERNATIVES: Record<string, string> = { helvetica: 'Arial', times: 'Times New Roman', courier: 'Courier New', 'arial unicode': 'Arial' };

/** A simpler name a word processor more likely knows, or nothing. */
export function alternativeFontName(family: string): string | undefined {
  const known = ALTERNATIVES[family.toLowerCase()];
  if (known) return known;
  const simpler = family
    .replace(/\s+(?:(?:LT|EF|ITC)\s+)?(?:Pro|Std|Com|W\d+|OT)$/i, '')
    .replace(/\s+(?:LT|MT|PS)$/i, '')
    .trim();
  return simpler && simpler !== family ? simpler : undefined;
}

const SUBSTITUTES: Record<string, string[]> = {
  helvetica: ['Helvetica Neue', 'Arial', 'Liberation Sans', 'Arimo'],
  'helvetica neue': ['Helvetica', 'Arial', 'Liberation Sans'],
  arial: ['Helvetica', 'Liberation Sans', 'Arimo'],
  times: ['Times New Roman', 'Liberation Serif', 'Tinos'],
  'times new roman': ['Times', 'Liberation Serif', 'Tinos'],
  courier: ['Courier New', 'Liberation Mono', 'Cousine'],
  'courier new': ['Courier', 'Liberation Mono', 'Cousine'],
  calibri: ['Carlito'],
  cambria: ['Caladea'],
  'arial unicode': ['Arial'],
  'segoe ui': ['Helvetica Neue', 'Arial'],
};

export function standInCandidates(family: string): string[] {
  const alternative = alternativeFontName(family);
  const names = [
    alternative,
    ...(SUBSTITUTES[family.toLowerCase()] ?? []),
    ...(alternative ? (SUBSTITUTES[alternative.toLowerCase()] ?? []) : []),
  ].filter((n): n is string => !!n && n.toLowerCase() !== family.toLowerCase());
  return [...new Set(names)];
}

export type FontMapper = (family: string) => string;

/** An installed family stays; otherwise the first installed stand-in; otherwise itself. */
export function createFontResolver(installed: (family: string) => boolean): FontMapper {
  const cache = new Map<string, string>();
  return (family) => {
    let answer = cache.get(family);
    if (answer === undefined) {
      answer = installed(family) ? family : (standInCandidates(family).find(installed) ?? family);
      cache.set(family, answer);
    }
    return answer;
  };
}

const SAMPLE = 'mmmmmmmmmwwwwwliIl1|@#0OQgjpqy';

/** Whether a family is installed, by the width it gives a sample text; none without a document (or a canvas handed in). */
export function canvasFontDetector(
  makeCanvas: CanvasFactory | undefined = typeof document !== 'undefined' ? windowCanvasFactory() : undefined,
): ((family: string) => boolean) | undefined {
  const context = contextOf(makeCanvas?.(1, 1));
  if (!context) return undefined;
  const bases = ['monospace', 'serif', 'sans-serif'];
  const width = (font: string) => {
    context.font = `72px ${font}`;
    return context.measureText(SAMPLE).width;
  };
  const plain = bases.map(width);
  return (family) => bases.some((base, i) => Math.abs(width(`"${family.replace(/"/g, '')}", ${base}`) - plain[i]!) > 0.5);
}

function mapRuns(runs: Run[], map: FontMapper): void {
  for (const run of runs) if ('font' in run && run.font) run.font = map(run.font);
}

function mapBlocks(blocks: Block[], map: FontMapper): void {
  for (const block of blocks) {
    if (block.kind === 'paragraph') {
      mapRuns(block.runs, map);
      if (block.label?.font) block.label.font = map(block.label.font);
    } else if (block.kind === 'table') for (const row of block.rows) for (const cell of row.cells) mapBlocks(cell.blocks, map);
  }
}

/** The model with every font replaced by what the mapper answers; the font list keeps what was replaced. */
export function resolveLayoutFonts(model: DocumentModel, map: FontMapper): DocumentModel {
  for (const section of model.sections) {
    mapBlocks(section.blocks, map);
    for (const part of [section.header, section.footer]) if (part) mapBlocks([part], map);
  }
  for (const list of model.lists) for (const level of list.definitions) if ('bullet' in level && level.font) level.font = map(level.font);
  const fonts = new Map<string, FontEntry>();
  for (const font of model.fonts) {
    const family = map(font.family);
    if (!fonts.has(family)) fonts.set(family, { ...font, family, original: family !== font.family ? font.family : font.original });
  }
  return { ...model, defaults: { ...model.defaults, font: map(model.defaults.font) }, fonts: [...fonts.values()] };
}
