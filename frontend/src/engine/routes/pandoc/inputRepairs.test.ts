import JSZip from 'jszip';
import { describe, expect, it } from 'vitest';
import {
  epubWithoutManifestFragments,
  fb2Mended,
  fb2WithEntityNames,
  fb2WithSections,
  opfWithoutFragments,
  refusedForFragments,
  rtfWithEscapedStandIns,
  rtfWithFieldResults,
} from './inputRepairs';

describe('refusedForFragments', () => {
  it.each([
    ['epub', 'No entry on path: OEBPS/about-manual.xhtml#o8', true],
    ['epub', 'No entry on path: OEBPS/missing.xhtml', false],
    ['fb2', 'No entry on path: a.xhtml#x', false],
  ] as const)('%s failing with %j', (source, message, refused) => {
    expect(refusedForFragments(source, message)).toBe(refused);
  });
});

describe('fb2WithSections', () => {
  it.each([
    // A reader's help book: paragraphs straight in the body, after its title.
    [
      '<FictionBook><body><title><p>About</p></title><p>One</p><empty-line/><subtitle>Two</subtitle><p>Three</p></body></FictionBook>',
      '<FictionBook><body><title><p>About</p></title><section><p>One</p><empty-line/><subtitle>Two</subtitle><p>Three</p></section></body></FictionBook>',
    ],
    [
      '<body><p>a</p><section><p>b</p></section><p>c</p></body>',
      '<body><section><p>a</p></section><section><p>b</p></section><section><p>c</p></section></body>',
    ],
    ['<body><title><p>t</p></title><section><p>b</p></section></body><binary id="x">AAAA</binary>', undefined],
    ['<description><p>not a body</p></description>', undefined],
  ])('%j', (text, expected) => {
    expect(fb2WithSections(text)).toBe(expected);
  });
});

it('fb2Mended writes subtitles as strong paragraphs for an EPUB only', () => {
  const book = '<body><section><p>a &V;</p><subtitle id="s">Part <emphasis>two</emphasis></subtitle><subtitle/></section></body>';
  expect(fb2Mended(book)).toBe('<body><section><p>a V</p><subtitle id="s">Part <emphasis>two</emphasis></subtitle><subtitle/></section></body>');
  expect(fb2Mended(book, true)).toBe('<body><section><p>a V</p><p><strong>Part <emphasis>two</emphasis></strong></p></section></body>');
  expect(fb2Mended('<body><section><p>a</p></section></body>', true)).toBeUndefined();
});

describe('fb2WithEntityNames', () => {
  it.each([
    ['<p>About FBReader &FBReaderVersion;</p>', '<p>About FBReader FBReaderVersion</p>'],
    ['<p>&amp; &lt;b&gt; &#169; &#x41; &quot;&apos;</p>', undefined],
    // A declaration is neither read nor touched; references inside comments and CDATA are text.
    ['<!DOCTYPE b [<!ENTITY v "&w;">]><!-- &c; --><p><![CDATA[&d;]]>&v;</p>', '<!DOCTYPE b [<!ENTITY v "&w;">]><!-- &c; --><p><![CDATA[&d;]]>v</p>'],
    ['<p>a & b; &no space;</p>', undefined],
  ])('%j', (text, expected) => {
    expect(fb2WithEntityNames(text)).toBe(expected);
  });
});

const opf = (items: string, spine: string) =>
  `<package xmlns="http://www.idpf.org/2007/opf"><manifest>${items}</manifest><spine toc="ncx">${spine}</spine>` +
  `<guide><reference href="a.xhtml#top"/></guide></package>`;

describe('opfWithoutFragments', () => {
  it('names each chapter by its file and reads a chapter once', () => {
    const before = opf(
      `<item id="a" href="a.xhtml#o8" media-type="application/xhtml+xml"/><item id="a2" href='a.xhtml#o9' media-type="application/xhtml+xml"/>` +
        `<item id="b" href="b.xhtml" media-type="application/xhtml+xml"/>`,
      '<itemref idref="a"/><itemref idref="a2"/><itemref idref="b"/>',
    );
    expect(opfWithoutFragments(before)).toBe(
      opf(
        `<item id="a" href="a.xhtml" media-type="application/xhtml+xml"/><item id="a2" href='a.xhtml' media-type="application/xhtml+xml"/>` +
          `<item id="b" href="b.xhtml" media-type="application/xhtml+xml"/>`,
        '<itemref idref="a"/><itemref idref="b"/>',
      ),
    );
  });

  it('leaves a manifest without fragments alone', () => {
    expect(opfWithoutFragments(opf('<item id="a" href="a.xhtml"/>', '<itemref idref="a"/>'))).toBeUndefined();
  });
});

