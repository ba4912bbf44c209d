import { targetFormat } from './targetFormat';
import type { ConversionStep } from './types';

// The catalogue is written as blank-separated word lists so that it reads like the tables it
// was copied from; these helpers turn the texts into frozen arrays once, at module load.

/** Splits a blank-separated list of ids, keeping the order as written. */
export function words(text: string): readonly string[] {
  return Object.freeze(text.split(/\s+/).filter((word) => word !== ''));
}

/** Reads pairs written as "from>to" items separated by blanks. */
export function pairs(text: string): readonly ConversionStep[] {
  return Object.freeze(
    words(text).map((item) => {
      const [from, to, extra] = item.split('>');
      if (!from || !to || extra !== undefined) throw new Error(`Malformed catalogue pair "${item}"`);
      return Object.freeze({ from, to: targetFormat(to) });
    }),
  );
}

/** Pairs of every source with every target, sources outer, targets in their order. */
export function crossPairs(sources: string, targets: string): readonly ConversionStep[] {
  const targetList = words(targets);
  return Object.freeze(words(sources).flatMap((from) => targetList.map((to) => Object.freeze({ from, to: targetFormat(to) }))));
}
