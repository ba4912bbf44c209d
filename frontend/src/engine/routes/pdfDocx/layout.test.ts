// The reconstruction on hand-built pages: paragraphs from lines, lists, two columns, ruled
// tables, running headers and footers, and paragraphs and tables that run across a page end.
import { describe, expect, it } from 'vitest';
import { buildDocumentModel, joinAcrossPages } from './layout';
import { parseEnumerator } from './lists';
import type { Block, DocumentModel, ParagraphBlock, Run, TableBlock } from './model';
import { isTextRun } from './model';
import { buildLines } from './paragraphs';
import { readStructure } from './structure';
import { findRuledTables } from './tables';
import { grid, hRule, item, lines, page, vRule } from './testPages';

const WORDS = 'the crews walked each valley twice and wrote down what they saw at every spring on the way'.split(' ');
/** A line of exactly `chars` characters (6 pt each at 12 pt: 78 fill the 468 pt body). */
function text(chars: number, seed = 0): string {
  let out = '';
  for (let i = seed; out.length < chars; i += 1) out += (out ? ' ' : '') + WORDS[i % WORDS.length];
  return out.slice(0, chars).replace(/\s$/, 'x');
}

const plain = (runs: readonly Run[]) => runs.map((r) => (isTextRun(r) ? r.text : 'tab' in r ? '\t' : '')).join('');
const body = (model: DocumentModel) => model.sections.flatMap((s) => s.blocks);
const paragraphs = (model: DocumentModel) => body(model).filter((b): b is ParagraphBlock => b.kind === 'paragraph');
const texts = (model: DocumentModel) => paragraphs(model).map((p) => plain(p.runs));

describe('lines into paragraphs', () => {
  it.each([
    ['wrapped lines at one pitch', [text(78), text(78, 3), text(40, 5)], [14, 14], 1],
    ['a blank line between them', [text(78), text(40, 3), text(78, 6), text(30)], [14, 28, 14], 2],
    ['a short line ends a paragraph', [text(78), text(30, 2), text(78, 4)], [14, 14], 2],
  ])('%s', (_, lineTexts, steps, count) => {
    let y = 100;
    const items = lineTexts.map((t, i) => item(t, 72, (y += i === 0 ? 0 : steps[i - 1]!)));
    expect(paragraphs(buildDocumentModel([page(items)]))).toHaveLength(count);
  });

  it('joins wrapped lines with a space, a hyphen directly, and keeps a superscript on its line', () => {
    const items = [
      item('The valley was very', 72, 100),
      item('2', 72 + 6 * 19 + 1, 96, { size: 7 }),
      item(' wide and the water-', 72 + 6 * 19 + 5, 100),
    ];
    items.push(...lines([text(78), 'fall was loud.'], 72, 114));
    // The first line is made to reach the right edge so that it wraps.
    items[2]!.x1 = 540;
    items[3]!.x0 = 72;
    const model = buildDocumentModel([page([...items, item(text(78, 2), 72, 200), item(text(78, 1), 72, 214)])]);
    const first = paragraphs(model)[0]!;
    expect(plain(first.runs).startsWith('The valley was very2 wide and the water-')).toBe(true);
    expect(first.runs.find((r) => isTextRun(r) && r.text === '2')).toMatchObject({ vertical: 'super', size: 12 });
    expect(buildLines([item('a', 72, 100), item('b', 200, 100)])).toHaveLength(1);
  });

  it.each([
    ['centred', item('Summary of the survey', 243, 100), 'center'],
    ['right-aligned', item('May 2026', 492, 100), 'right'],
    ['left', item('Summary of the survey', 72, 100), 'left'],
  ])('one line is %s', (_, line, align) => {
    const model = buildDocumentModel([page([line, ...lines([text(78), text(78, 1), text(60, 2)], 72, 200)])]);
    expect(paragraphs(model)[0]!.align).toBe(align);
  });

  it('lines that end together are justified; an indented first line is a first-line indent', () => {
    const items = [item(text(72), 108, 100), ...lines([text(78, 1), text(78, 2), text(50, 3)], 72, 114)];
    const [p] = paragraphs(buildDocumentModel([page(items)]));
    expect(p).toMatchObject({ align: 'justify', indentLeft: 0, firstLine: 36, lines: 4, lineSpacing: { exact: 14 } });
  });
});

