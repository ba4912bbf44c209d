import { describe, expect, it } from 'vitest';
import { titleBlockOf } from './coreProperties';

const core = (inner: string) =>
  `<?xml version="1.0"?><cp:coreProperties xmlns:cp="c" xmlns:dc="d" xmlns:dcterms="t" xmlns:xsi="x">${inner}</cp:coreProperties>`;

describe('the title block of a Word document’s core properties', () => {
  it.each([
    [
      'every field, authors split at semicolons',
      '<dc:title>Q&amp;A &#x2014; 2024</dc:title><dc:subject>Notes</dc:subject><dc:creator>Ann; Bob ;</dc:creator>' +
        '<dcterms:created xsi:type="dcterms:W3CDTF">2024-05-01T08:00:00Z</dcterms:created><dc:description>In &lt;short&gt;.</dc:description>',
      { title: 'Q&A — 2024', subtitle: 'Notes', author: ['Ann', 'Bob'], date: '2024-05-01', abstract: 'In <short>.' },
    ],
    ['one author stays one name', '<dc:creator>Ann Author</dc:creator><dc:title></dc:title><cp:keywords/>', { author: 'Ann Author' }],
    ['an entity of the document’s own is not expanded', '<dc:title>&secret; <![CDATA[a < b]]></dc:title>', { title: '&secret; a < b' }],
    ['a date that is no date is left out', '<dcterms:created>yesterday</dcterms:created>', {}],
  ])('%s', (_name, inner, expected) => {
    expect(titleBlockOf(core(inner))).toEqual(expected);
  });
});
