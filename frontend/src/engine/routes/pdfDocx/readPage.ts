// One PDF page read through pdf.js into a page model: text items with their font facts, the
// rules, fills and small drawn bullets its paths paint, its images with their pixels, and its
// web links. Anything unreadable inside a page is left out rather than failing the page.
import { isCancellation } from '../../errors';
import { imagePixels, imageSize, waitForObject, type ImageObject } from '../../pdf/extractImages';
import type { PdfJs, PdfPage } from '../../pdf/pdfjs';
import { encodePageImage } from './encodePageImage';
import { multiply, type Matrix } from '../../pdf/matrix';
import { pixelsAsDrawn, pixelsToRgba } from '../../pdf/pixelsToPng';
import type { Drawing, DrawingKind, Figure, Fill, HorizontalRule, Link, Mark, PageImage, PageModel, TextItem, VerticalRule } from './model';
import { findFigureRegions, type RegionRenderer, type RenderablePage } from './pdfDocxFigures';
import { describeFont, fontProgramFacts, type FontFacts } from './pdfDocxFonts';
import { readStructure, type StructureNode } from './structure';
import { needsActualText, placeSynthetic, repairFromActualText, type RepairableItem } from './actualText';
import type { ActualTextReader } from './pageContent';

const apply = (m: Matrix, x: number, y: number): [number, number] => [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];

const SYMBOL_GLYPHS: Record<number, string> = {
  0xf0b7: '•',
  0xf0a7: '▪',
  0xf06e: '■',
  0xf06f: '□',
  0xf0d8: '➢',
  0xf0fc: '✓',
  0xf076: '❖',
  0xf0e8: '➔',
  0xf0a8: '◆',
  0xf075: '◆',
  0xf0b2: '◊',
  0xf02d: '–',
};

/** Private-use symbol glyphs as the characters they show; control characters and strays removed. */
export function cleanText(text: string): string {
  let out = '';
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code >= 0xd800 && code <= 0xdbff) {
      const low = text.charCodeAt(i + 1);
      if (low >= 0xdc00 && low <= 0xdfff) out += text[i]! + text[(i += 1)]!;
      continue;
    }
    if (code >= 0xdc00 && code <= 0xdfff) continue;
    if (code >= 0xf000 && code <= 0xf0ff) {
      out += SYMBOL_GLYPHS[code] ?? '';
      continue;
    }
    if (code <= 0x08 || code === 0x0b || code === 0x0c || (code >= 0x0e && code <= 0x1f) || code === 0xfffe || code === 0xffff) continue;
    out += code === 0xa0 ? ' ' : text[i];
  }
  return out;
}

/** Six hex digits from what pdf.js gives a colour operation: "#rrggbb" or 0-255 numbers. */
export function colorOf(args: unknown[]): string {
  const first = args[0];
  if (typeof first === 'string') return first.replace('#', '').toLowerCase().padStart(6, '0').slice(0, 6);
  const [r, g, b] = args.map(Number) as number[];
  const hex = (v: number | undefined) =>
    Math.max(0, Math.min(255, Math.round(v ?? 0)))
      .toString(16)
      .padStart(2, '0');
  return args.length === 1 ? hex(r).repeat(3) : `${hex(r)}${hex(g)}${hex(b)}`;
}

const nearWhite = (color: string) => [0, 2, 4].every((i) => parseInt(color.slice(i, i + 2), 16) > 242);

export interface PageGraphics {
  rules: { horizontal: HorizontalRule[]; vertical: VerticalRule[] };
  fills: Fill[];
  marks: Mark[];
  images: {
    box: { x0: number; top: number; x1: number; bottom: number };
    /** The drawing matrix at the paint, in viewport space: how the image is turned on the page. */
    matrix: Matrix;
    id?: string;
    inline?: ImageObject;
    opIndex: number;
    /** The innermost marked-content id (MCID) around the paint, and whether an `Artifact` sequence encloses it. */
    mcid?: number;
    artifact?: boolean;
  }[];
  texts: TextShow[];
  drawings: Drawing[];
  /** Tags of the page's top-level `BDC` sequences (outside forms and annotations), in order. */
  sequences: string[];
}

