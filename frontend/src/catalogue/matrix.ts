import { lazyFields } from './lazyFields';
import { crossPairs, words } from './words';
import { targetFormat } from './targetFormat';
import { matrixCategories, type ConversionMatrix, type ConversionStep, type MatrixCategory, type TargetFormat } from './types';

// The conversion matrix, written per source with its targets in order. Only the order of one
// source's targets matters: the path search tries a format's neighbours in that order, which
// decides the intermediate format of a multi-step conversion.

// [sources, targets]: every source (blank-separated) converts to every target, in order.
type SourceRows = ReadonlyArray<readonly [string, string]>;

const audioRows: SourceRows = [
  ['aac', 'caf au wv mp3 m4a wav flac wma ogg rm tta ra mka aiff aif mkv sd2 opus aac'],
  ['m4a', 'mp3 aac wav wma flac mka aiff aif ogg ra tta mkv rm wv au caf sd2 opus m4a'],
  ['mp3', 'flac mp3 ogg m4a aac wav aiff aif wma ra mka mkv rm tta wv caf au sd2 opus'],
  ['wav', 'mp3 aac m4a flac ogg wma aiff aif mka mkv rm ra tta au wv wav caf sd2 opus'],
  ['flac', 'mp3 aac wma wav m4a ogg aiff aif ra mka tta mkv rm wv au caf opus flac'],
  ['ogg', 'aac mp3 wav wma mka flac aiff aif ra tta wv mkv rm au caf m4a opus ogg'],
  ['wma', 'mp3 aac wav flac mka aiff aif ogg tta ra mkv rm wv au caf m4a opus wma'],
  ['aiff', 'mp3 aac flac wav m4a ogg wma mka ra mkv rm tta wv au caf sd2 opus aif'],
  ['aif', 'mp3 aac flac wav m4a ogg wma mka ra mkv rm tta wv au caf sd2 opus aiff'],
  ['mka', 'mp3 aac m4a wav flac ogg wma aiff aif ra mkv rm tta wv au caf opus mka'],
  ['ra', 'wav aac mp3 flac wma ogg aiff aif mka mkv rm tta wv au m4a caf opus'],
  [
    'rm',
    'wav aac mp3 wma flac ogg aiff aif mka ra tta wv au m4a caf avi wmv flv mp4 mkv mov mpg mpeg asf webm m4v ts mts m2ts ogv vob gif f4v rm opus',
  ],
  ['tta', 'mp3 aac m4a wav flac ogg wma aiff aif mka ra mkv rm wv au caf opus'],
  ['wv', 'mp3 aac m4a wav flac ogg wma aiff aif mka ra mkv rm tta au caf opus wv'],
  ['au', 'mp3 aac m4a wav flac ogg wma aiff aif ra mka mkv rm tta wv caf sd2 opus'],
  ['caf', 'mp3 aac wav m4a flac ogg wma aiff aif mka ra mkv rm tta wv au sd2 opus'],
  ['sd2', 'wav m4a aiff aif caf au'],
  ['paf', 'mp3 aac m4a wav flac ogg aiff aif caf au opus'],
  ['opus', 'aac mp3 wav wma mka flac aiff aif ra tta wv mkv rm au caf m4a ogg opus'],
];

