// Tagged pages read through their structure tree: list labels, levels and items, tables drawn
// without rules, and short lines set one under the other.
import { describe, expect, it } from 'vitest';
import { buildDocumentModel } from './layout';
import type { DocumentModel, ParagraphBlock, Run, TableBlock, TextItem } from './model';
import { isTextRun } from './model';
import { readStructure, type StructureNode } from './structure';
import { item, page } from './testPages';

const plain = (runs: readonly Run[]) => runs.map((r) => (isTextRun(r) ? r.text : 'break' in r ? '\n' : 'tab' in r ? '\t' : '')).join('');
const blocks = (model: DocumentModel) => model.sections.flatMap((s) => s.blocks);
const paragraphs = (model: DocumentModel) => blocks(model).filter((b): b is ParagraphBlock => b.kind === 'paragraph');

// Tree builders: a content reference, and a node of a role over its children.
const mc = (id: string): StructureNode => ({ type: 'content', id });
const node = (role: string, ...children: StructureNode[]): StructureNode => ({ role, children });
const li = (label: string, body: string) => node('LI', node('Lbl', mc(label)), node('LBody', node('P', mc(body))));

/** Items each tagged with its own id, in the order given. */
const tagged = (specs: [string, number, number, Partial<TextItem>?][]) =>
  specs.map(([str, x, y, style], i) => item(str, x, y, { mcid: `m${i}`, ...style }));

describe('structure facts', () => {
  it('names lists, their levels and items, labels, and the rows and cells of tables', () => {
    const tree = node(
      'Document',
      node('L', li('a', 'b'), node('LI', node('LBody', mc('c'), node('L', li('d', 'e'))))),
      node(
        'Table',
        node('TR', node('TH', mc('f')), node('TH', mc('g'))),
        node('TR', node('TD', mc('h')), node('TD', node('P', mc('i')), node('P', mc('j')))),
      ),
    );
    const e = readStructure(tree);
    expect([e.a, e.b, e.d, e.e].map((x) => [x!.listId, x!.listLevel, x!.label ?? false])).toEqual([
      [0, 0, true],
      [0, 0, false],
      // A nested list keeps its outermost list's id, one level down.
      [0, 1, true],
      [0, 1, false],
    ]);
    expect(e.a!.liId).toBe(e.b!.liId);
    expect(e.a!.blockId).toBe(e.b!.blockId);
    expect(e.d!.liId).not.toBe(e.a!.liId);
    expect([e.f, e.g, e.h, e.i, e.j].map((x) => [x!.tableId, x!.row, x!.cell, x!.header])).toEqual([
      [0, 0, 0, true],
      [0, 0, 1, true],
      [0, 1, 0, false],
      [0, 1, 1, false],
      [0, 1, 1, false],
    ]);
    // The cell lends its id to its first paragraph only.
    expect(e.i!.blockId).not.toBe(e.j!.blockId);
    expect(e.f!.listId).toBeUndefined();
  });
});

describe('tagged lists', () => {
  it('take labels from Lbl, levels from the nesting, and keep a second paragraph in its item', () => {
    // The labels sit right against their text, where the layout alone would see no label at all.
    const items = tagged([
      ['a.', 72, 100],
      ['Walk the northern ridge', 84, 100],
      ['b.', 72, 114],
      ['Record every spring', 84, 114],
      ['More about the springs.', 84, 140],
      ['i.', 72, 154],
      ['Nested under b', 84, 154],
      ['c.', 72, 168],
      ['Sample the water', 84, 168],
    ]);
    const tree = node(
      'Document',
      node(
        'L',
        node('LI', node('Lbl', mc('m0')), node('LBody', node('P', mc('m1')))),
        node('LI', node('Lbl', mc('m2')), node('LBody', node('P', mc('m3')), node('P', mc('m4')), node('L', li('m5', 'm6')))),
        node('LI', node('Lbl', mc('m7')), node('LBody', node('P', mc('m8')))),
      ),
    );
    const model = buildDocumentModel([page(items, { structure: readStructure(tree) })]);
    const ps = paragraphs(model);
    expect(ps.map((p) => [plain(p.runs), p.numbering?.level])).toEqual([
      ['Walk the northern ridge', 0],
      ['Record every spring', 0],
      ['More about the springs.', undefined],
      ['Nested under b', 1],
      ['Sample the water', 0],
    ]);
    expect(model.lists).toHaveLength(1);
    expect(model.lists[0]!.definitions.map((d) => ('format' in d ? [d.format, d.start] : d.bullet))).toEqual([
      ['lowerLetter', 1],
      ['lowerRoman', 1],
    ]);
  });

  it('text the structure puts outside any list item is no list item, however it begins', () => {
    const items = tagged([
      ['1.', 72, 100],
      ['Scope of the survey', 100, 100],
      ['2.', 72, 114],
      ['Methods used', 100, 114],
    ]);
    const tree = node('Document', node('H1', mc('m0'), mc('m1')), node('H1', mc('m2'), mc('m3')));
    const model = buildDocumentModel([page(items, { structure: readStructure(tree) })]);
    expect(model.lists).toEqual([]);
    expect(paragraphs(model).map((p) => [plain(p.runs), p.heading])).toEqual([
      ['1. Scope of the survey', 1],
      ['2. Methods used', 1],
    ]);
  });
});