/** One text-showing operation: where it drew, in which colour, and whether it was visible. */
export interface TextShow {
  x0: number;
  x1: number;
  baseline: number;
  size: number;
  text: string;
  color: string;
  invisible: boolean;
  /** Index of the operation in the page's operator list. */
  opIndex: number;
  /** Ligatures whose letters the font also shows one by one after them: "ffi" + "i" reads "ffi". */
  repairs?: LigatureRepair[];
  /** Index of the top-level marked-content sequence it was shown in. */
  sequence?: number;
}

export interface LigatureRepair {
  from: string;
  to: string;
}

/**
 * Where a ligature glyph (two or more letters) is followed by glyphs that spell a proper ending of it again, the text
 * extraction doubles those letters; the repair takes the ligature with that ending back to the ligature alone.
 */
export function ligatureRepairs(texts: readonly string[]): LigatureRepair[] {
  const repairs: LigatureRepair[] = [];
  texts.forEach((ligature, g) => {
    if (!/^\p{L}{2,}$/u.test(ligature)) return;
    let joined = '';
    let ending = '';
    for (let k = g + 1; k < texts.length; k += 1) {
      joined += texts[k];
      if (joined.length >= ligature.length) break;
      if (ligature.endsWith(joined)) ending = joined;
    }
    if (ending) repairs.push({ from: ligature + ending, to: ligature });
  });
  return repairs;
}

interface Glyph {
  unicode?: string;
  width?: number;
  isSpace?: boolean;
}

interface SubPath {
  points: [number, number][];
  curved: boolean;
  closed: boolean;
  box?: { x0: number; top: number; x1: number; bottom: number };
}

