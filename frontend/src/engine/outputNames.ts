import type { TargetFormat } from '../catalogue/targetFormat';
import { fileStem, splitName } from '../paths/paths';

/** The output name of a conversion: the source stem and the target; every EPUB flavour is ".epub". */
export function outputFilenameFor(name: string, target: TargetFormat): string {
  return `${fileStem(name)}.${target.startsWith('epub') ? 'epub' : target}`;
}

/** The n-th alternative of a name: "photo.jpg" → "photo (1).jpg"; n = 0 is the name itself. */
export function numberedName(name: string, n: number): string {
  if (n === 0) return name;
  const { stem, suffix } = splitName(name);
  return `${stem} (${n})${suffix}`;
}
