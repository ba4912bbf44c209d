import type { FormatId } from './types';

/**
 * A format id in the one form every converter compares: lower case. The type admits lower-case
 * literals and what `targetFormat` answers, so a target taken from a user, a stored choice or a
 * caller must pass through `targetFormat` before it reaches the engine.
 */
export type TargetFormat = FormatId & Lowercase<string>;

/** The target as a user, a stored choice or a caller named it, in its normal form. */
export function targetFormat(id: string): TargetFormat {
  return id.toLowerCase() as TargetFormat;
}