/** Rules, fills, drawn bullets and image boxes from a page's operator list, in viewport space. */
export function scanPageGraphics(list: { fnArray: number[]; argsArray: unknown[][] }, viewport: Matrix, OPS: PdfJs['OPS']): PageGraphics {
  const out: PageGraphics = { rules: { horizontal: [], vertical: [] }, fills: [], marks: [], images: [], texts: [], drawings: [], sequences: [] };
  let state = {
    ctm: viewport,
    fill: '000000',
    stroke: '000000',
    lineWidth: 1,
    fontSize: 12,
    charSpacing: 0,
    wordSpacing: 0,
    hScale: 1,
    leading: 0,
    rise: 0,
    mode: 0,
  };
  let tm: Matrix = [1, 0, 0, 1, 0, 0];
  let tlm: Matrix = [1, 0, 0, 1, 0, 0];
  const newLine = (x: number, y: number) => {
    tlm = multiply(tlm, [1, 0, 0, 1, x, y]);
    tm = tlm;
  };
  let opIndex = 0;
  const show = (glyphs: unknown) => {
    if (!Array.isArray(glyphs)) return;
    const start = multiply(state.ctm, tm);
    let advance = 0;
    let text = '';
    const pieces: string[] = [];
    for (const g of glyphs as (Glyph | number | null)[]) {
      if (typeof g === 'number') advance += (-g / 1000) * state.fontSize * state.hScale;
      else if (g) {
        text += g.unicode ?? '';
        pieces.push(g.unicode ?? '');
        advance += (((g.width ?? 0) / 1000) * state.fontSize + state.charSpacing + (g.isSpace ? state.wordSpacing : 0)) * state.hScale;
      }
    }
    const [ax, ay] = apply(start, 0, state.rise);
    const [bx] = apply(start, advance, state.rise);
    if (annotation === 0)
      out.texts.push({
        x0: Math.min(ax, bx),
        x1: Math.max(ax, bx),
        baseline: ay,
        size: Math.hypot(start[2], start[3]) * state.fontSize,
        text,
        color: state.fill,
        invisible: state.mode === 3 || state.mode === 7,
        opIndex,
        repairs: ligatureRepairs(pieces),
        sequence,
      });
    tm = multiply(tm, [1, 0, 0, 1, advance, 0]);
  };
  const stack: (typeof state)[] = [];
  let paths: SubPath[] = [];
  let annotation = 0;
  let form = 0;
  // Marked content is counted only where the raw page content has it: forms and annotations live in streams of their own.
  let markedDepth = 0;
  let sequence: number | undefined;
  // Every open marked-content sequence, forms included, for the id and artifact flag of what is painted inside.
  const marked: { mcid?: number; artifact: boolean }[] = [];
  const hRule = (y: number, x0: number, x1: number, thickness: number, color: string) =>
    out.rules.horizontal.push({ y, x0: Math.min(x0, x1), x1: Math.max(x0, x1), thickness, color });
  const vRule = (x: number, y0: number, y1: number, thickness: number, color: string) =>
    out.rules.vertical.push({ x, y0: Math.min(y0, y1), y1: Math.max(y0, y1), thickness, color });
  const paint = (fill: boolean, stroke: boolean) => {
    const width = Math.max(state.lineWidth * Math.sqrt(Math.abs(state.ctm[0] * state.ctm[3] - state.ctm[1] * state.ctm[2])), 0.25);
    for (const path of paths) {
      const xs = path.points.map((p) => p[0]);
      const ys = path.points.map((p) => p[1]);
      const box = path.box ?? { x0: Math.min(...xs), x1: Math.max(...xs), top: Math.min(...ys), bottom: Math.max(...ys) };
      const w = box.x1 - box.x0;
      const h = box.bottom - box.top;
      const kind = drawingKind(path, fill, stroke, w, h);
      if (!(fill && nearWhite(state.fill) && kind !== 'rule' && !stroke)) out.drawings.push({ ...box, kind });
      if (path.curved) {
        const ratio = w / Math.max(h, 0.01);
        if (w >= 1 && w <= 9 && h >= 1 && h <= 9 && ratio >= 0.6 && ratio <= 1.6) out.marks.push({ ...box, kind: fill ? 'disc' : 'circle' });
        continue;
      }
      const isBox = !!path.box || axisBox(path.points);
      if (fill && isBox) {
        const ratio = w / Math.max(h, 0.01);
        if (!nearWhite(state.fill) && w >= 1 && w <= 9 && h >= 1 && h <= 9 && ratio >= 0.6 && ratio <= 1.6)
          out.marks.push({ ...box, kind: 'square' });
        else if (!(w < 2.5 && h < 2.5)) {
          if (h <= 2.5 && w > 2 * h) hRule((box.top + box.bottom) / 2, box.x0, box.x1, Math.max(h, 0.25), state.fill);
          else if (w <= 2.5 && h > 2 * w) vRule((box.x0 + box.x1) / 2, box.top, box.bottom, Math.max(w, 0.25), state.fill);
          else if (!nearWhite(state.fill)) out.fills.push({ ...box, color: state.fill });
        }
      }
      if (stroke && !nearWhite(state.stroke)) {
        const points =
          isBox && path.box
            ? ([
                [box.x0, box.top],
                [box.x1, box.top],
                [box.x1, box.bottom],
                [box.x0, box.bottom],
              ] as [number, number][])
            : path.points;
        const closed = path.closed || !!path.box;
        for (let i = 0; i < points.length - (closed ? 0 : 1); i += 1) {
          const [a, b] = [points[i]!, points[(i + 1) % points.length]!];
          const dx = Math.abs(b[0] - a[0]);
          const dy = Math.abs(b[1] - a[1]);
          if (dy < 0.6 && dx > 1) hRule((a[1] + b[1]) / 2, a[0], b[0], width, state.stroke);
          else if (dx < 0.6 && dy > 1) vRule((a[0] + b[0]) / 2, a[1], b[1], width, state.stroke);
        }
      }
    }
    paths = [];
  };
  const fills = new Set([OPS.fill, OPS.eoFill]);
  const strokes = new Set([OPS.stroke, OPS.closeStroke]);
  const both = new Set([OPS.fillStroke, OPS.eoFillStroke, OPS.closeFillStroke, OPS.closeEOFillStroke]);
  for (let i = 0; i < list.fnArray.length; i += 1) {
    const op = list.fnArray[i]!;
    const args = (list.argsArray[i] ?? []) as unknown[];
    opIndex = i;
    if (op === OPS.save) stack.push({ ...state });
    else if (op === OPS.restore) state = stack.pop() ?? state;
    else if (op === OPS.transform) state.ctm = multiply(state.ctm, args.map(Number) as Matrix);
    else if (op === OPS.paintFormXObjectBegin) {
      form += 1;
      stack.push({ ...state });
      if (Array.isArray(args[0]) && args[0].length === 6) state.ctm = multiply(state.ctm, args[0].map(Number) as Matrix);
    } else if (op === OPS.paintFormXObjectEnd) {
      form = Math.max(0, form - 1);
      state = stack.pop() ?? state;
    } else if (op === OPS.beginMarkedContent || op === OPS.beginMarkedContentProps) {
      const outer = marked[marked.length - 1];
      const mcid = op === OPS.beginMarkedContentProps && Number.isInteger(args[1]) ? (args[1] as number) : outer?.mcid;
      // A BDC's tag arrives as text, a BMC's as the name object pdf.js parsed.
      const tag = typeof args[0] === 'object' && args[0] !== null ? (args[0] as { name?: unknown }).name : args[0];
      marked.push({ mcid, artifact: tag === 'Artifact' || !!outer?.artifact });
      if (form === 0 && annotation === 0) {
        if (markedDepth === 0 && op === OPS.beginMarkedContentProps) sequence = out.sequences.push(String(args[0])) - 1;
        markedDepth += 1;
      }
    } else if (op === OPS.endMarkedContent) {
      marked.pop();
      if (form === 0 && annotation === 0) {
        markedDepth = Math.max(0, markedDepth - 1);
        if (markedDepth === 0) sequence = undefined;
      }
    } else if (op === OPS.beginAnnotation) annotation += 1;
    else if (op === OPS.endAnnotation) annotation = Math.max(0, annotation - 1);
    else if (op === OPS.setLineWidth) state.lineWidth = Number(args[0]) || 0;
    else if (op === OPS.beginText) tm = tlm = [1, 0, 0, 1, 0, 0];
    else if (op === OPS.setFont) state.fontSize = Number(args[1]) || state.fontSize;
    else if (op === OPS.setTextMatrix) tm = tlm = (Array.isArray(args[0]) ? args[0] : args).map(Number) as Matrix;
    else if (op === OPS.moveText) newLine(Number(args[0]), Number(args[1]));
    else if (op === OPS.setLeadingMoveText) {
      state.leading = -Number(args[1]);
      newLine(Number(args[0]), Number(args[1]));
    } else if (op === OPS.nextLine) newLine(0, -state.leading);
    else if (op === OPS.setLeading) state.leading = Number(args[0]);
    else if (op === OPS.setCharSpacing) state.charSpacing = Number(args[0]) || 0;
    else if (op === OPS.setWordSpacing) state.wordSpacing = Number(args[0]) || 0;
    else if (op === OPS.setHScale) state.hScale = (Number(args[0]) || 100) / 100;
    else if (op === OPS.setTextRise) state.rise = Number(args[0]) || 0;
    else if (op === OPS.setTextRenderingMode) state.mode = Number(args[0]) || 0;
    else if (op === OPS.showText || op === OPS.showSpacedText) show(args[0]);
    else if (op === OPS.nextLineShowText) {
      newLine(0, -state.leading);
      show(args[0]);
    } else if (op === OPS.nextLineSetSpacingShowText) {
      state.wordSpacing = Number(args[0]) || 0;
      state.charSpacing = Number(args[1]) || 0;
      newLine(0, -state.leading);
      show(args[2]);
    } else if (op === OPS.setFillRGBColor || op === OPS.setFillGray || op === OPS.setFillCMYKColor) state.fill = colorOf(args);
    else if (op === OPS.setStrokeRGBColor || op === OPS.setStrokeGray || op === OPS.setStrokeCMYKColor) state.stroke = colorOf(args);
    else if (op === OPS.constructPath) {
      if (annotation === 0) paths.push(...subPaths(args[0] as number[], args[1] as number[], state.ctm, OPS));
    } else if (fills.has(op)) paint(true, false);
    else if (strokes.has(op)) paint(false, true);
    else if (both.has(op)) paint(true, true);
    else if (op === OPS.endPath) paths = [];
    else if ((op === OPS.paintImageXObject || op === OPS.paintInlineImageXObject) && annotation === 0) {
      const corners = [apply(state.ctm, 0, 0), apply(state.ctm, 1, 0), apply(state.ctm, 0, 1), apply(state.ctm, 1, 1)];
      const box = {
        x0: Math.min(...corners.map((c) => c[0])),
        x1: Math.max(...corners.map((c) => c[0])),
        top: Math.min(...corners.map((c) => c[1])),
        bottom: Math.max(...corners.map((c) => c[1])),
      };
      const { mcid, artifact } = marked[marked.length - 1] ?? {};
      const facts = { box, matrix: state.ctm, opIndex: i, mcid, artifact: artifact || undefined };
      out.images.push(op === OPS.paintImageXObject ? { ...facts, id: String(args[0]) } : { ...facts, inline: args[0] as ImageObject });
    }
  }
  return out;
}