describe('lists', () => {
  const list = (labels: string[], x = 72) =>
    labels.flatMap((label, i) => [item(label, x, 100 + 14 * i), item(`Item number ${i} of the list`, x + 36, 100 + 14 * i)]);

  it.each([
    [['a)', 'b)', 'c)'], { format: 'lowerLetter', start: 1, text: '%1)' }],
    [['1.', '2.', '3.'], { format: 'decimal', start: 1, text: '%1.' }],
    [['iv.', 'v.', 'vi.'], { format: 'lowerRoman', start: 4, text: '%1.' }],
    [['(A)', '(B)'], { format: 'upperLetter', start: 1, text: '(%1)' }],
    [['•', '•', '•'], { bullet: '•' }],
  ])('%j become a numbered list', (labels, definition) => {
    const model = buildDocumentModel([page(list(labels))]);
    expect(model.lists).toHaveLength(1);
    expect(model.lists[0]!.definitions[0]).toMatchObject({ level: 0, indent: 36.5, hanging: 36, ...definition });
    expect(paragraphs(model).map((p) => p.numbering)).toEqual(labels.map(() => ({ reference: 'list-0', level: 0 })));
    expect(texts(model)[0]).toBe('Item number 0 of the list');
  });

  it.each([
    ['numbers that skip', ['1.', '3.'], ['1.\tItem number 0 of the list', '3.\tItem number 1 of the list']],
    ['a multi-level number', ['1.2.3', '1.2.4'], ['1.2.3\tItem number 0 of the list', '1.2.4\tItem number 1 of the list']],
    ['a single numbered line', ['1.'], ['1.\tItem number 0 of the list']],
  ])('%s stay literal text with a tab', (_, labels, expected) => {
    const model = buildDocumentModel([page(list(labels))]);
    expect(model.lists).toEqual([]);
    expect(texts(model)).toEqual(expected);
  });

  it('a second label column is the next level; a drawn mark is a bullet', () => {
    const items = [
      ...list(['1.', '2.']),
      item('a)', 108, 128),
      item('Nested point of the list', 144, 128),
      item('3.', 72, 142),
      item('Back at the top', 108, 142),
    ];
    const model = buildDocumentModel([page(items)]);
    expect(paragraphs(model).map((p) => p.numbering?.level)).toEqual([0, 0, 1, 0]);
    expect(model.lists[0]!.definitions.map((d) => ('format' in d ? d.format : d.bullet))).toEqual(['decimal', 'lowerLetter']);
    const marked = buildDocumentModel([
      page([item('First drawn point', 90, 100), item('Second drawn point', 90, 114)], {
        marks: [100, 114].map((y) => ({ x0: 78, x1: 82, top: y - 7, bottom: y - 3, kind: 'disc' as const })),
      }),
    ]);
    expect(marked.lists[0]!.definitions[0]).toMatchObject({ bullet: '•' });
  });

  it.each([
    ['a)', { format: 'lowerLetter', value: 1 }],
    ['ii.', { format: 'lowerRoman', value: 2 }],
    ['XI)', { format: 'upperRoman', value: 11 }],
    ['I.', { format: 'upperLetter', value: 9 }],
    ['c.', { format: 'lowerLetter', value: 3 }],
    ['12]', { format: 'decimal', value: 12 }],
    ['iiii.', null],
  ])('enumerator %s', (label, expected) => {
    const parsed = parseEnumerator(label);
    if (expected) expect(parsed).toMatchObject(expected);
    else expect(parsed).toBeNull();
  });
});

