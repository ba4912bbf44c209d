import type { TargetFormat } from './types';

export type { TargetFormat } from './types';

/** The target as a user, a stored choice or a caller named it, in its normal form. */
export function targetFormat(id: string): TargetFormat {
  return id.toLowerCase() as TargetFormat;
}