/** What a painted sub-path is, for telling charts and diagrams from text furniture. */
function drawingKind(path: SubPath, fill: boolean, stroke: boolean, w: number, h: number): DrawingKind {
  if (path.curved) return 'curve';
  if (path.box) return Math.min(w, h) <= 2.5 || (stroke && !fill) ? 'rule' : 'rect';
  const diagonal = path.points.some((p, i) => {
    const q = path.points[i + 1];
    return !!q && Math.abs(q[0] - p[0]) > 0.6 && Math.abs(q[1] - p[1]) > 0.6;
  });
  if (diagonal) return fill ? 'polygon' : 'line';
  if (fill && axisBox(path.points) && Math.min(w, h) > 2.5) return 'rect';
  return 'rule';
}

function axisBox(points: [number, number][]): boolean {
  if (points.length < 4 || points.length > 5) return false;
  const xs = new Set(points.map((p) => Math.round(p[0] * 2)));
  const ys = new Set(points.map((p) => Math.round(p[1] * 2)));
  return xs.size === 2 && ys.size === 2;
}

function subPaths(ops: number[], coords: number[], ctm: Matrix, OPS: PdfJs['OPS']): SubPath[] {
  const out: SubPath[] = [];
  let current: SubPath | null = null;
  let at = 0;
  const point = () => {
    const p = apply(ctm, coords[at]!, coords[at + 1]!);
    at += 2;
    return p;
  };
  for (const op of ops ?? []) {
    if (op === OPS.rectangle) {
      const [x, y, w, h] = [coords[at]!, coords[at + 1]!, coords[at + 2]!, coords[at + 3]!];
      at += 4;
      const corners = [apply(ctm, x, y), apply(ctm, x + w, y), apply(ctm, x + w, y + h), apply(ctm, x, y + h)];
      const axis = Math.abs(ctm[1]) < 1e-6 && Math.abs(ctm[2]) < 1e-6;
      const xs = corners.map((c) => c[0]);
      const ys = corners.map((c) => c[1]);
      out.push({
        points: corners,
        curved: false,
        closed: true,
        box: axis ? { x0: Math.min(...xs), x1: Math.max(...xs), top: Math.min(...ys), bottom: Math.max(...ys) } : undefined,
      });
      current = null;
    } else if (op === OPS.moveTo) {
      current = { points: [point()], curved: false, closed: false };
      out.push(current);
    } else if (op === OPS.lineTo) {
      const p = point();
      if (!current) out.push((current = { points: [], curved: false, closed: false }));
      current.points.push(p);
    } else if (op === OPS.curveTo || op === OPS.curveTo2 || op === OPS.curveTo3) {
      const count = op === OPS.curveTo ? 3 : 2;
      if (!current) out.push((current = { points: [], curved: true, closed: false }));
      for (let k = 0; k < count; k += 1) current.points.push(point());
      current.curved = true;
    } else if (op === OPS.closePath && current) current.closed = true;
  }
  return out.filter((p) => p.points.length > 1);
}

