import type { FormatId } from '../catalogue/types';

/** "MP3, WAV → MP4": the distinct sources and the target, upper-cased. */
export function conversionLabel(sources: readonly FormatId[], target: FormatId): string {
  const names = [...new Set(sources.map((source) => source.toUpperCase()))];
  return `${names.join(', ')} → ${target.toUpperCase()}`;
}

const MEBIBYTE = 1_048_576;

/** A download size in whole megabytes, or in gigabytes with one decimal from 1,000 MB on. */
export function formatDownloadSize(bytes: number | null | undefined): string {
  if (!bytes || !Number.isFinite(bytes) || bytes < 0) return '';
  const megabytes = bytes / MEBIBYTE;
  if (megabytes >= 1000) return `${(megabytes / 1024).toFixed(1)} GB`;
  return `${Math.max(1, Math.round(megabytes))} MB`;
}