describe('two columns', () => {
  // Two columns of 222 pt (37 characters) with a 24 pt gutter; the middle paragraph runs from
  // the foot of the left column to the top of the right one.
  const left = (i: number) => item(text(37, i), 72, 100 + 14 * i);
  const right = (i: number) => item(text(37, i + 1), 318, 100 + 14 * i);
  it('reads column by column and measures right-column lines against that column', () => {
    const items = [...[0, 1, 2, 3, 4].map(left), ...[0, 1, 2].map(right), item(text(20), 318, 142), item('A short centred line', 369, 170, {})];
    const model = buildDocumentModel([page(items)]);
    const ps = paragraphs(model);
    expect(ps.map((p) => p.lines)).toEqual([9, 1]);
    expect(ps[0]).toMatchObject({ indentLeft: 0, firstLine: 0, hanging: 0 });
    expect(ps[1]).toMatchObject({ align: 'center' });
  });
});

describe('ruled tables', () => {
  it('finds the grid, its cells and a cell spanning two columns where a separator is missing', () => {
    const rules = grid([72, 200, 330, 460], [100, 120, 140]);
    // No separator between the two right cells of the first row.
    rules.vertical = rules.vertical.filter((v) => v.x !== 330).concat(vRule(330, 120, 140));
    const [table] = findRuledTables(rules, { width: 612, height: 792 });
    expect(table!.columns.map(Math.round)).toEqual([72, 200, 330, 460]);
    expect(table!.cells.map((c) => [c.row, c.column, c.colSpan])).toEqual([
      [0, 0, 1],
      [0, 1, 2],
      [1, 0, 1],
      [1, 1, 1],
      [1, 2, 1],
    ]);
    expect(table!.cells[0]!.borders).toMatchObject({ top: { thickness: 0.5 }, left: { thickness: 0.5 } });
  });

  it.each([
    ['a page frame', grid([20, 592], [20, 772])],
    ['a lone underline pair', { horizontal: [hRule(100, 72, 300), hRule(104, 72, 300)], vertical: [] }],
    ['a grid too small', grid([72, 80, 88], [100, 103])],
  ])('%s is no table', (_, rules) => {
    expect(findRuledTables(rules, { width: 612, height: 792 })).toEqual([]);
  });

  it('puts each text in its cell and shades a filled cell', () => {
    const before = item('Before the table.', 72, 80);
    const cells = [item('Valley', 80, 114), item('Springs', 208, 114), item('North', 80, 134), item('12', 208, 134)];
    const model = buildDocumentModel([
      page([before, ...cells, item('After the table.', 72, 170)], {
        rules: grid([72, 200, 330], [100, 120, 140]),
        fills: [{ x0: 72, x1: 200, top: 100, bottom: 120, color: 'dddddd' }],
      }),
    ]);
    const blocks = body(model);
    expect(blocks.map((b) => b.kind)).toEqual(['paragraph', 'table', 'paragraph']);
    const table = blocks[1] as TableBlock;
    expect(table.rows.map((r) => r.cells.map((c) => c.blocks.map((b) => plain((b as ParagraphBlock).runs)).join()))).toEqual([
      ['Valley', 'Springs'],
      ['North', '12'],
    ]);
    expect(table.rows[0]!.cells[0]!.shading).toBe('dddddd');
    expect(table.rows[0]!.cells[0]!.padding).toBe(8);
  });
});