interface PdfTextItem {
  id?: string;
  tag?: string;
  str?: string;
  transform?: number[];
  width?: number;
  fontName?: string;
  type?: string;
}

interface FontStyle {
  fontFamily?: string;
  ascent?: number;
  descent?: number;
}

export interface ReadOptions {
  encodeImage?: (width: number, height: number, pixels: unknown, kind?: number) => Promise<{ data: Uint8Array; type: 'png' | 'jpg' }>;
  renderRegion?: RegionRenderer;
  /** The page's top-level marked-content sequences from its raw content, asked only for pages that need them. */
  readActualText?: ActualTextReader;
  /** The page's index in the document (0 for the first); pdf.js's page number when absent. */
  pageIndex?: number;
}

/** A pdf.js text item placed on the page, before its string is cleaned. */
interface PlacedText extends RepairableItem {
  angle: number;
  raw: PdfTextItem;
  mark?: { id?: string; artifact: boolean };
}

const LINK = /^(https?|mailto|ftp):/i;

/**
 * The colour and visibility of the text-showing operation that drew a text item, the ligature repairs of the operations
 * it spans and, when it begins with a blank operation (a space shown before a list label or a first word), the start of
 * its first visible one.
 */
export function drawnAs(
  shows: readonly TextShow[],
  x0: number,
  x1: number,
  baseline: number,
  size: number,
): { color: string; invisible: boolean; opIndex?: number; repairs: LigatureRepair[]; start?: number } {
  const line = shows.filter((s) => Math.abs(s.baseline - baseline) <= Math.max(1, 0.35 * size));
  let best: TextShow | undefined;
  let score = 0;
  const repairs: LigatureRepair[] = [];
  const overlapping: TextShow[] = [];
  for (const s of line) {
    const overlap = Math.min(s.x1, x1 + 0.5) - Math.max(s.x0, x0 - 0.5);
    const inside = s.x1 === s.x0 && s.x0 >= x0 - 0.5 && s.x0 <= x1 + 0.5;
    if (overlap <= 0 && !inside) continue;
    overlapping.push(s);
    repairs.push(...(s.repairs ?? []));
    const value = Math.max(0.5, s.text.replace(/\s/g, '').length * Math.max(0, overlap));
    if (value > score) [best, score] = [s, value];
  }
  best ??= line.filter((s) => s.x0 <= x0 + 1).sort((a, b) => b.x0 - a.x0)[0];
  // Blank as the document will read: a space glyph without Unicode shows a control character that cleaning removes.
  const blank = (s: TextShow) => !cleanText(s.text).trim();
  const visible = overlapping[0] && blank(overlapping[0]) ? overlapping.slice(1).find((s) => !blank(s)) : undefined;
  const start = visible && visible.x0 > x0 && visible.x0 < x1 ? visible.x0 : undefined;
  return { color: best?.color ?? '000000', invisible: best?.invisible ?? false, opIndex: best?.opIndex, repairs, start };
}
const IMAGE_WAIT_MS = 10_000;

