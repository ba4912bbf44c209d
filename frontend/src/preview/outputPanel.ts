// What the simple output preview shows for one record, and when the traced SVG is previewed live.
import type { TargetFormat } from '../catalogue/targetFormat';
import { extensionOf } from '../paths/paths';
import { outputFilenameFor } from '../engine/outputNames';
import { textKey } from '../i18n/translate';
import { image, video } from '../planner/formatKinds';

export const OUTPUT_TEXT = {
  pickTarget: textKey('Select the output format and click{value}{text}'),
  convert: textKey('Convert'),
  pickFile: textKey('Select a file to convert to {text}'),
  large: textKey('Large file ({formatFileSize}) - Preview disabled'),
  format: textKey('{value} Format'),
  cropped: textKey('Cropped'),
  failed: textKey('Preview update failed'),
  noSvg: textKey('No SVG preview was generated'),
};

export interface PanelRecord {
  name: string;
  size?: number;
  /** The size on disk of a record the page does not hold. */
  actualSize?: number | null;
  pathBacked?: boolean;
}

export type OutputPanelBody = 'noTarget' | 'noRecord' | 'large' | 'media' | 'file';

const NAME_LIMIT = 30;
const visual = (format: string) => image.has(format) || video.has(format);

/** The record's output name as the panel shows it: at most 30 characters, then "...". */
export function shownOutputName(name: string, target: TargetFormat): string {
  const output = outputFilenameFor(name, target);
  return output.length > NAME_LIMIT ? `${output.slice(0, NAME_LIMIT)}...` : output;
}

/** A record the page holds itself and may show, within the in-memory limit. */
export function inMemory(record: PanelRecord, limitBytes: number): boolean {
  return !record.pathBacked && (record.size ?? 0) <= limitBytes;
}

export function outputPanelBody(target: string | undefined, record: PanelRecord | undefined, limitBytes: number): OutputPanelBody {
  if (!target) return 'noTarget';
  if (!record) return 'noRecord';
  if (!inMemory(record, limitBytes)) return 'large';
  return visual(extensionOf(record.name)) && visual(target.toLowerCase()) ? 'media' : 'file';
}

const TRACED_SOURCES = new Set(['jpg', 'jpeg', 'png', 'webp']);

/** Whether a raster picture being traced gets its SVG previewed while the settings change. */
export function svgPreviewApplies(s: {
  insideShell: boolean;
  editorShown: boolean;
  converting: boolean;
  records: readonly PanelRecord[];
  target: TargetFormat | undefined;
  limitBytes: number;
}): boolean {
  const [only] = s.records;
  if (!s.insideShell || s.editorShown || s.converting || s.records.length !== 1 || !only) return false;
  return inMemory(only, s.limitBytes) && TRACED_SOURCES.has(extensionOf(only.name)) && (s.target === 'svg' || s.target === 'svgz');
}
