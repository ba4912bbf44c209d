// The targets the format picker offers for the listed files.
import { fromToMappings, matrixTargets } from '../catalogue/matrix';
import { groupTargetOptions } from '../catalogue/recommend';
import { audioFormats, docFormats, imageFormats, videoFormats } from '../catalogue/formats';
import { matrixCategories, type FormatId, type MatrixCategory } from '../catalogue/types';
import { distinctFormats } from '../planner/fileFormat';
import { everySourceHasPath, findConversionPath } from '../planner/pathSearch';
import { textKey } from '../i18n/translate';
import { displayName, displayText } from '../catalogue/formatNames';
import { conversionOffered, targetOffered } from '../tools/stepTools';

export { displayName, displayText };

export interface FormatOption {
  readonly value: FormatId;
  readonly label: string;
  /** The "(via …)" text of a multi-step option, kept apart so a screen can translate it. */
  readonly via?: string;
}

export interface FormatGroup {
  readonly label: string;
  /** The category word a "{category} (Multi-step)" label carries. */
  readonly category?: string;
  readonly options: readonly FormatOption[];
}

export const MULTI_STEP_LABEL = textKey('{category} (Multi-step)');
export const NO_COMPATIBLE = textKey('No output format is compatible with all selected files.');

const categoryLabels: Readonly<Record<MatrixCategory, string>> = {
  audio: textKey('Audio'),
  video: textKey('Video'),
  image: textKey('Image'),
  doc: textKey('Doc'),
  email: textKey('Email'),
  comic: textKey('Comic'),
  subtitle: textKey('Subtitle'),
};
const OTHER = textKey('Other');

function distinct<T>(items: Iterable<T>): T[] {
  return [...new Set(items)];
}

function multiStepCategory(target: FormatId): string {
  if (audioFormats.includes(target)) return categoryLabels.audio;
  if (videoFormats.includes(target)) return categoryLabels.video;
  if (imageFormats.includes(target)) return categoryLabels.image;
  if (docFormats.includes(target)) return categoryLabels.doc;
  return OTHER;
}

/** The distinct formats of the records, sorted. */
export function inputFormats(names: readonly string[]): FormatId[] {
  return distinctFormats(names.map((name) => ({ name })));
}

/**
 * Option groups for the picker. Without files every target of every category; with files the
 * first file's direct and multi-step targets that every listed format can reach, with the
 * recommended ones first. Conversions that need a tool the system `os` cannot have (the macOS
 * tools anywhere else; "" is such a system) are not offered.
 */
export function buildFormatOptions(names: readonly string[], os = ''): FormatGroup[] {
  if (names.length === 0) {
    return matrixCategories
      .map((category) => ({
        label: categoryLabels[category],
        options: matrixTargets[category].filter((value) => targetOffered(value, os)).map((value) => ({ value, label: displayText(value) })),
      }))
      .filter((group) => group.options.length > 0);
  }
  const formats = inputFormats(names);
  const first = inputFormats([names[0]!])[0]!;
  const mixed = formats.length > 1;
  const direct = new Set<FormatId>();
  const groups: FormatGroup[] = [];
  for (const category of matrixCategories) {
    const targets = distinct(fromToMappings[category].filter((step) => step.from === first).map((step) => step.to));
    targets.forEach((target) => direct.add(target));
    groups.push({ label: categoryLabels[category], options: targets.map((value) => ({ value, label: displayText(value) })) });
  }
  const multi = new Map<string, FormatOption[]>();
  const everyTarget = distinct(matrixCategories.flatMap((category) => matrixTargets[category]));
  for (const target of everyTarget) {
    if (direct.has(target)) continue;
    const path = findConversionPath(first, target, fromToMappings, 3);
    if (!path || path.length < 2) continue;
    const via = path.map((step) => displayText(step.to)).join(' → ');
    const category = multiStepCategory(target);
    const list = multi.get(category) ?? [];
    list.push({ value: target, label: displayText(target), ...(mixed ? {} : { via }) });
    multi.set(category, list);
  }
  for (const [category, options] of multi) groups.push({ label: MULTI_STEP_LABEL, category, options });
  const compatible = groups
    .map((group) => ({ ...group, options: group.options.filter((option) => offeredForAll(formats, option.value, os)) }))
    .filter((group) => group.options.length > 0);
  return groupTargetOptions(compatible, formats);
}

function offeredForAll(formats: readonly FormatId[], target: FormatId, os: string): boolean {
  return everySourceHasPath(formats, target) && formats.every((format) => conversionOffered(format, target, os));
}

export function offeredValues(groups: readonly FormatGroup[]): FormatId[] {
  return groups.flatMap((group) => group.options.map((option) => option.value));
}
