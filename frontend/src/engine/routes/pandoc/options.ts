// Pandoc's options: how a target treats media, the user's options made Pandoc's own, and the
// equivalents an older Pandoc needs for options that came later.
import type { TargetFormat } from '../../../catalogue/targetFormat';
import { textKey } from '../../../i18n/translate';
import { allowedToolOptions } from '../../allowLists';
import { filterToolArgs } from '../../allowListsFilter';
import { EngineError } from '../../errors';
import type { LogCallback } from '../../types';

export const INVALID_MARKDOWN_SYNTAX = textKey('Invalid Markdown syntax setting.');

export type MediaStrategy = 'embed' | 'sidecar' | 'native';

const embedFormats = new Set(['html', 'slidy', 'slideous', 'dzslides', 'revealjs', 's5']);
const sidecarFormats = new Set(
  `asciidoc asciidoctor commonmark commonmark_x docbook4 docbook docbook5 dokuwiki gfm haddock icml jats jats_archiving
   jats_articleauthoring jats_publishing jira markdown md phpextra mmd markua mediawiki native ms muse opendocument opml org
   txt rst textile texinfo tei zimwiki xwiki`.split(/\s+/),
);

/** Formats that are whole documents only with "--standalone". */
export const alwaysStandalone: ReadonlySet<string> = new Set(
  'html slidy slideous dzslides revealjs s5 docbook docbook4 docbook5 icml jats jats_archiving jats_articleauthoring jats_publishing opendocument opml rtf tei'.split(
    ' ',
  ),
);

/**
 * Slide shows whose scripts and styles Pandoc takes from the web or from files it does not ship
 * (dzslides' are in its own data): embedding them would fetch them, which a conversion without a
 * network cannot, so these are written standalone, their pages loading the show when opened.
 */
export const slideShowsLinkingTheirScripts: ReadonlySet<string> = new Set(['slidy', 'slideous', 'revealjs', 's5']);

export function pandocMediaStrategy(target: TargetFormat): MediaStrategy {
  if (embedFormats.has(target)) return 'embed';
  if (sidecarFormats.has(target)) return 'sidecar';
  return 'native';
}

const pandocNames = allowedToolOptions.pandoc;
const longName = (arg: string) => arg.replace(/^-+/, '').split('=')[0]!;

/** The user's options as Pandoc takes them: "-toc" becomes "--toc", unknown options are dropped. */
export function normalizePandocArgs(args: readonly string[], onLog: LogCallback = () => {}): string[] {
  const dashed = args.map((arg) => {
    if (!arg.startsWith('-') || arg.startsWith('--')) return arg;
    const name = longName(arg);
    return name.length > 1 && pandocNames.has(name) ? `-${arg}` : arg;
  });
  const out: string[] = [];
  let run: string[] = [];
  const flush = () => {
    if (run.length > 0) out.push(...filterToolArgs(run, 'pandoc', onLog));
    run = [];
  };
  for (const arg of dashed) {
    if (/^--[^=]+=/s.test(arg)) {
      flush();
      if (pandocNames.has(longName(arg))) out.push(arg);
      else onLog(`Filtered out incompatible argument for pandoc: ${arg}`);
    } else run.push(arg);
  }
  flush();
  return out;
}

/** Takes "--markdown_syntax" and its value out of the list; undefined when it is not there. */
export function takeMarkdownSyntax(args: readonly string[]): { args: string[]; syntax: string | undefined } {
  const out: string[] = [];
  let syntax: string | undefined;
  for (let i = 0; i < args.length; i += 1) {
    const arg = args[i]!;
    if (arg.startsWith('--markdown_syntax=')) syntax = arg.slice('--markdown_syntax='.length);
    else if (arg === '--markdown_syntax') {
      const next = args[i + 1];
      if (next === undefined || next.startsWith('-')) throw new EngineError(INVALID_MARKDOWN_SYNTAX);
      syntax = next;
      i += 1;
    } else out.push(arg);
  }
  return { args: out, syntax };
}

/** The output format of a Markdown target for the chosen syntax. */
export function markdownOutputFormat(syntax: string | undefined): string {
  if (syntax === undefined || syntax === '' || syntax === 'standard') return 'gfm-raw_html';
  if (syntax === 'html') return 'markdown';
  throw new EngineError(INVALID_MARKDOWN_SYNTAX);
}

export interface PandocVersion {
  major: number;
  minor: number;
}

/** The version in "pandoc 2.17.1.1"; undefined when the text names none. */
export function parsePandocVersion(text: string): PandocVersion | undefined {
  const match = /^pandoc(?:\.exe)?\s+(\d+)\.(\d+)/im.exec(text);
  return match ? { major: Number(match[1]), minor: Number(match[2]) } : undefined;
}

const below = (version: PandocVersion, major: number, minor: number) => version.major < major || (version.major === major && version.minor < minor);

/**
 * The arguments an older Pandoc understands: "--embed-resources" came with 2.19 (before it,
 * "--self-contained" did the same), and "--split-level" with 3.0 (it only splits EPUB and
 * chunked HTML, so a PDF run loses nothing without it). An unknown version keeps the list.
 */
export function adaptToPandocVersion(args: readonly string[], version: PandocVersion | undefined): string[] {
  if (!version) return [...args];
  const out: string[] = [];
  for (let i = 0; i < args.length; i += 1) {
    const arg = args[i]!;
    if (below(version, 2, 19) && (arg === '--embed-resources' || arg.startsWith('--embed-resources='))) {
      if (arg === '--embed-resources=false') continue;
      if (!out.includes('--self-contained')) out.push('--self-contained');
    } else if (below(version, 3, 0) && (arg === '--split-level' || arg.startsWith('--split-level='))) {
      if (arg === '--split-level' && args[i + 1] !== undefined && !args[i + 1]!.startsWith('-')) i += 1;
    } else out.push(arg);
  }
  return out;
}