describe('tables of aligned text between horizontal rules', () => {
  // A rule above, one under the header and one below, as typesetting programs draw a table.
  const rows = [
    ['Month', 'Sales', 'Rank'],
    ['Jan', '12', '2'],
    ['Feb', '15', '3'],
    ['Mar', '18', '4'],
  ];
  const columnsAt = [80, 220, 360];
  const tableItems = () => rows.flatMap((row, r) => row.map((cell, c) => item(cell, columnsAt[c]!, 115 + 16 * r + (r > 0 ? 4 : 0))));
  const cellTexts = (table: TableBlock) => table.rows.map((r) => r.cells.map((c) => c.blocks.map((b) => plain((b as ParagraphBlock).runs)).join()));

  it('become a table with a row per line, a column per gap, and the rules as borders', () => {
    const model = buildDocumentModel([
      page([item('Before the table.', 72, 80), ...tableItems(), item('After the table.', 72, 200)], {
        rules: { horizontal: [hRule(102, 72, 460), hRule(122, 72, 460), hRule(172, 72, 460)], vertical: [] },
      }),
    ]);
    const blocks = body(model);
    expect(blocks.map((b) => b.kind)).toEqual(['paragraph', 'table', 'paragraph']);
    const table = blocks[1] as TableBlock;
    expect(cellTexts(table)).toEqual(rows);
    expect(table.rows[0]!.cells[0]!.borders).toMatchObject({ top: { thickness: 0.5 }, bottom: { thickness: 0.5 } });
    expect(table.rows[1]!.cells[0]!.borders.bottom).toBeUndefined();
    expect(table.rows[3]!.cells[2]!.borders).toMatchObject({ bottom: { thickness: 0.5 } });
  });

  it.each([
    ['a paragraph between two rules', [item('One line of text that runs along', 80, 115), item('and a second line of the same', 80, 131)]],
    ['a single line of cells', [item('Month', 80, 115), item('Sales', 220, 115), item('Rank', 360, 115)]],
  ])('%s is no table', (_, items) => {
    const model = buildDocumentModel([page(items, { rules: { horizontal: [hRule(102, 72, 460), hRule(172, 72, 460)], vertical: [] } })]);
    expect(body(model).map((b) => b.kind)).not.toContain('table');
  });
});

describe('running headers and footers', () => {
  it('repeated header text and "Page n of total" footers leave the body and become page fields', () => {
    const pages = [1, 2, 3].map((n) =>
      page([
        item('Field Survey 2026', 72, 40),
        ...lines([text(78, n), text(78, n + 1), `End of page ${n}.`], 72, 100),
        item(`Page ${n} of 3`, 270, 760),
      ]),
    );
    const model = buildDocumentModel(pages);
    const [section] = model.sections;
    expect(plain(section!.header!.runs)).toBe('Field Survey 2026');
    expect(section!.footer!.runs).toEqual([{ fields: ['Page ', 'current', ' of ', 'total'], font: 'Liberation Serif', size: 12 }]);
    expect(texts(model).some((t) => t.includes('Field Survey') || t.includes('Page'))).toBe(false);
  });
});

describe('across a page end', () => {
  const pageWith = (top: string[], tail: string) => page([...lines(top, 72, 100), item(tail, 72, 100 + 14 * top.length)]);
  it.each([
    ['no sentence end', 'and the crews went on', 'walking up the valley.', 1],
    ['a sentence end before a capital', 'and the crews went home.', 'Walking up the valley.', 2],
    ['a sentence end before a lower-case word', 'and the crews went home.', 'walking up the valley.', 1],
  ])('%s', (_, end, start, count) => {
    const one = page([...lines([text(78), text(78, 2)], 72, 600), item(text(78 - end.length - 1) + ' ' + end, 72, 628)]);
    const two = pageWith([start + ' ' + text(78 - start.length - 1, 4)], text(30));
    const model = buildDocumentModel([one, two]);
    expect(paragraphs(model)).toHaveLength(count);
  });

  it('only the first paragraph of a page can continue the page before', () => {
    const one = page([...lines([text(78), text(78, 2)], 72, 600), item(text(56) + ' and the crews went on', 72, 628)]);
    const two = page([
      ...lines(['walking up the valley ' + text(56, 4), text(78, 1)], 72, 100),
      ...lines(['and a paragraph of its own ' + text(51, 2), text(30, 1)], 72, 150),
    ]);
    expect(paragraphs(buildDocumentModel([one, two])).map((p) => p.lines)).toEqual([5, 2]);
  });

  it('a table split over two pages with a repeated first row is one table whose first row repeats', () => {
    const table = (rowsText: string[][], pageIndex: number): TableBlock => ({
      kind: 'table',
      page: pageIndex,
      top: 100,
      bottom: 140,
      x0: 72,
      x1: 330,
      order: 0,
      columns: [128, 130],
      rows: rowsText.map((row, r) => ({
        height: 20,
        header: false,
        cells: row.map((t, c) => ({
          row: r,
          column: c,
          rowSpan: 1,
          colSpan: 1,
          borders: {},
          blocks: [{ ...paragraphs(buildDocumentModel([page([item(t, 80, 100)])]))[0]!, page: pageIndex }],
          verticalAlign: 'top' as const,
          padding: 5.4,
        })),
      })),
    });
    const joined = joinAcrossPages([
      table(
        [
          ['Valley', 'Springs'],
          ['North', '12'],
        ],
        0,
      ),
      table(
        [
          ['Valley', 'Springs'],
          ['South', '3'],
        ],
        1,
      ),
    ] as Block[]);
    expect(joined).toHaveLength(1);
    const rows = (joined[0] as TableBlock).rows;
    expect(rows.map((r) => r.header)).toEqual([true, false, false]);
    expect(rows.map((r) => plain((r.cells[0]!.blocks[0] as ParagraphBlock).runs))).toEqual(['Valley', 'North', 'South']);
  });
});

