import { describe, expect, it } from 'vitest';
import { conversionFormats } from './conversionFormats';
import { matrixCategories, type ConversionStep } from './types';

const { fromToMappings } = conversionFormats;
const key = (pair: ConversionStep) => `${pair.from}>${pair.to}`;
const allPairs = matrixCategories.flatMap((category) => fromToMappings[category]);
const matrixKeys = new Set(allPairs.map(key));
const targetsOf = (category: keyof typeof fromToMappings, source: string) =>
  fromToMappings[category].filter((pair) => pair.from === source).map((pair) => pair.to);

describe('format catalogue', () => {
  it('has the list sizes of the catalogue', () => {
    expect({
      audio: conversionFormats.audioFormats.length,
      video: conversionFormats.videoFormats.length,
      image: conversionFormats.imageFormats.length,
      email: conversionFormats.emailFormats.length,
      comic: conversionFormats.comicFormats.length,
      subtitle: conversionFormats.subtitleFormats.length,
      doc: conversionFormats.docFormats.length,
      outDocs: conversionFormats.outDocs.length,
      formatMap: Object.keys(conversionFormats.formatMap).length,
      libreOffice: conversionFormats.libreOfficeFormats.length,
      magick: conversionFormats.magickFormats.length,
      transparencyAware: conversionFormats.transparencyAwareFormats.length,
      iconutil: conversionFormats.iconutilFormats.length,
      afconvert: conversionFormats.afconvertFormats.length,
    }).toEqual({
      audio: 19,
      video: 19,
      image: 27,
      email: 2,
      comic: 3,
      subtitle: 5,
      doc: 47,
      outDocs: 63,
      formatMap: 68,
      libreOffice: 14,
      magick: 111,
      transparencyAware: 2,
      iconutil: 3,
      afconvert: 14,
    });
    expect(conversionFormats.inDocs).toEqual(conversionFormats.docFormats);
    expect(conversionFormats.version).toBe('2.0.0');
  });

  it('maps extensions to Pandoc formats, renaming only a few', () => {
    const renamed = Object.entries(conversionFormats.formatMap).filter(([extension, format]) => extension !== format);
    expect(Object.fromEntries(renamed)).toEqual({
      txt: 'markdown',
      md: 'markdown',
      mmd: 'markdown_mmd',
      phpextra: 'markdown_phpextra',
      strict: 'markdown_strict',
      bib: 'bibtex',
      json: 'csljson',
    });
  });

  it('is read-only', () => {
    expect(Object.isFrozen(conversionFormats)).toBe(true);
    expect(Object.isFrozen(fromToMappings.doc)).toBe(true);
    expect(Object.isFrozen(fromToMappings.doc[0])).toBe(true);
    expect(Object.isFrozen(conversionFormats.audioFormats)).toBe(true);
  });
});

describe('conversion matrix', () => {
  it('has the category sizes, with no pair twice within a category', () => {
    const sizes = Object.fromEntries(matrixCategories.map((category) => [category, fromToMappings[category].length]));
    expect(sizes).toEqual({ audio: 342, video: 651, image: 222, doc: 1217, email: 13, comic: 15, subtitle: 90 });
    for (const category of matrixCategories) {
      expect(new Set(fromToMappings[category].map(key)).size).toBe(fromToMappings[category].length);
    }
  });

  it('has 2,548 distinct pairs; only rm>rm and gif>gif stand in two categories', () => {
    expect(allPairs).toHaveLength(2550);
    expect(matrixKeys.size).toBe(2548);
    const seen = new Set<string>();
    const repeated = allPairs.map(key).filter((pair) => seen.has(pair) || !seen.add(pair));
    expect(repeated.sort()).toEqual(['gif>gif', 'rm>rm']);
  });

  it('has 103 sources, 117 targets and the listed same-format formats', () => {
    expect(new Set(allPairs.map((pair) => pair.from)).size).toBe(103);
    expect(new Set(allPairs.map((pair) => pair.to)).size).toBe(117);
    const sameFormat = new Set(allPairs.filter((pair) => pair.from === pair.to).map((pair) => pair.from));
    expect([...sameFormat].sort()).toEqual(
      'mp3 wav rm flac aac m4a ogg opus wma mka wv mp4 avi mkv mov wmv flv webm m4v mpg mpeg asf ogv ts mts m2ts vob f4v gif webp jpg jpeg png bmp tiff ico psd eps pcx tga avif txt pdf'
        .split(' ')
        .sort(),
    );
  });

  it('keeps the written target order of a source', () => {
    expect(targetsOf('audio', 'aac').slice(0, 10)).toEqual('caf au wv mp3 m4a wav flac wma ogg rm'.split(' '));
    expect(targetsOf('doc', 'pdf')).toEqual('odt pptx md docx txt png pdf'.split(' '));
    expect(targetsOf('doc', 'opml').slice(0, 4)).toEqual(['asciidoctor', 'asciidoc', 'commonmark_x', 'commonmark']);
    expect(targetsOf('doc', 'haddock').at(-1)).toBe('docx');
  });

  // The three sources written out in full must agree with the writer-set rule they restate.
  it.each([
    ['opml', 'org rst slidy'],
    ['rtf', 'ipynb texinfo'],
    ['haddock', ''],
  ])('lists for %s the writer set less itself and %s', (source, excluded) => {
    const writers = targetsOf('doc', 'docbook')
      .concat('docbook')
      .filter((writer) => writer !== 'pdf');
    const expected = writers.filter((writer) => writer !== source && !excluded.split(' ').includes(writer));
    expect(new Set(targetsOf('doc', source))).toEqual(new Set(expected));
    expect(targetsOf('doc', source)).toHaveLength(expected.length);
  });

  it('has pairs of the tool lists that are no conversions of their own', () => {
    const outside = (list: readonly ConversionStep[]) => list.map(key).filter((pair) => !matrixKeys.has(pair));
    expect(outside(conversionFormats.magickFormats)).toEqual(['pdf>jpg', 'pdf>jpeg', 'pdf>gif', 'pdf>tiff', 'pdf>webp', 'pdf>bmp']);
    expect(outside(conversionFormats.libreOfficeFormats)).toEqual(['csv>pdf']);
    expect(outside(conversionFormats.iconutilFormats)).toEqual([]);
    expect(outside(conversionFormats.afconvertFormats)).toEqual([]);
  });

  it('lists the subtitle and e-mail targets in order', () => {
    expect(targetsOf('subtitle', 'vtt')).toEqual('srt ass ssa sbv txt plain html md markdown docx pdf png jpg jpeg webp json csv tsv'.split(' '));
    expect(targetsOf('email', 'msg')).toEqual('html pdf png jpeg jpg txt eml'.split(' '));
  });
});
