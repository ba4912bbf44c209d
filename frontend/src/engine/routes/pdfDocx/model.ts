import type { StructureEntry } from './structure';

// The records the PDF to DOCX converter passes between its stages: what a page shows (positioned
// text, rules, fills, drawn bullets, images, links) and the flowing document rebuilt from it.
// Geometry is in PDF points with the origin at the page's top left and y growing downwards.

export interface TextItem {
  str: string;
  x0: number;
  x1: number;
  baseline: number;
  top: number;
  bottom: number;
  size: number;
  horizontal: boolean;
  family: string;
  bold: boolean;
  italic: boolean;
  symbol: boolean;
  serif: boolean;
  mono: boolean;
  /** Six hex digits. */
  color: string;
  invisible: boolean;
  underline: boolean;
  strike: boolean;
  /** Content order on the page. */
  order: number;
  /** The innermost marked-content id, which the structure tree refers to. */
  mcid?: string;
  /** Inside an `Artifact` sequence: page furniture, not content. */
  artifact?: boolean;
  /** The index of the drawing operation that showed it, to tell what was painted over what. */
  opIndex?: number;
  /** Made from a marked-content sequence's ActualText where the glyphs themselves read blank. */
  synthetic?: boolean;
}

export interface Box {
  x0: number;
  top: number;
  x1: number;
  bottom: number;
}

export interface HorizontalRule {
  y: number;
  x0: number;
  x1: number;
  thickness: number;
  color: string;
}

export interface VerticalRule {
  x: number;
  y0: number;
  y1: number;
  thickness: number;
  color: string;
}

export type DrawingKind = 'curve' | 'line' | 'polygon' | 'rect' | 'rule';

/** A vector path's bounds, from which a page's charts and diagrams are found. */
export interface Drawing extends Box {
  kind: DrawingKind;
}

export interface Fill extends Box {
  color: string;
}

export interface Mark extends Box {
  kind: 'square' | 'disc' | 'circle';
}

export interface PageImage extends Box {
  data: Uint8Array;
  type: 'png' | 'jpg';
  pixelWidth: number;
  pixelHeight: number;
  opIndex?: number;
  alt?: string;
  /** The innermost marked-content id it was painted in, which the structure tree refers to. */
  mcid?: string;
  /** Painted inside an `Artifact` sequence. */
  artifact?: boolean;
}

export interface Link extends Box {
  url: string;
}

/** A chart or diagram drawn with vector paths, rendered as a picture. */
export interface Figure extends Box {
  data: Uint8Array;
  type: 'png';
}

export interface PageModel {
  width: number;
  height: number;
  items: TextItem[];
  rules: { horizontal: HorizontalRule[]; vertical: VerticalRule[] };
  fills: Fill[];
  marks: Mark[];
  images: PageImage[];
  links: Link[];
  /** Painted paths by kind, for finding vector figures. */
  drawings?: Drawing[];
  figures?: Figure[];
  /** Facts per marked-content id from the structure tree of a tagged PDF. */
  structure?: Record<string, StructureEntry>;
}

export type PageField = 'current' | 'total';

export interface TextRun {
  text: string;
  /** None for symbol fonts: the word processor keeps the character's own font. */
  font?: string;
  size: number;
  bold: boolean;
  italic: boolean;
  underline: boolean;
  strike: boolean;
  color: string;
  vertical?: 'super' | 'sub';
  link?: string;
}

export type Run = TextRun | { break: true } | { tab: true } | { fields: (string | PageField)[]; font?: string; size: number };

export interface ListLabel {
  text: string;
  x0: number;
  bodyX: number;
  font?: string;
}

interface Placed {
  page: number;
  top: number;
  bottom: number;
  x0: number;
  x1: number;
  order: number;
}

export interface ParagraphBlock extends Placed {
  kind: 'paragraph';
  runs: Run[];
  align: 'left' | 'center' | 'right' | 'justify';
  indentLeft: number;
  firstLine: number;
  hanging: number;
  tabStops: number[];
  lineSpacing?: { exact: number };
  natural: number;
  heading?: number;
  label?: ListLabel;
  /** The tagged list the paragraph belongs to: its id, nesting level and list item. */
  listInfo?: { listId: number; level: number; item?: number };
  lines: number;
  firstBaseline: number;
  lastBaseline: number;
  size: number;
  spaceBefore?: number;
  spaceAfter?: number;
  pageBreakBefore?: boolean;
  numbering?: { reference: string; level: number };
  /** The right edge of the box the paragraph was measured in (column or cell). */
  boxX1: number;
  /** The last line ends well before that edge. */
  lastShort: boolean;
}

export interface CellBorder {
  thickness: number;
  color: string;
}

export interface TableCell {
  row: number;
  column: number;
  rowSpan: number;
  colSpan: number;
  borders: { top?: CellBorder; bottom?: CellBorder; left?: CellBorder; right?: CellBorder };
  shading?: string;
  blocks: Block[];
  verticalAlign: 'top' | 'center' | 'bottom';
  padding: number;
}

export interface TableRow {
  height: number;
  header: boolean;
  cells: TableCell[];
}

export interface TableBlock extends Placed {
  kind: 'table';
  columns: number[];
  rows: TableRow[];
  /** Built from a tagged PDF's structure rather than from drawn rules. */
  tagged?: boolean;
  spaceBefore?: number;
  pageBreakBefore?: boolean;
}

export interface PlacedImage {
  data: Uint8Array;
  type: 'png' | 'jpg';
  width: number;
  height: number;
  x0: number;
  top: number;
  alt?: string;
  opIndex?: number;
}

export type Floating = 'behind' | 'front' | 'square' | 'topAndBottom';

export interface ImageBlock extends Placed {
  kind: 'image';
  images: PlacedImage[];
  align: 'left' | 'center' | 'right';
  indentLeft: number;
  /** Placed on the page at its own position rather than in the text's flow. */
  floating?: Floating;
  /** Positioned from the page's top: the first floating picture above the top margin. */
  pageAnchor?: boolean;
  pageWidth?: number;
  pageHeight?: number;
  spaceBefore?: number;
  pageBreakBefore?: boolean;
}

export interface RuleBlock extends Placed {
  kind: 'rule';
  thickness: number;
  color: string;
  spaceBefore?: number;
  pageBreakBefore?: boolean;
}

export type Block = ParagraphBlock | TableBlock | ImageBlock | RuleBlock;

export interface Margins {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

export interface Section {
  width: number;
  height: number;
  margins: Margins;
  blocks: Block[];
  firstPage: number;
  header?: ParagraphBlock;
  footer?: ParagraphBlock;
}

export type NumberFormat = 'decimal' | 'lowerRoman' | 'upperRoman' | 'lowerLetter' | 'upperLetter';

export type ListLevel =
  | { level: number; bullet: string; font?: string; indent: number; hanging: number }
  | { level: number; format: NumberFormat; start: number; text: string; indent: number; hanging: number };

export interface ListDefinition {
  reference: string;
  definitions: ListLevel[];
}

export interface FontEntry {
  family: string;
  serif: boolean;
  mono: boolean;
  /** The family this one stands in for. */
  original?: string;
}

export interface DocumentModel {
  sections: Section[];
  lists: ListDefinition[];
  defaults: { font: string; size: number };
  fonts: FontEntry[];
}

export const isTextRun = (run: Run): run is TextRun => 'text' in run;
