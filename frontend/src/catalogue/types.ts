/**
 * A format id: a lower-case file extension without the dot ("mp4", "heic") or a Pandoc format
 * name ("commonmark_x"). Lookups compare ids exactly, so callers lower-case extensions first.
 */
export type FormatId = string;

/**
 * A format id in the one form every converter compares: lower case. The type admits lower-case
 * literals and what `targetFormat` answers, so a target taken from a user, a stored choice or a
 * caller passes through `targetFormat` before it reaches the engine.
 */
export type TargetFormat = FormatId & Lowercase<string>;

/** One direct conversion: a pair of the conversion matrix, or one step of a path. */
export interface ConversionStep {
  readonly from: FormatId;
  readonly to: TargetFormat;
}

/** An ordered chain of steps; each step's `to` is the next step's `from`. At most three steps. */
export type ConversionPath = readonly ConversionStep[];

/** The members of the conversion matrix, in the order that decides a format's neighbours. */
export const matrixCategories = ['audio', 'video', 'image', 'doc', 'email', 'comic', 'subtitle'] as const;
export type MatrixCategory = (typeof matrixCategories)[number];

/** The conversion matrix: per category, an ordered list of direct conversions. */
export type ConversionMatrix = { readonly [C in MatrixCategory]: readonly ConversionStep[] };