const videoRows: SourceRows = [
  [
    'mp4',
    'mov webm avi wmv flv mpg mkv mpeg asf rm m4v ts m2ts ogv mts vob mp3 aac gif jpg jpeg png webp bmp tiff wav f4v wma flac ogg m4a mka aiff ra tta wv au caf mp4 opus',
  ],
  [
    'avi',
    'wmv flv mp4 mov mkv mpg mpeg m4v asf webm rm ts mts m2ts ogv vob gif jpg jpeg png webp bmp tiff mp3 aac wav flac wma f4v ogg mka ra m4a aiff tta wv au caf avi opus',
  ],
  [
    'mkv',
    'avi wmv flv mp4 mov mpg mpeg asf m4v rm webm ts mts ogv m2ts vob mp3 gif jpg jpeg png webp bmp tiff aac wav f4v flac wma ogg m4a mka ra aiff tta wv au caf mkv opus',
  ],
  [
    'mov',
    'mp4 mkv wmv avi flv mpg mpeg asf rm m4v ts ogv webm m2ts mts vob mp3 aac gif jpg jpeg png webp bmp tiff wav f4v flac wma ogg m4a mka aiff tta ra wv au caf mov opus',
  ],
  ['wmv', 'avi flv mkv mov mp4 webm mpg mpeg asf m4v rm ts mts m2ts ogv vob mp3 gif aac wav flac wma ogg mka aiff f4v ra tta au wv m4a caf wmv opus'],
  ['flv', 'avi wmv mkv mp4 mov mpg mpeg webm asf m4v rm ts mts m2ts ogv mp3 vob gif aac wav flac wma f4v ogg mka aiff ra tta m4a wv caf au flv opus'],
  [
    'webm',
    'avi wmv flv mpg mp4 mkv mov mpeg asf rm m4v ts ogv mts vob m2ts mp3 gif jpg jpeg png bmp tiff webp aac wav wma ogg f4v flac mka ra m4a tta aiff wv au caf webm opus',
  ],
  ['m4v', 'avi wmv mp4 flv mkv mov mpg mpeg asf rm ts ogv mts vob webm m2ts mp3 gif aac wav f4v flac wma ogg m4a mka tta ra aiff wv au caf m4v opus'],
  ['mpg', 'avi wmv flv mp4 mkv mov mpeg asf rm m4v webm ts ogv mts m2ts vob mp3 aac gif wav flac f4v wma ogg m4a ra aiff tta wv au caf mka mpg opus'],
  [
    'mpeg',
    'avi wmv flv mp4 mkv mov mpg asf rm m4v webm ts ogv mts m2ts vob gif mp3 aac wav flac f4v wma ogg m4a mka ra aiff tta wv au caf mpeg opus',
  ],
  ['asf', 'avi wmv flv mp4 mkv mov mpg mpeg webm rm m4v ogv m2ts mts vob mp3 gif aac wav flac wma ogg mka aiff f4v ra tta m4a wv au caf ts asf opus'],
  ['ogv', 'avi wmv flv mp4 mkv mov mpg mpeg asf rm ts mts m4v m2ts mp3 gif vob wav flac ogg wma f4v mka ra aiff tta wv m4a au caf webm aac ogv opus'],
  ['ts', 'avi wmv flv mp4 mkv mov mpg mpeg asf rm m4v mts webm ogv vob m2ts mp3 gif aac wav flac wma f4v ogg m4a mka ra aiff tta wv au caf ts opus'],
  ['mts', 'avi wmv flv mp4 mkv mov mpg mpeg asf rm m4v webm ogv vob m2ts mp3 aac gif wav f4v wma flac ogg mka m4a ra aiff tta wv au caf mts opus'],
  ['m2ts', 'avi wmv flv mp4 mkv mov mpg mpeg asf rm m4v webm ogv mts vob gif mp3 aac wav flac wma ogg f4v mka m4a ra aiff tta wv au caf m2ts opus'],
  ['vob', 'avi wmv flv mkv mp4 mov mpg mpeg asf m4v rm webm ts ogv mts gif m2ts mp3 aac wav f4v flac wma ogg mka m4a aiff ra tta wv au caf vob opus'],
  ['f4v', 'avi wmv flv mkv mp4 mov mpg mpeg asf m4v rm webm ts mts ogv vob gif m2ts mp3 aac wav wma flac ogg mka m4a aiff tta ra au wv caf f4v opus'],
  ['gif', 'avi wmv flv mpg mp4 mkv mov mpeg rm asf ts mts m2ts vob m4v f4v jpg jpeg png bmp tiff ico webp pcx tga gif'],
  ['rm', 'rm'],
  ['png', 'mp4 avi mkv mov wmv flv webm m4v mpg mpeg asf rm ogv ts mts m2ts vob f4v'],
];