/** Font facts of a pdf.js font, computed once per font name on the page. */
function fontFacts(page: PdfPage, name: string | undefined, style: FontStyle | undefined, cache: Map<string, FontFacts>): FontFacts {
  const key = name ?? '';
  const known = cache.get(key);
  if (known) return known;
  let facts = describeFont(style?.fontFamily ?? '');
  try {
    const font =
      name && page.commonObjs.has(name)
        ? (page.commonObjs.get(name) as {
            name?: string;
            bold?: boolean;
            italic?: boolean;
            black?: boolean;
            isSerifFont?: boolean;
            isMonospace?: boolean;
            data?: Uint8Array;
          })
        : null;
    if (font?.name) {
      facts = describeFont(font.name);
      const program = fontProgramFacts(font.data instanceof Uint8Array ? font.data : undefined);
      facts.bold ||= !!font.bold || !!font.black || program.bold;
      facts.italic ||= !!font.italic || program.italic;
      facts.serif ||= !!font.isSerifFont;
      facts.mono ||= !!font.isMonospace;
    }
  } catch {
    // Without the font object the style's family name still tells most.
  }
  cache.set(key, facts);
  return facts;
}

const horizontalChars = (items: PdfTextItem[], m: Matrix) =>
  items.reduce((n, i) => {
    if (!i.str?.trim() || !i.transform) return n;
    const t = multiply(m, i.transform as Matrix);
    return Math.abs(Math.atan2(t[1], t[0])) < 0.05 ? n + i.str.length : n;
  }, 0);

