// Narrowing one setting for a conversion path: what the last step's tool and the target can use.
import type { ConversionStep } from '../catalogue/types';
import { textKey } from '../i18n/translate';
import { audioSettingsFor } from './audioRules';
import { audioConstraint, channelChoices, AUDIO_KEYS } from './audioConstraints';
import { isDirect, isMagickPair, isPair, lists, pairLists, settingCategoryFor } from './category';
import { defaultVideoCodec, videoFormatRules } from './videoRules';
import type { SettingDefinition } from './types';

const w = (text: string) => new Set(text.split(' '));
const PANDOC_WRITERS = w(
  'asciidoc asciidoctor beamer commonmark commonmark_x context docbook docbook4 docbook5 docx dokuwiki epub epub2 epub3 fb2 gfm haddock html icml ipynb jats jats_archiving jats_articleauthoring jats_publishing jira latex man mmd phpextra markua mediawiki ms muse native odt opendocument plain pptx rst rtf texinfo textile slideous slidy dzslides revealjs s5 tei xwiki zimwiki pdf',
);
const HIGHLIGHT_FROM = w('commonmark commonmark_x docbook dokuwiki epub gfm html ipynb jats jira markdown md mediawiki native opml org rst txt');
const HIGHLIGHT_TO = w('docx epub epub2 epub3 html man odt pptx slideous slidy dzslides revealjs s5');
const METADATA_TO = w(
  'docbook docbook4 docbook5 docx epub epub2 epub3 fb2 html ipynb jats jats_archiving jats_articleauthoring jats_publishing odt opml opendocument pptx rtf slideous slidy dzslides revealjs s5 tei pdf',
);
const NUMBER_FROM = w(
  'commonmark commonmark_x docbook docx dokuwiki epub fb2 gfm haddock html ipynb jats jira markdown md mediawiki man muse native odt opml org rtf rst textile txt',
);
const NUMBER_TO = w(
  'docx epub epub2 epub3 html jats jats_archiving jats_articleauthoring jats_publishing ms pdf slideous slidy dzslides revealjs s5',
);
const STANDALONE_TO = w(
  'asciidoc asciidoctor beamer commonmark_x context gfm latex man markdown md mmd ms muse native org plain txt rst texinfo zimwiki',
);
const BY_NATURE = w(
  'html slidy slideous dzslides revealjs s5 docbook docbook4 docbook5 icml jats jats_archiving jats_articleauthoring jats_publishing opendocument opml rtf tei',
);
const COMMON = 'commonmark dokuwiki haddock jira mediawiki rtf textile txt';
const STANDALONE_NOT_FROM: Record<string, Set<string>> = {
  asciidoc: w('commonmark dokuwiki haddock ipynb jira mediawiki rtf textile txt'),
  asciidoctor: w('commonmark dokuwiki haddock ipynb mediawiki rtf textile txt'),
  md: w('commonmark dokuwiki haddock jira mediawiki rtf textile'),
  mmd: w('commonmark dokuwiki haddock ipynb jira mediawiki rtf textile txt'),
  rst: w('commonmark dokuwiki haddock ipynb jira mediawiki rtf textile txt'),
  muse: w('commonmark dokuwiki haddock ipynb jira textile txt'),
};
for (const t of ['commonmark_x', 'gfm', 'markdown', 'org', 'plain', 'txt']) STANDALONE_NOT_FROM[t] = w(COMMON);

const AUDIO_KEY_SET: ReadonlySet<string> = new Set(AUDIO_KEYS);
const VIDEO_KEYS = new Set(['crf', 'preset', 'b:v', 'video_size_percent', 'two_pass', 'r', 'pix_fmt', 'c:v']);
const X26X = new Set(['libx264', 'libx264rgb', 'libx265']);

function lastOf(args: readonly string[], flags: string[]): string | undefined {
  let value: string | undefined;
  for (let i = 0; i < args.length - 1; i += 1) if (flags.includes(args[i]!)) value = args[i + 1];
  return value;
}

/** A drop-down narrowed to a list loses "Custom"; an empty list hides it. */
function asChoices(def: SettingDefinition, choices: string[], extra: Partial<SettingDefinition> = {}): SettingDefinition | null {
  if (choices.length === 0) return null;
  const { min: _min, max: _max, step: _step, ...rest } = def;
  return { ...rest, type: 'dropdown', options: choices, allowCustom: false, ...extra };
}