const imageRows: SourceRows = [
  ['jpg', 'webp jpeg png gif bmp tiff ico pcx tga jpg avif icns pdf html svg svgz'],
  ['jpeg', 'webp jpg png gif bmp tiff ico pcx tga jpeg avif icns pdf html svg svgz'],
  ['png', 'webp jpg gif bmp jpeg tiff ico pcx tga png avif icns pdf html svg svgz'],
  ['heic', 'jpg jpeg webp png gif bmp tiff ico pcx tga avif pdf'],
  ['webp', 'jpg jpeg png gif bmp tiff webp ico pcx tga avif pdf html svg svgz'],
  ['bmp', 'jpg jpeg png gif tiff webp ico pcx tga bmp avif pdf html'],
  ['tiff', 'jpg jpeg png gif bmp webp ico pcx tga tiff avif pdf'],
  ['ico', 'jpg jpeg png gif bmp tiff webp pcx tga ico avif pdf'],
  ['pcx', 'jpeg jpg png gif tiff bmp webp ico tga pcx avif'],
  ['tga', 'jpg jpeg png gif bmp tiff webp ico pcx tga avif pdf'],
  ['gif', 'gif avif pdf html'],
  ['psd', 'psd'],
  ['eps', 'eps'],
  ['raw cr2 cr3 nef orf sr2 arw dng rw2 raf', 'jpg jpeg png tiff webp bmp'],
  ['avif', 'jpg jpeg png gif bmp tiff webp ico pcx tga avif'],
  ['svg', 'jpg jpeg png webp svgz'],
  ['svgz', 'svg jpg jpeg png webp'],
];

const emailRows: SourceRows = [
  ['eml', 'html pdf png jpeg jpg txt'],
  ['msg', 'html pdf png jpeg jpg txt eml'],
];

const comicRows: SourceRows = [
  ['cbz', 'pdf cbt jpg png'],
  ['cbt', 'pdf cbz jpg png'],
  ['cbr', 'pdf cbz cbt jpg png'],
  ['pdf', 'cbz cbt'],
];

// Most document sources convert to every Pandoc writer except themselves and a few writers
// that fail for that reader.
const pandocWriters = words(
  'asciidoc asciidoctor commonmark commonmark_x docbook docbook4 docbook5 docx dokuwiki dzslides epub epub2 epub3 fb2 gfm haddock html icml ipynb jats jats_archiving jats_articleauthoring jats_publishing jira man markdown markua md mediawiki mmd ms muse native odt opendocument opml org phpextra plain pptx revealjs rst rtf s5 slideous slidy tei texinfo textile txt xwiki zimwiki',
);

// [source, writers it does not convert to], in list order.
const writerSources: ReadonlyArray<readonly [string, string]> = [
  ['commonmark', ''],
  ['commonmark_x', 'commonmark'],
  ['docbook', ''],
  ['docx', ''],
  ['dokuwiki', ''],
  ['fb2', ''],
  ['gfm', ''],
  ['haddock', ''],
  ['html', ''],
  ['ipynb', 'org xwiki'],
  ['jats', 'asciidoc dzslides jats_publishing rst rtf s5'],
  ['jira', 'asciidoctor'],
  ['markdown', ''],
  ['md', ''],
  ['mediawiki', 'dzslides'],
  ['man', ''],
  ['muse', 'revealjs'],
  ['native', ''],
  ['opml', 'org rst slidy'],
  ['org', 'revealjs zimwiki'],
  ['rtf', 'ipynb texinfo'],
  ['rst', 'docbook4 epub3 jats muse xwiki'],
  ['textile', 'opendocument phpextra'],
];

// For these sources the order of the targets changes which intermediate a search takes, so
// they are written out in full; the rule above gives the same sets.
const orderedWriterTargets: Readonly<Record<string, string>> = {
  opml: 'asciidoctor asciidoc commonmark_x commonmark docbook docbook4 docbook5 docx dokuwiki epub epub2 epub3 fb2 gfm haddock html icml ipynb jats jats_archiving jats_articleauthoring jats_publishing jira man markdown md mmd phpextra markua mediawiki ms native muse odt opendocument plain txt rtf pptx texinfo textile slideous dzslides s5 revealjs tei xwiki zimwiki',
  rtf: 'asciidoc asciidoctor commonmark_x commonmark docbook docbook4 docbook5 docx dokuwiki epub epub2 epub3 fb2 gfm haddock html icml jats jats_articleauthoring jats_archiving jats_publishing jira man markdown md mmd phpextra markua mediawiki muse ms native odt opml opendocument org txt plain pptx rst textile slideous revealjs slidy dzslides s5 tei xwiki zimwiki',
  haddock:
    'asciidoc asciidoctor commonmark commonmark_x docbook docbook4 docbook5 dokuwiki epub2 epub fb2 epub3 html gfm icml ipynb jats jats_archiving jats_articleauthoring jats_publishing jira man markdown md mmd phpextra markua ms mediawiki native muse odt opendocument opml org plain txt rst pptx rtf texinfo textile slideous slidy dzslides revealjs s5 xwiki tei zimwiki docx',
};

