// The rebuilt document written as a Word package with the docx library, then tidied so that
// word processors open it without a repair: run properties in the order the schema requires,
// one drawing id per picture across all parts, and a font table naming each font's stand-in.
import {
  AlignmentType,
  BorderStyle,
  Document,
  ExternalHyperlink,
  Footer,
  Header,
  HeadingLevel,
  HeightRule,
  HorizontalPositionRelativeFrom,
  ImageRun,
  LevelFormat,
  LineRuleType,
  Packer,
  PageNumber,
  PageOrientation,
  Paragraph,
  ShadingType,
  Tab,
  Table,
  TableCell,
  TableLayoutType,
  TableRow,
  TabStopType,
  TextRun,
  TextWrappingSide,
  TextWrappingType,
  UnderlineType,
  VerticalAlign,
  VerticalMergeType,
  VerticalPositionRelativeFrom,
  WidthType,
  type IBorderOptions,
  type IParagraphOptions,
  type ParagraphChild,
} from 'docx';
import JSZip from 'jszip';
import type { Block, DocumentModel, FontEntry, ImageBlock, ParagraphBlock, Run, RuleBlock, Section, TableBlock } from './model';
import { isTextRun } from './model';
import { alternativeFontName } from './pdfDocxFonts';

export const twips = (points: number) => Math.round(points * 20);
const pixels = (points: number) => Math.round((points * 96) / 72);
const halfPoints = (points: number) => Math.round(points * 2);
const emu = (points: number) => Math.round(points * 12700);
const THIN_LINE = { line: 20, lineRule: LineRuleType.EXACT, before: 0, after: 0 };

const ALIGN = { left: AlignmentType.LEFT, center: AlignmentType.CENTER, right: AlignmentType.RIGHT, justify: AlignmentType.JUSTIFIED } as const;
const HEADINGS = [
  HeadingLevel.HEADING_1,
  HeadingLevel.HEADING_2,
  HeadingLevel.HEADING_3,
  HeadingLevel.HEADING_4,
  HeadingLevel.HEADING_5,
  HeadingLevel.HEADING_6,
];
const FORMATS = {
  decimal: LevelFormat.DECIMAL,
  lowerRoman: LevelFormat.LOWER_ROMAN,
  upperRoman: LevelFormat.UPPER_ROMAN,
  lowerLetter: LevelFormat.LOWER_LETTER,
  upperLetter: LevelFormat.UPPER_LETTER,
} as const;

export interface DocumentInformation {
  title?: string;
  author?: string;
  subject?: string;
}

function textRun(run: Run): TextRun {
  if ('break' in run) return new TextRun({ break: 1 });
  if ('tab' in run) return new TextRun({ children: [new Tab()] });
  if ('fields' in run)
    return new TextRun({
      children: run.fields.map((f) => (f === 'current' ? PageNumber.CURRENT : f === 'total' ? PageNumber.TOTAL_PAGES : f)),
      font: run.font,
      size: halfPoints(run.size),
    });
  return new TextRun({
    text: run.text,
    // Properties that are off are left out rather than written as "false".
    bold: run.bold || undefined,
    italics: run.italic || undefined,
    underline: run.underline ? { type: UnderlineType.SINGLE } : undefined,
    strike: run.strike || undefined,
    color: run.color && run.color !== '000000' ? run.color : undefined,
    size: halfPoints(run.size),
    font: run.font,
    superScript: run.vertical === 'super' || undefined,
    subScript: run.vertical === 'sub' || undefined,
  });
}

/** Runs, with neighbouring runs of one link inside one hyperlink. */
function paragraphChildren(runs: readonly Run[]): ParagraphChild[] {
  const children: ParagraphChild[] = [];
  for (let i = 0; i < runs.length;) {
    const run = runs[i]!;
    const link = isTextRun(run) ? run.link : undefined;
    if (!link) {
      children.push(textRun(run));
      i += 1;
      continue;
    }
    const linked: TextRun[] = [];
    while (i < runs.length && isTextRun(runs[i]!) && (runs[i] as { link?: string }).link === link) linked.push(textRun(runs[i++]!));
    children.push(new ExternalHyperlink({ link, children: linked }));
  }
  return children;
}

