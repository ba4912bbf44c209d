// What the staged preview may load and what it may claim about the output's size.
/** A source is large when its size (the file's, else the record's) is unknown or above the in-memory limit. */
export function previewIsLarge(pathBytes: number | undefined, recordBytes: number | undefined, limitBytes: number): boolean {
  const size = pathBytes ?? recordBytes;
  return size === undefined || !Number.isFinite(size) || size > limitBytes;
}

const COPY_OPTIONS = new Set(['-c', '-codec', '-c:v', '-codec:v', '-vcodec', '-c:a', '-codec:a', '-acodec']);

/** The output may carry the source's streams unchanged (a stream copy), so it cannot outgrow the source. */
export function mayCopySource(args: readonly string[], passThrough: boolean): boolean {
  if (passThrough) return true;
  return args.some((arg, i) => COPY_OPTIONS.has(arg) && args[i + 1] === 'copy');
}

/** A sample's estimate of the whole output, never above the source when the output may copy it. */
export function boundedPreviewEstimate(
  estimate: number | undefined,
  sourceBytes: number | undefined,
  copies: boolean,
): { bytes: number | undefined; capped: boolean } {
  if (estimate === undefined || !copies || sourceBytes === undefined || estimate <= sourceBytes) return { bytes: estimate, capped: false };
  return { bytes: sourceBytes, capped: true };
}

export interface GuardedOutput {
  src: string;
  estimatedBytes?: number;
  bytes?: number;
  start?: number;
  /** The After side shows the source itself. */
  sourcePreview?: boolean;
}

/** When the estimate was capped the sample says more about its cut than about the output: show the source, from 0, with its size. */
export function applyPreviewSizeGuard<T extends GuardedOutput>(
  output: T,
  bound: { bytes: number | undefined; capped: boolean },
  source: { src: string; bytes: number | undefined },
): T {
  if (!bound.capped) return { ...output, estimatedBytes: bound.bytes };
  return { ...output, src: source.src, sourcePreview: true, start: 0, bytes: source.bytes, estimatedBytes: source.bytes };
}
