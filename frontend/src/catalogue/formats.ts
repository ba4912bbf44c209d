import { crossPairs, pairs, words } from './words';

// The format lists and the tool pair lists of the catalogue. Order is kept as written: some
// callers show these lists, and sorting a format into one kind tests lists in a fixed order.
// Some formats stand in two lists ("rm" audio and video, "gif" video and image).

export const audioFormats = words('mp3 aac m4a wav flac ogg opus wma aiff aif mka ra rm tta wv au caf sd2 paf');

export const videoFormats = words('mp4 avi mkv mov wmv flv webm m4v mpg mpeg asf rm ogv ts mts m2ts vob f4v gif');

export const imageFormats = words(
  'jpg jpeg png gif bmp tiff webp svg svgz avif ico psd heic eps raw raf cr2 cr3 nef orf sr2 arw dng rw2 pcx tga icns',
);

const stills: ReadonlySet<string> = new Set(imageFormats.filter((f) => !videoFormats.includes(f)));
/** A picture format that is no video format ("gif" is both). */
export const isStillFormat = (format: string): boolean => stills.has(format);

export const emailFormats = words('msg eml');

export const comicFormats = words('cbz cbt cbr');

export const subtitleFormats = words('srt vtt ass ssa sbv');

/** Document input formats. */
export const docFormats = words(
  'bib biblatex commonmark commonmark_x csv tsv docbook docx dokuwiki endnotexml epub epub3 epub2 fb2 gfm haddock html ipynb jats jira json latex markdown md markdown_mmd markdown_phpextra markdown_strict mediawiki man muse native odt opml org ris rtf rst t2t textile tikiwiki twiki vimwiki txt pdf xlsx ods pptx',
);

export const inDocs = docFormats;

/** Document output formats. */
export const outDocs = words(
  'asciidoc asciidoctor beamer bib biblatex commonmark commonmark_x context csljson docbook docbook4 docbook5 docx dokuwiki epub epub2 epub3 fb2 gfm haddock html icml ipynb jats jats_archiving jats_articleauthoring jats_publishing jira json latex man markdown md mmd phpextra markua mediawiki ms muse native odt opml opendocument org plain txt pptx rst rtf texinfo textile slideous slidy dzslides revealjs s5 tei xwiki zimwiki pdf csv xlsx ods',
);

// Extensions whose Pandoc format has another name; every other key names itself.
const renamedPandocFormats: Readonly<Record<string, string>> = {
  txt: 'markdown',
  md: 'markdown',
  mmd: 'markdown_mmd',
  phpextra: 'markdown_phpextra',
  strict: 'markdown_strict',
  bib: 'bibtex',
  json: 'csljson',
};

const samePandocFormats = words(
  'commonmark commonmark_x biblatex csv tsv docbook docbook4 docbook5 docx dokuwiki epub epub2 epub3 fb2 gfm haddock html icml ipynb jats jats_archiving jats_articleauthoring jats_publishing jira latex man markdown markdown_mmd markdown_phpextra markdown_strict markua mediawiki ms muse native odt opml opendocument org plain pptx ris rtf rst slideous slidy dzslides revealjs s5 t2t tei textile tikiwiki texinfo twiki vimwiki xwiki zimwiki pdf asciidoc asciidoctor',
);

/** Extension → Pandoc format name. */
export const formatMap: Readonly<Record<string, string>> = Object.freeze({
  ...renamedPandocFormats,
  ...Object.fromEntries(samePandocFormats.map((format) => [format, format])),
});

// The tool pair lists only say which tool does a pair, never that a pair exists: several of
// them (pdf to jpg, csv to pdf, ...) are not pairs of the matrix.

export const libreOfficeFormats = pairs(
  'pptx>pdf docx>pdf odt>pdf odt>docx docx>odt csv>pdf xlsx>csv csv>xlsx ods>csv ods>xlsx xlsx>ods csv>ods pdf>odt pdf>pptx',
);

export const magickFormats = Object.freeze([
  ...crossPairs('ico', 'webp ico pcx'),
  ...crossPairs('pdf', 'jpg jpeg png gif tiff webp bmp'),
  ...crossPairs('heic', 'jpg jpeg png gif tiff webp bmp ico pcx'),
  ...crossPairs('webp', 'gif ico pcx'),
  ...crossPairs('png', 'ico jpg pcx'),
  ...crossPairs('jpg jpeg bmp gif avif tga tiff', 'ico pcx'),
  ...crossPairs('pcx', 'avif bmp gif ico jpeg jpg pcx png tga tiff webp'),
  ...crossPairs('psd', 'psd'),
  ...crossPairs('raw dng cr2 cr3 nef orf arw rw2 raf sr2', 'jpg jpeg png tiff webp bmp'),
]);

/** FFmpeg does these, with ImageMagick as an optional second tool that keeps transparency. */
export const transparencyAwareFormats = pairs('png>jpg png>jpeg');

/** Done only by the macOS `iconutil`. */
export const iconutilFormats = pairs('png>icns jpg>icns jpeg>icns');

/** Done only by the macOS `afconvert`. */
export const afconvertFormats = pairs(
  'mp3>sd2 aac>sd2 m4a>sd2 wav>sd2 aiff>sd2 aif>sd2 caf>sd2 au>sd2 sd2>m4a sd2>wav sd2>aiff sd2>aif sd2>caf sd2>au',
);

export const catalogueVersion = '2.0.0';