function paragraph(block: ParagraphBlock, floats: readonly ParagraphChild[] = []): Paragraph {
  const options: IParagraphOptions = {
    children: [...floats, ...paragraphChildren(block.runs)],
    alignment: ALIGN[block.align],
    spacing: {
      before: twips(block.spaceBefore ?? 0),
      after: twips(block.spaceAfter ?? 0),
      ...(block.lineSpacing ? { line: twips(block.lineSpacing.exact), lineRule: LineRuleType.EXACT } : { line: 240, lineRule: LineRuleType.AUTO }),
    },
    indent: {
      left: twips(block.indentLeft),
      ...(block.hanging > 0 ? { hanging: twips(block.hanging) } : block.firstLine > 0 ? { firstLine: twips(block.firstLine) } : {}),
    },
    heading: block.heading ? HEADINGS[Math.min(6, block.heading) - 1] : undefined,
    numbering: block.numbering,
    tabStops: block.tabStops.length ? block.tabStops.map((p) => ({ type: TabStopType.LEFT, position: twips(p) })) : undefined,
    pageBreakBefore: block.pageBreakBefore,
  };
  return new Paragraph(options);
}

/** The pictures of a floating block, each placed on the page at its top left. */
function floatingRuns(block: ImageBlock): ImageRun[] {
  const page = { width: block.pageWidth ?? Infinity, height: block.pageHeight ?? Infinity };
  return block.images.map((image) => {
    // A picture can be as large as its page, which is where it is placed, not the text area.
    const scale = Math.min(1, page.width / Math.max(1, image.width), page.height / Math.max(1, image.height));
    const behind = block.floating === 'behind';
    const wrap =
      block.floating === 'behind' || block.floating === 'front'
        ? { type: TextWrappingType.NONE }
        : block.floating === 'square'
          ? { type: TextWrappingType.SQUARE, side: TextWrappingSide.BOTH_SIDES }
          : { type: TextWrappingType.TOP_AND_BOTTOM, side: TextWrappingSide.BOTH_SIDES };
    return new ImageRun({
      type: image.type,
      data: image.data,
      transformation: { width: pixels(image.width * scale), height: pixels(image.height * scale) },
      altText: image.alt ? { name: 'Picture', description: image.alt, title: image.alt } : undefined,
      floating: {
        horizontalPosition: { relative: HorizontalPositionRelativeFrom.PAGE, offset: emu(image.x0) },
        verticalPosition: { relative: VerticalPositionRelativeFrom.PAGE, offset: emu(image.top) },
        allowOverlap: true,
        behindDocument: behind,
        wrap,
        margins: block.floating === 'square' ? { left: 114300, right: 114300 } : undefined,
      },
    });
  });
}

/** A paragraph of its own for page-anchored and top-and-bottom pictures: one point high. */
function floatParagraph(runs: readonly ParagraphChild[], pageBreakBefore?: boolean): Paragraph {
  return new Paragraph({
    children: runs.length ? [...runs] : [new TextRun({ text: '', size: 2 })],
    spacing: THIN_LINE,
    run: { size: 2 },
    pageBreakBefore,
  });
}

function imageParagraph(
  block: ImageBlock,
  room: { width: number; height: number; marginLeft: number },
  floats: readonly ParagraphChild[] = [],
): Paragraph {
  const children: ParagraphChild[] = [...floats];
  block.images.forEach((image, i) => {
    const scale = Math.min(1, room.width / Math.max(1, image.width), room.height / Math.max(1, image.height));
    if (i > 0) {
      const previous = block.images[i - 1]!;
      const gap = image.x0 - (previous.x0 + previous.width);
      const spaces = gap > 4 ? Math.min(20, Math.max(1, Math.round(gap / 3))) : 1;
      children.push(new TextRun({ text: ' '.repeat(spaces) }));
    }
    children.push(
      new ImageRun({
        type: image.type,
        data: image.data,
        transformation: { width: pixels(image.width * scale), height: pixels(image.height * scale) },
        altText: image.alt ? { name: 'Picture', description: image.alt, title: image.alt } : undefined,
      }),
    );
  });
  return new Paragraph({
    children,
    alignment: ALIGN[block.align],
    spacing: { before: twips(block.spaceBefore ?? 0), after: 0, line: 240, lineRule: LineRuleType.AUTO },
    indent: { left: twips(Math.max(-room.marginLeft, block.indentLeft)) },
    pageBreakBefore: block.pageBreakBefore,
  });
}