/** One page as a page model. */
export async function readPageModel(page: PdfPage, pdfjs: PdfJs, options: ReadOptions = {}): Promise<PageModel> {
  let viewport = page.getViewport({ scale: 1 });
  let flatViewport: typeof viewport | undefined;
  const [list, content] = await Promise.all([page.getOperatorList(), page.getTextContent({ includeMarkedContent: true })]);
  const textItems = content.items as PdfTextItem[];
  if (page.rotate % 360 !== 0) {
    const flat = page.getViewport({ scale: 1, rotation: 0 });
    if (horizontalChars(textItems, flat.transform as Matrix) > horizontalChars(textItems, viewport.transform as Matrix))
      viewport = flatViewport = flat;
  }
  const transform = viewport.transform as Matrix;
  const graphics = scanPageGraphics(list as unknown as { fnArray: number[]; argsArray: unknown[][] }, transform, pdfjs.OPS);
  const placed: PlacedText[] = [];
  const marked: { id?: string; artifact: boolean }[] = [];
  for (const raw of textItems) {
    if (raw.type === 'beginMarkedContent' || raw.type === 'beginMarkedContentProps') {
      const outer = marked[marked.length - 1];
      marked.push({ id: raw.id ?? outer?.id, artifact: raw.tag === 'Artifact' || !!outer?.artifact });
      continue;
    }
    if (raw.type === 'endMarkedContent') {
      marked.pop();
      continue;
    }
    if (!raw.str || !raw.transform) continue;
    const m = multiply(transform, raw.transform as Matrix);
    const size = Math.hypot(m[2], m[3]);
    const angle = Math.atan2(m[1], m[0]);
    const width = raw.width ?? 0;
    placed.push({
      str: raw.str,
      x0: m[4],
      x1: Math.abs(angle) < 0.05 ? m[4] + width : m[4] + Math.max(0.5 * size, width * Math.abs(Math.cos(angle))),
      baseline: m[5],
      size,
      angle,
      raw,
      mark: marked[marked.length - 1],
    });
  }
  let ordered = placed;
  if (options.readActualText && needsActualText(placed)) {
    const sequences = await options.readActualText(options.pageIndex ?? page.pageNumber - 1);
    if (sequences) ordered = placeSynthetic(repairFromActualText(placed, graphics.texts, graphics.sequences, sequences));
  }
  const styles = content.styles as Record<string, FontStyle>;
  const cache = new Map<string, FontFacts>();
  const items: TextItem[] = [];
  let order = 0;
  for (const { raw, mark, angle, size, baseline, x1, synthetic, ...text } of ordered) {
    const str = cleanText(text.str);
    if (!str || size <= 0.5) continue;
    const style = raw.fontName ? styles[raw.fontName] : undefined;
    const ascent = style?.ascent && style.ascent > 0 ? style.ascent : 0.8;
    const descent = style?.descent && style.descent < 0 ? style.descent : -0.2;
    const horizontal = Math.abs(angle) < 0.05;
    const facts = fontFacts(page, raw.fontName, style, cache);
    const { repairs, start, ...drawn } = drawnAs(graphics.texts, text.x0, horizontal ? x1 : text.x0, baseline, size);
    items.push({
      // ActualText is the text itself: the glyph-level ligature repairs do not apply to it.
      str: synthetic ? str : repairs.reduce((s, r) => s.split(r.from).join(r.to), str),
      x0: start ?? text.x0,
      x1,
      baseline,
      top: baseline - ascent * size,
      bottom: baseline - descent * size,
      size,
      horizontal,
      ...facts,
      ...drawn,
      underline: false,
      strike: false,
      order: order++,
      mcid: mark?.id,
      artifact: mark?.artifact || undefined,
      synthetic: synthetic || undefined,
    });
  }
  const images = await readImages(page, graphics.images, items, viewport, options, markedContentId(page));
  const links: Link[] = [];
  try {
    for (const a of (await page.getAnnotations()) as { subtype?: string; url?: string; rect?: number[] }[]) {
      if (a.subtype !== 'Link' || !a.url || !LINK.test(a.url) || !a.rect) continue;
      const [x0, y0, x1, y1] = viewport.convertToViewportRectangle(a.rect) as number[];
      links.push({ x0: Math.min(x0!, x1!), x1: Math.max(x0!, x1!), top: Math.min(y0!, y1!), bottom: Math.max(y0!, y1!), url: a.url });
    }
  } catch {
    // A page whose annotations cannot be read keeps its text without links.
  }
  const figures: Figure[] = [];
  if (options.renderRegion) {
    const rotation = viewport === flatViewport ? 0 : page.rotate;
    const boxes = findFigureRegions({
      drawings: graphics.drawings,
      items,
      images: graphics.images.map((i) => i.box),
      width: viewport.width,
      height: viewport.height,
    });
    for (const box of boxes) {
      try {
        const picture = await options.renderRegion(page as unknown as RenderablePage, box, rotation);
        if (picture) figures.push({ ...box, ...picture });
      } catch (error) {
        if (isCancellation(error)) throw error;
        // A figure that cannot be rendered is left out; its text still converts.
      }
    }
  }
  let structure: PageModel['structure'];
  try {
    structure = readStructure((await page.getStructTree()) as StructureNode | null);
  } catch {
    // An unreadable structure tree leaves the page to be read by its layout alone.
  }
  return {
    width: viewport.width,
    height: viewport.height,
    items,
    rules: graphics.rules,
    fills: graphics.fills,
    marks: graphics.marks,
    images,
    links,
    drawings: graphics.drawings,
    figures,
    structure,
  };
}