function narrowAudio(def: SettingDefinition, target: string, args: readonly string[]): SettingDefinition | null {
  if (target === 'ra') return null;
  const rules = audioSettingsFor(target, args);
  if (!rules) return null;
  const constraint = audioConstraint(def.key, rules);
  switch (def.key) {
    case 'q:a':
      return rules.quality ? { ...def, min: rules.quality.min, max: rules.quality.max, description: rules.quality.description } : null;
    case 'compression_level':
      return rules.effort
        ? {
            ...def,
            min: rules.effort.min,
            max: rules.effort.max,
            default: rules.effort.default ?? def.default,
            description: textKey('Lossless compression effort'),
          }
        : null;
    case 'b:a':
      if (rules.bitrateList)
        return asChoices(def, ['', ...rules.bitrateList.map(String)], { description: textKey('Audio bitrate (kbps)'), default: undefined });
      return rules.bitrate
        ? { ...def, min: rules.bitrate.min, max: rules.bitrate.max, step: rules.bitrate.step, default: rules.bitrate.default }
        : null;
    case 'ar':
      return asChoices(def, constraint?.choices ?? []);
    case 'ac': {
      const choices = channelChoices(rules);
      return asChoices(def, choices.map(String), { default: String(Math.min(2, rules.maxChannels)) });
    }
    case 'sample_fmt':
      return rules.sampleFormats ? asChoices(def, rules.sampleFormats, { description: textKey('Audio sample format') }) : null;
    case 'acodec':
      return asChoices(def, rules.codecs);
    default:
      return def;
  }
}

function narrowVideo(def: SettingDefinition, source: string, target: string, args: readonly string[]): SettingDefinition | null {
  const rules = videoFormatRules[target];
  if (!rules) return null;
  const codec = lastOf(args, ['-c:v', '-codec:v', '-vcodec']) ?? defaultVideoCodec(target, source);
  switch (def.key) {
    case 'crf':
      if (!rules.crf) return null;
      return rules.crfRange ? { ...def, min: rules.crfRange.min, max: rules.crfRange.max } : def;
    case 'preset':
      return codec && X26X.has(codec) ? def : null;
    case 'two_pass':
      return rules.twoPass ? def : null;
    case 'r':
      return rules.rates ? asChoices(def, rules.rates) : def;
    case 'pix_fmt':
      return asChoices(def, rules.pixelFormats);
    case 'c:v':
      return asChoices(def, rules.codecs);
    default:
      return def;
  }
}

const isMagickStep = (s: string, t: string) => !(s === 'pdf' && t === 'png') && (s === 'heic' || isMagickPair(s, t));