function ruleParagraph(block: RuleBlock, box: { x0: number; x1: number }, floats: readonly ParagraphChild[] = []): Paragraph {
  return new Paragraph({
    children: [...floats],
    spacing: { ...THIN_LINE, before: twips(block.spaceBefore ?? 0) },
    indent: { left: twips(block.x0 - box.x0), right: twips(box.x1 - block.x1) },
    border: { bottom: { style: BorderStyle.SINGLE, size: Math.max(2, Math.round(block.thickness * 8)), color: block.color } },
    pageBreakBefore: block.pageBreakBefore,
  });
}

const border = (b: { thickness: number; color: string } | undefined): IBorderOptions =>
  b
    ? { style: BorderStyle.SINGLE, size: Math.min(96, Math.max(2, Math.round(b.thickness * 8))), color: b.color }
    : { style: BorderStyle.NONE, size: 0, color: 'auto' };

function table(block: TableBlock, leftMargin: number, room: { width: number; height: number }): Table {
  const columnCount = block.columns.length;
  // Which grid positions a cell above still covers, and with what look.
  const covering = new Map<string, TableBlock['rows'][number]['cells'][number]>();
  for (const row of block.rows)
    for (const cell of row.cells) for (let r = 1; r < cell.rowSpan; r += 1) covering.set(`${cell.row + r}:${cell.column}`, cell);
  const rows = block.rows.map((row, r) => {
    const cells: TableCell[] = [];
    for (let c = 0; c < columnCount;) {
      const cell = row.cells.find((x) => x.column === c);
      const above = covering.get(`${row.cells[0]?.row ?? r}:${c}`) ?? covering.get(`${r}:${c}`);
      const span = cell?.colSpan ?? above?.colSpan ?? 1;
      const width = block.columns.slice(c, c + span).reduce((s, w) => s + w, 0);
      const source = cell ?? above;
      const borders = source
        ? {
            top: border(source.borders.top),
            bottom: border(source.borders.bottom),
            left: border(source.borders.left),
            right: border(source.borders.right),
          }
        : undefined;
      const inner = { width: Math.max(10, width - 2 * (source?.padding ?? 5.4)), height: room.height, marginLeft: 0 };
      cells.push(
        new TableCell({
          children: cell ? cellChildren(cell.blocks, inner) : [new Paragraph({ children: [] })],
          width: { size: twips(width), type: WidthType.DXA },
          columnSpan: span > 1 ? span : undefined,
          verticalMerge: cell && cell.rowSpan > 1 ? VerticalMergeType.RESTART : !cell && above ? VerticalMergeType.CONTINUE : undefined,
          borders: borders ?? { top: border(undefined), bottom: border(undefined), left: border(undefined), right: border(undefined) },
          shading: source?.shading ? { fill: source.shading, type: ShadingType.CLEAR, color: 'auto' } : undefined,
          verticalAlign:
            cell?.verticalAlign === 'center' ? VerticalAlign.CENTER : cell?.verticalAlign === 'bottom' ? VerticalAlign.BOTTOM : VerticalAlign.TOP,
          margins: { left: twips(source?.padding ?? 5.4), right: twips(source?.padding ?? 5.4), top: 0, bottom: 0 },
        }),
      );
      c += span;
    }
    const thickest = (side: 'top' | 'bottom') => Math.max(0, ...row.cells.map((x) => x.borders[side]?.thickness ?? 0));
    return new TableRow({
      children: cells,
      height: { value: twips(Math.max(1, row.height - (thickest('top') + thickest('bottom')) / 2)), rule: HeightRule.ATLEAST },
      tableHeader: row.header || undefined,
      cantSplit: row.height < 120 || undefined,
    });
  });
  return new Table({
    rows,
    layout: TableLayoutType.FIXED,
    columnWidths: block.columns.map(twips),
    width: { size: twips(block.columns.reduce((s, w) => s + w, 0)), type: WidthType.DXA },
    indent: { size: twips(block.x0 - leftMargin), type: WidthType.DXA },
    borders: {
      top: border(undefined),
      bottom: border(undefined),
      left: border(undefined),
      right: border(undefined),
      insideHorizontal: border(undefined),
      insideVertical: border(undefined),
    },
  });
}

function cellChildren(blocks: readonly Block[], room: { width: number; height: number; marginLeft: number }): Paragraph[] {
  const out = blocks.flatMap((b) => (b.kind === 'paragraph' ? [paragraph(b)] : b.kind === 'image' ? [imageParagraph(b, room)] : []));
  return out.length ? out : [new Paragraph({ children: [] })];
}