/** The id pdf.js gives a marked-content id of this page in its text content and structure tree ("p12R_mc3"). */
function markedContentId(page: PdfPage): (mcid: number) => string {
  const ref = (page as { ref?: { num: number; gen: number } | null }).ref;
  const prefix = ref ? `p${ref.num}R${ref.gen ? ref.gen : ''}` : '';
  return (mcid) => `${prefix}_mc${mcid}`;
}

async function readImages(
  page: PdfPage,
  found: PageGraphics['images'],
  items: TextItem[],
  viewport: { width: number; height: number },
  options: ReadOptions,
  contentId: (mcid: number) => string,
): Promise<PageImage[]> {
  const scanned = items.filter((i) => i.invisible && i.str.trim()).reduce((n, i) => n + i.str.trim().length, 0) > 20;
  const encode = options.encodeImage ?? encodePageImage;
  const out: PageImage[] = [];
  for (const { box, matrix, id, inline, opIndex, mcid, artifact } of found) {
    if (box.x1 - box.x0 < 4 || box.bottom - box.top < 4) continue;
    if (scanned && (box.x1 - box.x0) * (box.bottom - box.top) > 0.5 * viewport.width * viewport.height) continue;
    try {
      const image = inline ?? (await waitForObject(page, id!, IMAGE_WAIT_MS));
      const stored = imageSize(image);
      // The pixels as the page shows them; viewport space runs downwards, the image's upwards.
      const [a, b, c, d, e, f] = matrix;
      const {
        data: shown,
        width,
        height,
      } = pixelsAsDrawn(pixelsToRgba(stored.width, stored.height, imagePixels(image), image.kind), [a, -b, c, -d, e, f]);
      const { data, type } = await encode(width, height, shown);
      out.push({
        ...box,
        data,
        type,
        pixelWidth: width,
        pixelHeight: height,
        opIndex,
        ...(mcid === undefined ? {} : { mcid: contentId(mcid) }),
        ...(artifact ? { artifact } : {}),
      });
    } catch (error) {
      if (isCancellation(error)) throw error;
      // An image that cannot be decoded is left out; the page's text still converts.
    }
  }
  return out;
}