// Pandoc writes no PDF itself; these two go on to "pdf" through other tools.
const extraWriterTargets: Readonly<Record<string, string>> = { docx: 'pdf', md: 'pdf' };

function writerTargets(source: string, excluded: string): string {
  const ordered = orderedWriterTargets[source];
  const skip = new Set([source, ...words(excluded)]);
  const targets = ordered ?? pandocWriters.filter((writer) => !skip.has(writer)).join(' ');
  const extra = extraWriterTargets[source];
  return extra ? `${targets} ${extra}` : targets;
}

const docRows: SourceRows = [
  ...writerSources.map(([source, excluded]) => [source, writerTargets(source, excluded)] as const),
  ['txt', pandocWriters.filter((writer) => writer !== 'md').join(' ')],
  ['pdf', 'odt pptx md docx txt png pdf'],
  ['odt', 'docx pdf'],
  ['csv', 'xlsx ods'],
  ['xlsx', 'csv ods'],
  ['ods', 'csv xlsx'],
  ['epub', 'pdf'],
  ['pptx', 'pdf'],
];

const subtitleTargets = 'srt vtt ass ssa sbv txt plain html md markdown docx pdf png jpg jpeg webp json csv tsv';

const subtitleRows: SourceRows = words('srt vtt ass ssa sbv').map(
  (source) =>
    [
      source,
      words(subtitleTargets)
        .filter((target) => target !== source)
        .join(' '),
    ] as const,
);

// A pair listed twice within one category counts once there.
function expand(rows: SourceRows): readonly ConversionStep[] {
  const seen = new Set<string>();
  const steps: ConversionStep[] = [];
  for (const [sources, targets] of rows) {
    for (const step of crossPairs(sources, targets)) {
      const key = `${step.from}>${step.to}`;
      if (seen.has(key)) continue;
      seen.add(key);
      steps.push(step);
    }
  }
  return Object.freeze(steps);
}

const rowsByCategory: { readonly [C in MatrixCategory]: SourceRows } = {
  audio: audioRows,
  video: videoRows,
  image: imageRows,
  doc: docRows,
  email: emailRows,
  comic: comicRows,
  subtitle: subtitleRows,
};

// One field builder per category, over that category's rows.
function perCategory<T>(build: (rows: SourceRows) => T): { [C in MatrixCategory]: () => T } {
  return Object.fromEntries(matrixCategories.map((category) => [category, () => build(rowsByCategory[category])])) as {
    [C in MatrixCategory]: () => T;
  };
}

// A category's targets, each once, in the order its expanded steps first name them: every
// source of a row shares that row's targets, so the rows' target lists give that order.
function distinctTargets(rows: SourceRows): readonly TargetFormat[] {
  return Object.freeze([...new Set(rows.flatMap(([, targets]) => words(targets).map(targetFormat)))]);
}

/**
 * The conversion matrix: the direct conversions the system offers, by category. Each
 * category's list is expanded from its rows on first read.
 */
export const fromToMappings: ConversionMatrix = lazyFields<ConversionMatrix>(perCategory(expand));

/** The formats that convert directly to `target` in any category; read without expanding the matrix. */
export function directSourcesOf(target: string): ReadonlySet<string> {
  const sources = new Set<string>();
  for (const category of matrixCategories)
    for (const [from, to] of rowsByCategory[category]) if (words(to).includes(target)) words(from).forEach((source) => sources.add(source));
  return sources;
}

/** Each category's targets, each once, in the matrix's order; read without expanding the matrix. */
export const matrixTargets: { readonly [C in MatrixCategory]: readonly TargetFormat[] } = lazyFields(perCategory(distinctTargets));