function sectionChildren(section: Section): (Paragraph | Table)[] {
  const { margins } = section;
  const room = {
    width: section.width - margins.left - margins.right,
    height: section.height - margins.top - margins.bottom,
    marginLeft: margins.left,
  };
  const box = { x0: margins.left, x1: section.width - margins.right };
  const out: (Paragraph | Table)[] = [];
  // Floating pictures are anchored in the next paragraph written; they take no room in the flow.
  let floats: ParagraphChild[] = [];
  const take = () => {
    const taken = floats;
    floats = [];
    return taken;
  };
  section.blocks.forEach((block, i) => {
    if (block.kind === 'image' && block.floating) {
      if (block.pageAnchor || block.floating === 'topAndBottom') out.push(floatParagraph([...take(), ...floatingRuns(block)], block.pageBreakBefore));
      else floats.push(...floatingRuns(block));
    } else if (block.kind === 'paragraph') out.push(paragraph(block, take()));
    else if (block.kind === 'image') out.push(imageParagraph(block, room, take()));
    else if (block.kind === 'rule') out.push(ruleParagraph(block, box, take()));
    else {
      if (block.pageBreakBefore) out.push(new Paragraph({ children: [], pageBreakBefore: true, spacing: THIN_LINE }));
      out.push(table(block, margins.left, room));
      // Word needs a paragraph between two tables and after a table that ends the document.
      const next = section.blocks[i + 1];
      if (!next || next.kind === 'table') out.push(new Paragraph({ children: [], spacing: THIN_LINE }));
    }
  });
  if (floats.length) out.push(floatParagraph(take()));
  return out.length ? out : [new Paragraph({ children: [] })];
}

export async function writeDocx(model: DocumentModel, information: DocumentInformation): Promise<Uint8Array> {
  const document = new Document({
    creator: information.author || 'Vextrel',
    title: information.title || undefined,
    subject: information.subject || undefined,
    compatibility: { version: 15 },
    styles: {
      default: {
        document: {
          run: { font: model.defaults.font, size: halfPoints(model.defaults.size) },
          paragraph: { spacing: { before: 0, after: 0, line: 240 } },
        },
      },
    },
    numbering: {
      config: model.lists.map((list) => ({
        reference: list.reference,
        levels: Array.from({ length: 9 }, (_, level) => {
          const definition =
            list.definitions.find((d) => d.level === level) ?? [...list.definitions].reverse().find((d) => d.level < level) ?? list.definitions[0]!;
          const indent = { left: twips(definition.indent || 18 * (level + 1)), hanging: twips(definition.hanging || 18) };
          if ('bullet' in definition)
            return {
              level,
              format: LevelFormat.BULLET,
              text: definition.bullet,
              alignment: AlignmentType.LEFT,
              style: {
                paragraph: { indent },
                run: definition.font && definition.font !== model.defaults.font ? { font: definition.font } : undefined,
              },
            };
          return {
            level,
            format: FORMATS[definition.format],
            start: definition.start,
            text: definition.text.replace(/%\d/, `%${level + 1}`),
            alignment: AlignmentType.LEFT,
            style: { paragraph: { indent } },
          };
        }),
      })),
    },
    sections: model.sections.map((section) => {
      const landscape = section.width > section.height;
      const { margins } = section;
      return {
        properties: {
          page: {
            // The library swaps the two sides itself for a landscape page.
            size: {
              width: twips(landscape ? section.height : section.width),
              height: twips(landscape ? section.width : section.height),
              orientation: landscape ? PageOrientation.LANDSCAPE : PageOrientation.PORTRAIT,
            },
            margin: {
              top: twips(margins.top),
              right: twips(margins.right),
              bottom: twips(margins.bottom),
              left: twips(margins.left),
              header: twips(Math.min(36, margins.top / 2)),
              footer: twips(Math.min(36, margins.bottom / 2)),
            },
          },
        },
        headers: section.header ? { default: new Header({ children: [paragraph(section.header)] }) } : undefined,
        footers: section.footer ? { default: new Footer({ children: [paragraph(section.footer)] }) } : undefined,
        children: sectionChildren(section),
      };
    }),
  });
  const bytes = new Uint8Array(await (await Packer.toBlob(document)).arrayBuffer());
  return tidyDocxPackage(bytes, model.fonts);
}

