// Conversion planning: the path of at most three direct conversions between two formats.
export { findConversionPath, everySourceHasPath, DEFAULT_MAX_STEPS } from './pathSearch';
export { fileFormat, distinctFormats, type NamedFile } from './fileFormat';