describe('the document', () => {
  it('takes the most used font as the default and starts a section where the page size changes', () => {
    const portrait = page(lines([text(78), text(60)], 72, 100));
    const wide = { ...page([item('A wide page of figures', 72, 100, { family: 'Liberation Sans', serif: false })]), width: 792, height: 612 };
    const model = buildDocumentModel([portrait, wide]);
    expect(model.defaults).toEqual({ font: 'Liberation Serif', size: 12 });
    expect(model.sections.map((s) => [s.width, s.height])).toEqual([
      [612, 792],
      [792, 612],
    ]);
    expect(model.fonts.map((f) => f.family)).toEqual(['Liberation Serif', 'Liberation Sans']);
    expect(buildDocumentModel([])).toMatchObject({ sections: [{ width: 612, height: 792, blocks: [] }], defaults: { font: 'Calibri', size: 11 } });
  });
});

describe('tagged pages', () => {
  const tree = {
    children: [
      { role: 'H1', children: [{ type: 'content', id: 'mc0' }] },
      {
        role: 'P',
        children: [
          { type: 'content', id: 'mc1' },
          { type: 'content', id: 'mc2' },
        ],
      },
      {
        role: 'L',
        children: [
          {
            role: 'LI',
            children: [
              { role: 'Lbl', children: [{ type: 'content', id: 'mc3' }] },
              { role: 'LBody', children: [{ role: 'P', children: [{ type: 'content', id: 'mc4' }] }] },
            ],
          },
        ],
      },
      { role: 'P', children: [{ type: 'content', id: 'mc5' }] },
    ],
  };

  it('gives each id its order, its block (a list item lends its id to its body) and heading level', () => {
    const entries = readStructure(tree);
    expect(Object.values(entries).map((e) => [e.order, e.blockId, e.heading])).toEqual([
      [0, 0, 1],
      [1, 1, undefined],
      [2, 1, undefined],
      [3, 2, undefined],
      [4, 2, undefined],
      [5, 3, undefined],
    ]);
  });

  it('takes paragraphs and headings from the structure, whatever the spacing says', () => {
    // Drawn in another order than the structure reads, and all at one pitch: only the tags tell the blocks.
    const items = [
      item('A second paragraph here.', 72, 156, { mcid: 'mc5' }),
      item('Survey', 72, 100, { mcid: 'mc0' }),
      item('The first paragraph runs', 72, 114, { mcid: 'mc1' }),
      item('over two lines.', 72, 128, { mcid: 'mc2' }),
      item('•', 72, 142, { mcid: 'mc3' }),
      item('A listed point', 90, 142, { mcid: 'mc4' }),
    ];
    const model = buildDocumentModel([page(items, { structure: readStructure(tree) })]);
    expect(paragraphs(model).map((p) => [plain(p.runs), p.heading])).toEqual([
      ['Survey', 1],
      ['The first paragraph runs over two lines.', undefined],
      ['A listed point', undefined],
      ['A second paragraph here.', undefined],
    ]);
    // The structure says it is a list item, so even one item is a real list.
    expect(paragraphs(model)[2]!.numbering).toEqual({ reference: 'list-0', level: 0 });
  });
});