describe('tagged tables without rules', () => {
  const cellText = (t: TableBlock) =>
    t.rows.map((r) => r.cells.map((c) => [c.column, c.colSpan, c.blocks.map((b) => plain((b as ParagraphBlock).runs)).join('|')]));

  it('build their grid from where the cells’ text lies, a header row from TH cells', () => {
    const items = tagged([
      ['Springs per valley.', 72, 80],
      ['Valley', 72, 110],
      ['Springs', 200, 110],
      ['Quality', 330, 110],
      ['North', 72, 126],
      ['12', 200, 126],
      ['Good', 330, 126],
      ['Both valleys were walked twice by the survey crews', 72, 142],
      ['After the table.', 72, 180],
    ]);
    const row = (...ids: string[]) => node('TR', ...ids.map((id) => node('TD', mc(id))));
    const tree = node(
      'Document',
      node('P', mc('m0')),
      node('Table', node('TR', node('TH', mc('m1')), node('TH', mc('m2')), node('TH', mc('m3'))), row('m4', 'm5', 'm6'), row('m7')),
      node('P', mc('m8')),
    );
    const model = buildDocumentModel([page(items, { structure: readStructure(tree) })]);
    expect(blocks(model).map((b) => b.kind)).toEqual(['paragraph', 'table', 'paragraph']);
    const table = blocks(model)[1] as TableBlock;
    expect(table.tagged).toBe(true);
    expect(table.columns.map(Math.round)).toEqual([128, 130, 50]);
    expect(table.rows.map((r) => r.header)).toEqual([true, false, false]);
    expect(cellText(table)).toEqual([
      [
        [0, 1, 'Valley'],
        [1, 1, 'Springs'],
        [2, 1, 'Quality'],
      ],
      [
        [0, 1, 'North'],
        [1, 1, '12'],
        [2, 1, 'Good'],
      ],
      // The last cell of a row runs on across the columns its text covers.
      [[0, 3, 'Both valleys were walked twice by the survey crews']],
    ]);
    expect(table.rows[0]!.cells[0]!.borders).toEqual({});
  });

  it('a cell that would overlap the one before it hands its text to that cell; one cell is no table', () => {
    const items = tagged([
      ['Valley', 72, 110],
      ['Springs', 200, 110],
      ['North', 72, 126],
      ['part one', 200, 126],
      ['part two', 202, 140],
    ]);
    const tree = node(
      'Document',
      node(
        'Table',
        node('TR', node('TD', mc('m0')), node('TD', mc('m1'))),
        node('TR', node('TD', mc('m2')), node('TD', mc('m3')), node('TD', mc('m4'))),
      ),
    );
    const model = buildDocumentModel([page(items, { structure: readStructure(tree) })]);
    expect(cellText(blocks(model)[0] as TableBlock)[1]).toEqual([
      [0, 1, 'North'],
      [1, 1, 'part one|part two'],
    ]);
    const lone = buildDocumentModel([
      page(tagged([['Only a cell', 72, 110]]), { structure: readStructure(node('Table', node('TR', node('TD', mc('m0'))))) }),
    ]);
    expect(blocks(lone).map((b) => b.kind)).toEqual(['paragraph']);
  });
});

describe('tagged short lines', () => {
  it('end with line breaks when short of both the edge and the widest line; wrapped lines join with spaces', () => {
    const address = tagged([
      ['Field Office', 72, 100],
      ['12 Ridge Road', 72, 114],
      ['Northvale District Office', 72, 128],
    ]);
    // 78 characters fill the 468 pt body at 12 pt, so these lines wrap.
    const long = 'the crews walked each valley twice and wrote down what they saw at every sprin';
    const wrapped = tagged([
      [long, 72, 200],
      [long, 72, 214],
      ['the end.', 72, 228],
    ]).map((i, k) => ({ ...i, mcid: `w${k}` }));
    const tree = node('Document', node('P', mc('m0'), mc('m1'), mc('m2')), node('P', mc('w0'), mc('w1'), mc('w2')));
    const ps = paragraphs(buildDocumentModel([page([...address, ...wrapped], { structure: readStructure(tree) })]));
    expect(ps.map((p) => plain(p.runs))).toEqual(['Field Office\n12 Ridge Road\nNorthvale District Office', `${long} ${long} the end.`]);
  });
});