const RUN_ORDER = [
  'rStyle',
  'rFonts',
  'b',
  'bCs',
  'i',
  'iCs',
  'caps',
  'smallCaps',
  'strike',
  'dstrike',
  'outline',
  'shadow',
  'emboss',
  'imprint',
  'noProof',
  'snapToGrid',
  'vanish',
  'webHidden',
  'color',
  'spacing',
  'w',
  'kern',
  'position',
  'sz',
  'szCs',
  'highlight',
  'u',
  'effect',
  'bdr',
  'shd',
  'fitText',
  'vertAlign',
  'rtl',
  'cs',
  'em',
  'lang',
  'eastAsianLayout',
  'specVanish',
  'oMath',
];
const rank = (tag: string) => {
  const i = RUN_ORDER.indexOf(tag);
  return i < 0 ? RUN_ORDER.length : i;
};

/** The children of one `w:rPr` element (its inner XML) as top-level elements. */
function childElements(inner: string): string[] {
  const out: string[] = [];
  const pattern = /<w:([A-Za-z]+)\b[^>]*?(?:\/>|>[\s\S]*?<\/w:\1>)/g;
  for (let m = pattern.exec(inner); m; m = pattern.exec(inner)) out.push(m[0]);
  return out;
}

export function orderRunProperties(xml: string): string {
  return xml.replace(/<w:rPr>([\s\S]*?)<\/w:rPr>/g, (_, inner: string) => {
    const children = childElements(inner).map((c, i) => ({ c, i, r: rank(/^<w:([A-Za-z]+)/.exec(c)![1]!) }));
    children.sort((a, b) => a.r - b.r || a.i - b.i);
    return `<w:rPr>${children.map((x) => x.c).join('')}</w:rPr>`;
  });
}

const escapeXml = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

function fontTable(fonts: readonly FontEntry[]): string {
  const entries = fonts.map((f) => {
    const alternative = f.original ?? alternativeFontName(f.family);
    const family = f.mono ? 'modern' : f.serif ? 'roman' : 'swiss';
    return `<w:font w:name="${escapeXml(f.family)}">${alternative ? `<w:altName w:val="${escapeXml(alternative)}"/>` : ''}<w:family w:val="${family}"/><w:pitch w:val="${f.mono ? 'fixed' : 'variable'}"/></w:font>`;
  });
  return `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:fonts xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">${entries.join('')}</w:fonts>`;
}

/** Run properties in schema order, unique drawing ids, and the font table. */
export async function tidyDocxPackage(bytes: Uint8Array, fonts: readonly FontEntry[]): Promise<Uint8Array> {
  const zip = await JSZip.loadAsync(bytes);
  const parts = Object.keys(zip.files)
    .filter((n) => /^word\/(document|styles|numbering|header\d*|footer\d*)\.xml$/.test(n))
    .sort((a, b) => (a === 'word/document.xml' ? -1 : b === 'word/document.xml' ? 1 : a.localeCompare(b)));
  let id = 0;
  for (const name of parts) {
    let xml = orderRunProperties(await zip.file(name)!.async('string'));
    xml = xml.replace(/<wp:docPr\b([^>]*?)\bid="\d+"/g, (_, before: string) => `<wp:docPr${before}id="${++id}"`);
    zip.file(name, xml);
  }
  if (fonts.length) {
    zip.file('word/fontTable.xml', fontTable(fonts));
    await linkFontTable(zip);
  }
  return zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
}

const FONT_TABLE_TYPE = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/fontTable';

/** The font table part is declared and related from the document unless the library did it. */
async function linkFontTable(zip: JSZip): Promise<void> {
  const typesFile = zip.file('[Content_Types].xml');
  const relsFile = zip.file('word/_rels/document.xml.rels');
  if (!typesFile || !relsFile) return;
  let types = await typesFile.async('string');
  if (!types.includes('/word/fontTable.xml'))
    types = types.replace(
      '</Types>',
      '<Override PartName="/word/fontTable.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml"/></Types>',
    );
  zip.file('[Content_Types].xml', types);
  let rels = await relsFile.async('string');
  if (!rels.includes(FONT_TABLE_TYPE))
    rels = rels.replace('</Relationships>', `<Relationship Id="rIdVxlFonts" Type="${FONT_TABLE_TYPE}" Target="fontTable.xml"/></Relationships>`);
  zip.file('word/_rels/document.xml.rels', rels);
}
