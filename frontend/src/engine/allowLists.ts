import { words } from '../catalogue/words';

// The options each tool may receive from the user's argument list. One list serves every step
// of a conversion and most setting controls speak FFmpeg's dialect, so every tool route drops
// what its tool would not understand before it builds the command. Names are written without
// their leading dashes.

export const filteredTools = ['ffmpeg', 'imagemagick', 'pandoc', 'libreoffice', 'afconvert'] as const;
export type FilteredTool = (typeof filteredTools)[number];

function nameSet(text: string): ReadonlySet<string> {
  return new Set(words(text));
}

export const allowedToolOptions: Readonly<Record<FilteredTool, ReadonlySet<string>>> = Object.freeze({
  ffmpeg: nameSet(`
    c:v codec:v vcodec crf lossless x265-params b:v bitrate:v maxrate bufsize deadline cpu-used
    lag-in-frames preset two_pass video_size_percent pass pix_fmt profile:v movflags bf vf
    filter_complex lavfi s size r framerate aspect ss t to sseof itsoffset frames:v update c:a
    codec:a acodec b:a bitrate:a q:a ar sample_rate ac channels channel_layout ch_layout
    sample_fmt bits_per_raw_sample strict an af c:s scodec q:v compression_level method loop
    gifflags metadata map_metadata map map_chapters disposition fflags packetsize row-mt
    auto-alt-ref threads f format y n i o fs timestamp loglevel v stats vsync fps_mode bitexact
    seek_timestamp accurate_seek re stream_loop
  `),
  imagemagick: nameSet(`
    quality lossless compress density resize geometry scale crop thumbnail sample
    adaptive-resize vf colors colorspace normalize auto-level auto-gamma contrast-stretch
    despeckle enhance equalize contrast brightness-contrast modulate alpha blur sharpen unsharp
    noise median gaussian-blur adaptive-blur background background_custom flatten extent gravity
    optimize dither delay loop dispose coalesce deconstruct layers define format scene adjoin
    comment label strip channel separate combine border bordercolor frame rotate flip flop
    transpose transverse auto-orient depth type interlace units page
  `),
  pandoc: nameSet(`
    markdown_syntax f from read t to write o output s standalone self-contained embed-resources
    toc table-of-contents toc-depth N number-sections number-offset top-level-division
    section-divs pdf-engine pdf-engine-opt split-level extract-media wrap columns p
    preserve-tabs tab-stop strip-comments file-scope sandbox template V variable variable-json M
    metadata metadata-file d defaults F filter L lua-filter shift-heading-level-by
    base-header-level C citeproc bibliography csl citation-abbreviations natbib biblatex H
    include-in-header B include-before-body A include-after-body highlight-style
    syntax-definition syntax-highlighting no-highlight epub-subdirectory epub-cover-image
    epub-metadata epub-embed-font epub-chapter-level epub-title-page c css reference-doc
    html-q-tags email-obfuscation id-prefix T title-prefix markdown-headings list-tables mathml
    webtex mathjax katex gladtex dpi eol data-dir verbose quiet fail-if-warnings log trace
    dump-args ignore-args track-changes reference-links reference-location
    figure-caption-position table-caption-position listings i incremental slide-level
    chunk-template ipynb-output resource-path request-header no-check-certificate abbreviations
    indented-code-classes default-image-extension link-images
  `),
  libreoffice: nameSet(`
    convert-to outdir headless norestore nolockcheck invisible infilter filter
  `),
  afconvert: nameSet(`
    f file d data b bitrate q quality s strategy c channels m channelmap l channellayout r
    src-quality src-complexity o prime-method prime-override codec-manuf dither mix u
    userproperty ud ue decode-formatid read-track offset soundcheck-generate soundcheck-read
    anchor-loudness anchor-generate media-kind generate-hash copy-hash check-hash gapless-before
    gapless-after condensed-framing no-filler v verbose t tag leaks profile
  `),
});

/** FFmpeg options whose value may itself begin with "-" (negative offsets, negated stream maps). */
export const ffmpegDashValueOptions: ReadonlySet<string> = nameSet('fflags gifflags itsoffset map map_chapters map_metadata sseof stream_loop');