export function filterSettingForPair(
  defIn: SettingDefinition,
  path: readonly ConversionStep[],
  options: { args?: readonly string[] } = {},
): SettingDefinition | null {
  let def: SettingDefinition | null = defIn;
  const args = options.args ?? [];
  const first = path[0];
  const last = path[path.length - 1];
  if (!first || !last) return def;
  const source = first.from;
  const target = last.to;
  const a = last.from;
  const b = last.to;
  const key = def.key;
  const category = settingCategoryFor(source, target);
  const single = path.length === 1;
  const direct = single && isDirect(a, b);

  // 1
  if (lists.subtitle.has(a) || def.readonly) return null;
  if (key === 'video_size_percent' && !(source === target && ['mp4', 'mov', 'mkv'].includes(source))) return null;
  if (key === 'aspect' && ['flv', 'rm', 'mpeg', 'mpg'].includes(target)) return null;
  if (isPair(pairLists.libreOffice, a, b) || (a === 'pdf' && ['md', 'markdown', 'txt', 'plain', 'docx'].includes(b))) return null;
  if (key === 'map' && isPair(pairLists.afconvert, a, b)) return null;
  if (key === 'vf' && isMagickStep(a, b)) return null;
  // 2
  if (key === 'markdown_syntax' && path.length >= 2 && a === 'html' && path[path.length - 2]?.from && lists.image.has(path[path.length - 2]!.from))
    return null;
  if (key === 'ss' && single && a === 'gif' && (b === 'ico' || b === 'pcx') && isMagickStep(a, b)) return null;
  if ((key === 'ss' || key === 't') && !(lists.audio.has(source) || lists.video.has(source))) return null;
  if (category === 'pdfToPng' || (source === 'eps' && target === 'eps')) return null;
  // 3
  if (lists.email.has(source) && ['pdf', 'png', 'jpeg', 'jpg'].includes(target)) {
    if (!['downloadImages', 'width', 'scale'].includes(key)) return null;
    if (source === 'msg' && key === 'downloadImages') return null;
    if (target === 'pdf' && key === 'width') return null;
  }
  // 4
  if (category === 'iconutil' && !['exclude_retina', 'max_size'].includes(key)) return null;
  if (category === 'ico') {
    if (key === 'compression' || key === 'quality') return null;
    if (key === 'resize') def = { ...def, type: 'dropdown', options: ['16x16', '24x24', '32x32', '48x48', '64x64', '128x128', '256x256', 'multi'] };
  }
  // 5
  if (key === 'background' && (target === 'jpg' || target === 'jpeg') && def.options)
    def = { ...def, options: def.options.filter((o) => o !== 'none' && o !== 'transparent') };
  // 6
  if (category === 'libreoffice') return null;
  if (SVG_SOURCES.has(source) && ['svg', 'svgz', 'jpg', 'jpeg', 'png', 'webp'].includes(target)) return null;
  if (lists.comic.has(source) && lists.image.has(target) && isDirect(source, target)) return null;
  if (key === 'pix_fmt' && category === 'image') return null;
  if (key === 'compression' && ['bmp', 'pcx', 'psd', 'tga', 'tiff'].includes(target)) return null;
  if (key === 'flatten' && source === 'png' && (target === 'jpg' || target === 'jpeg')) return null;
  if (key === 'pdf-engine' && target !== 'pdf') return null;
  if (key === 'markdown_syntax' && !(category === 'doc' && (target === 'md' || target === 'markdown'))) return null;
  // 7
  if (category === 'doc') {
    if (key === 'highlight-style' && !(direct && HIGHLIGHT_FROM.has(a) && HIGHLIGHT_TO.has(b))) return null;
    if (key === 'metadata' && !METADATA_TO.has(target)) return null;
    if (key === 'number-sections' && !(direct && NUMBER_FROM.has(a) && NUMBER_TO.has(b))) return null;
    if (key === 'citeproc' && !(direct && ['markdown', 'md', 'native'].includes(a) && PANDOC_WRITERS.has(b))) return null;
    if (key === '-track-changes' && !(direct && a === 'docx' && (PANDOC_WRITERS.has(b) || ['markdown', 'md', 'opml', 'org', 'txt'].includes(b))))
      return null;
    if (key === 'standalone') {
      if (!STANDALONE_TO.has(target) || BY_NATURE.has(target)) return null;
      if (STANDALONE_NOT_FROM[target]?.has(a)) return null;
      const route = path
        .map((s) => s.from)
        .concat(target)
        .join('>');
      if (/^epub>pdf>md>/.test(route) && path.length === 3) return null;
      if (/^opml>commonmark_x>(org|rst)$/.test(route)) return null;
    }
  }
  // 8
  if (category === 'image-magick') {
    const animated = ['delay', 'loop', 'dispose', 'coalesce', 'deconstruct', 'optimize'];
    if ((animated.includes(key) || key === 'scene') && source !== 'gif') return null;
    if (animated.includes(key) && target !== 'gif' && target !== 'webp') return null;
  }
  // 9
  if (category === 'afconvert') {
    if (target !== 'm4a') return null;
    if (key === 'b') def = { ...def, min: 64000, max: 256000, step: 8000, default: 192000, description: textKey('AAC bitrate (bits per second)') };
  }
  // 10
  if (category === 'audio') {
    if (key === 'map') return null;
    if (AUDIO_KEY_SET.has(key)) def = narrowAudio(def, target, args);
    if (def && target === 'ra' && key === 'map') return null;
  }
  // 11
  if (category === 'video' && def) {
    const videoSource = lists.video.has(source) && source !== 'gif';
    if (!videoSource && (AUDIO_KEY_SET.has(key) || ['af', 'an', 'map'].includes(key))) return null;
    if (AUDIO_KEY_SET.has(key)) def = narrowAudio(def, target, args);
    else if (VIDEO_KEYS.has(key) || key === 'aspect') {
      if (key === 'aspect') {
        const rules = videoFormatRules[target];
        if (!rules) return null;
        if (rules.aspects) def = asChoices(def, rules.aspects);
      } else {
        def = narrowVideo(def, source, target, args);
      }
    }
  }
  return def;
}

const SVG_SOURCES = new Set(['svg', 'svgz']);