describe('epubWithoutManifestFragments', () => {
  it('rewrites the package document only, the mimetype entry first and stored', async () => {
    const zip = new JSZip();
    zip.file('mimetype', 'application/epub+zip', { compression: 'STORE' });
    zip.file('META-INF/container.xml', '<container><rootfiles><rootfile full-path="OEBPS/content.opf"/></rootfiles></container>');
    zip.file('OEBPS/content.opf', opf('<item id="a" href="a.xhtml#o8"/>', '<itemref idref="a"/>'));
    zip.file('OEBPS/a.xhtml', '<html>Words of the chapter</html>');
    const mended = await epubWithoutManifestFragments(await zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' }));
    const read = await JSZip.loadAsync(mended!);
    expect(Object.keys(read.files)[0]).toBe('mimetype');
    // Stored: the name is followed by its bytes as written.
    expect(new TextDecoder().decode(mended!.subarray(30, 58))).toBe('mimetypeapplication/epub+zip');
    expect(await read.file('OEBPS/content.opf')!.async('string')).toContain('href="a.xhtml"/>');
    expect(await read.file('OEBPS/a.xhtml')!.async('string')).toBe('<html>Words of the chapter</html>');
  });
});

describe('rtfWithFieldResults', () => {
  it.each([
    // LibreOffice's link: its instruction becomes a group of its own.
    [
      'a{\\field{\\*\\fldinst HYPERLINK "http://x/a" }{\\fldrslt {\\ul the words}}}b',
      'a{\\field{\\*\\fldinst {HYPERLINK "http://x/a" }}{\\fldrslt {\\ul the words}}}b',
    ],
    // A link already written so is left alone; so is text without fields.
    ['{\\field{\\*\\fldinst {HYPERLINK "http://x"}}{\\fldrslt link}}', undefined],
    ['plain \\{\\field\\} text', undefined],
    // Any other field is its result: a caption number, a cross reference, a contents entry.
    ['Table {\\field{\\*\\fldinst { SEQ Table \\\\* ARABIC }}{\\fldrslt {7}}}.', 'Table {{7}}.'],
    ['see {\\field\\fldedit{\\*\\fldinst REF t1 \\\\h}{\\fldrslt Table {\\b 3}}} below', 'see {Table {\\b 3}} below'],
    // A field inside a result, and braces inside binary data, are read as such.
    ['{\\field{\\*\\fldinst TOC}{\\fldrslt A {\\field{\\*\\fldinst PAGEREF x}{\\fldrslt 2}}}}', '{A {2}}'],
    ['{\\field{\\*\\fldinst SEQ x}{\\fldrslt {\\bin2 }{1}}}', '{{\\bin2 }{1}}'],
  ])('%j', (text, expected) => {
    expect(rtfWithFieldResults(text)).toBe(expected);
  });
});

describe('rtfWithEscapedStandIns', () => {
  it.each([
    // Pandoc's own writer and many others: a plain "?" or an ASCII likeness stands in.
    ['\\u65288?Osamu \\u8220"SOURCE\\u8221"', "\\u65288\\'3fOsamu \\u8220\\'22SOURCE\\u8221\\'22"],
    ['x\\u-3913?y', "x\\u-3913\\'3fy"],
    // A hex stand-in, a space ending the word, a group or the end are read right already.
    ["\\u8220\\'93a \\u38750 ?b {\\u20320}\\u20320", undefined],
    // Control words that only begin with "u", an escaped backslash and binary data are no characters.
    ['{\\ul under}\\uc1 \\\\u123x', undefined],
    ['{\\bin5 \\u12x}\\u12x', "{\\bin5 \\u12x}\\u12\\'78"],
    ['ends in \\', undefined],
  ])('%j', (text, expected) => {
    expect(rtfWithEscapedStandIns(text)).toBe(expected);
  });
});
