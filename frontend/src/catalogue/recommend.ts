import { textKey } from '../i18n/translate';
import { formatCategory } from './category';
import { audioFormats, docFormats, emailFormats, imageFormats, videoFormats } from './formats';
import { canonicalFormat, popularTargetsByCategory, popularTargetsByFormat } from './popular';
import { targetFormat, type TargetFormat } from './targetFormat';
import type { FormatId } from './types';

// A target that a source's candidate list lacks ranks at this position for that source.
const ABSENT_POSITION = 100;

export const RECOMMENDED_GROUP_LABEL = textKey('Recommended');

function distinct<T>(items: Iterable<T>): T[] {
  return [...new Set(items)];
}

/** The key under which a target choice is remembered for a set of source formats. */
export function inputKey(formats: readonly FormatId[]): string {
  return distinct(formats.map((format) => format.toLowerCase()))
    .sort()
    .join(',');
}

function candidateList(source: FormatId, favorites: readonly FormatId[]): FormatId[] {
  const popular = popularTargetsByFormat[source] ?? popularTargetsByCategory[formatCategory(source)];
  return distinct([...favorites, ...popular]);
}

export interface RecommendOptions {
  readonly favorites?: readonly FormatId[];
  readonly limit?: number;
}

/**
 * Ranks the offered targets that are popular for the sources: a target does as well as its
 * worst position over all sources, so a batch of mixed sources favours what suits every one.
 */
export function recommendTargets(
  sources: readonly FormatId[],
  targets: readonly FormatId[],
  { favorites = [], limit = 8 }: RecommendOptions = {},
): FormatId[] {
  const sourceIds = distinct(sources.map((source) => source.toLowerCase()));
  if (sourceIds.length === 0) return [];
  const lists = sourceIds.map((source) => candidateList(source, favorites));
  const sourceFormats = new Set(sourceIds.map(canonicalFormat));
  const popular = new Set(lists.flat());
  const candidates = distinct(targets.map((target) => target.toLowerCase())).filter(
    (target) => !sourceFormats.has(canonicalFormat(target)) && popular.has(target),
  );
  const ranked = candidates.map((target) => {
    const positions = lists.map((list) => {
      const index = list.indexOf(target);
      return index < 0 ? ABSENT_POSITION : index;
    });
    return {
      target,
      worst: Math.max(...positions),
      sum: positions.reduce((total, position) => total + position, 0),
    };
  });
  ranked.sort((a, b) => a.worst - b.worst || a.sum - b.sum || a.target.localeCompare(b.target));
  return ranked.slice(0, Math.max(0, limit)).map((entry) => entry.target);
}

export interface TargetOption {
  readonly value: string;
}

export interface TargetOptionGroup<O extends TargetOption> {
  readonly label: string;
  readonly options: readonly O[];
}

/**
 * Puts a "Recommended" group in front of the picker's groups and removes the recommended and
 * repeated options from the groups below it.
 */
export function groupTargetOptions<O extends TargetOption>(
  groups: readonly TargetOptionGroup<O>[],
  sources: readonly FormatId[],
  options: RecommendOptions = {},
): TargetOptionGroup<O>[] {
  // Recommendations come back lower-cased; a later group's option replaces an earlier one.
  const byValue = new Map<string, O>();
  for (const group of groups) {
    for (const option of group.options) byValue.set(option.value.toLowerCase(), option);
  }
  const values = distinct(groups.flatMap((group) => group.options.map((option) => option.value)));
  const recommended = recommendTargets(sources, values, options);
  const recommendedSet = new Set(recommended);
  const seen = new Set<string>();
  const rest: TargetOptionGroup<O>[] = [];
  for (const group of groups) {
    const kept = group.options.filter((option) => {
      if (recommendedSet.has(option.value.toLowerCase()) || seen.has(option.value)) return false;
      seen.add(option.value);
      return true;
    });
    if (kept.length > 0) rest.push({ ...group, options: kept });
  }
  if (recommended.length === 0) return rest;
  const recommendedOptions = recommended.flatMap((id) => byValue.get(id) ?? []);
  return [{ label: RECOMMENDED_GROUP_LABEL, options: recommendedOptions }, ...rest];
}

const pageWordLists: Readonly<Record<string, readonly FormatId[]>> = {
  video: videoFormats,
  audio: audioFormats,
  image: imageFormats,
  document: docFormats,
  email: emailFormats,
  word: ['doc', 'docx'],
};

/** Whether a source format fits the input word of a converter page ("image", "png", ...). */
export function matchesPageInput(format: FormatId, pageWord: string): boolean {
  const word = pageWord.toLowerCase();
  const id = format.toLowerCase();
  const list = Object.hasOwn(pageWordLists, word) ? pageWordLists[word] : undefined;
  if (list) return list.includes(id);
  return canonicalFormat(id) === canonicalFormat(word);
}

export interface TargetChoice {
  readonly format: FormatId;
  readonly inputKey: string;
}

export interface InitialTargetHints {
  readonly choice?: TargetChoice | null;
  readonly outputFormat?: FormatId | null;
  readonly pageInputFormat?: string | null;
}

/**
 * The target the picker starts on: the remembered choice for these sources, else the page's
 * output format when the sources fit the page, else the first offered target.
 */
export function pickInitialTarget(
  sources: readonly FormatId[],
  offeredTargets: readonly FormatId[],
  { choice, outputFormat, pageInputFormat }: InitialTargetHints = {},
): TargetFormat | null {
  const preferred: FormatId[] = [];
  if (choice && (choice.inputKey === '' || choice.inputKey === inputKey(sources))) {
    preferred.push(choice.format);
  }
  if (outputFormat && (!pageInputFormat || sources.every((source) => matchesPageInput(source, pageInputFormat)))) {
    preferred.push(outputFormat);
  }
  const offered = new Set(offeredTargets.map((target) => target.toLowerCase()));
  for (const format of preferred) {
    if (offered.has(format.toLowerCase())) return targetFormat(format);
  }
  const first = offeredTargets[0];
  return first === undefined ? null : targetFormat(first);
}

export interface ConverterRoute {
  readonly pageInputFormat: string | null;
  readonly outputFormat: string | null;
}

/** Reads a converter page address whose last segment is <input>-to-<output>. */
export function parseConverterRoute(url: string): ConverterRoute {
  const path = url.split(/[?#]/, 1)[0] ?? '';
  const segment = path.replace(/\/+$/, '').split('/').pop() ?? '';
  const match = /^(\w+)-to-(\w+)$/.exec(segment);
  if (!match) return { pageInputFormat: null, outputFormat: null };
  return { pageInputFormat: match[1]!.toLowerCase(), outputFormat: match[2]!.toLowerCase() };
}
